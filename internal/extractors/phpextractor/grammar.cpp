/*
 * Turns the kind, field and token lists of the header into lookup tables for the PHP grammar and
 * supplies the node and text helpers built on them. The kind sets and field ids are filled on
 * first use and then stay constant, so callers can keep references to them. Node helpers answer a
 * missing node with a null one, which lets lookups be chained and tested once at the end. The name
 * lists expand from the same macros as the tables, so the two cannot drift apart.
 */
#include "internal/extractors/phpextractor/grammar.h"

#include <cstdint>

#include "internal/base/path.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/grammars/grammars.h"

namespace tarvo::phpextractor {

const TSLanguage* phpLanguage() { return grammars::php(); }

const tsutil::KindTable& phpKinds() {
  static const tsutil::KindTable& kinds = tsutil::KindsFor(phpLanguage());
  return kinds;
}

const phpKindSets& phpK() {
  // A function-local static is initialised once even when several threads arrive together, and the
  // lambda finishes every set before the object becomes visible.
  static const phpKindSets sets = [] {
    const tsutil::KindTable& t = phpKinds();
    phpKindSets s;
// The kind name serves as both member and grammar string, so name becomes s.name =
// t.Set({"name"}).
#define TARVO_PHP_KIND_SET(k) s.k = t.Set({#k});
    TARVO_PHP_KINDS(TARVO_PHP_KIND_SET)
#undef TARVO_PHP_KIND_SET
    s.classLike = t.Set({"class_declaration", "trait_declaration", "interface_declaration", "enum_declaration"});
    s.callable = t.Set({"method_declaration", "function_definition"});
    s.nameOrQual = t.Set({"name", "qualified_name"});
    return s;
  }();
  return sets;
}

const phpFieldIds& phpF() {
  static const phpFieldIds ids = [] {
    const TSLanguage* lang = phpLanguage();
    phpFieldIds f;
// Tree-sitter returns 0 for a field name the grammar lacks, and phpField treats that id as an
// absent child.
#define TARVO_PHP_FIELD_ID(m, n) \
  f.m = ts_language_field_id_for_name(lang, n, static_cast<uint32_t>(std::string_view(n).size()));
    TARVO_PHP_FIELDS(TARVO_PHP_FIELD_ID)
#undef TARVO_PHP_FIELD_ID
    return f;
  }();
  return ids;
}

std::vector<std::string_view> phpKindNames() {
  return {
#define TARVO_PHP_KIND_NAME(k) #k,
      TARVO_PHP_KINDS(TARVO_PHP_KIND_NAME)
#undef TARVO_PHP_KIND_NAME
  };
}

std::vector<std::string_view> phpFieldNames() {
  return {
#define TARVO_PHP_FIELD_NAME(m, n) n,
      TARVO_PHP_FIELDS(TARVO_PHP_FIELD_NAME)
#undef TARVO_PHP_FIELD_NAME
  };
}

std::vector<std::string_view> phpTokenNames() {
  return {
#define TARVO_PHP_TOKEN_NAME(t) t,
      TARVO_PHP_TOKENS(TARVO_PHP_TOKEN_NAME)
#undef TARVO_PHP_TOKEN_NAME
  };
}

std::vector<std::string_view> phpAbsentKindNames() {
  return {
#define TARVO_PHP_ABSENT_NAME(k) #k,
      TARVO_PHP_ABSENT_KINDS(TARVO_PHP_ABSENT_NAME)
#undef TARVO_PHP_ABSENT_NAME
  };
}

std::string_view phpText(TSNode node, std::string_view src) { return tsutil::TextView(node, src); }

TSNode phpField(TSNode node, TSFieldId field) {
  // The null test makes nested calls work: phpField(phpField(n, a), b) gives a null node when the
  // first field is missing.
  if (ts_node_is_null(node) || field == 0) return TSNode{};
  return ts_node_child_by_field_id(node, field);
}

std::vector<TSNode> phpChildren(TSNode node) { return tsutil::Children(node); }
std::vector<TSNode> phpNamedChildren(TSNode node) { return tsutil::NamedChildren(node); }

TSNode phpFirstNamed(TSNode node) {
  if (ts_node_is_null(node) || ts_node_named_child_count(node) == 0) return TSNode{};
  return ts_node_named_child(node, 0);
}

TSNode phpFirstChildOf(TSNode node, const tsutil::KindSet& kinds) {
  if (ts_node_is_null(node)) return TSNode{};
  TSTreeCursor& cur = tsutil::ThreadCursorAt(node);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      const TSNode c = ts_tree_cursor_current_node(&cur);
      // Nodes are plain values, so the result stays usable after the cursor moves on.
      if (kinds.Has(c)) return c;
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  return TSNode{};
}

std::string phpDir(std::string_view rel) { return base::path::dir(rel); }

std::string_view phpTrim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// "App\Mail\Mailer" gives "Mailer", and a name ending in a backslash gives an empty view. The
// result points into the caller's text.
std::string_view phpShortName(std::string_view name) {
  const size_t slash = name.rfind('\\');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

const phpTexts& phpT() {
  // Each thread builds its own copy on first use, so a reference must not be kept beyond the life
  // of its thread.
  thread_local const phpTexts texts;
  return texts;
}

}  // namespace tarvo::phpextractor
