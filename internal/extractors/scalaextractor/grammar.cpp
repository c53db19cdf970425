/*
 * Turns the grammar's kind and field names into bit sets and numeric ids, so that walks need not
 * compare strings at every node. The X-macro lists of the header drive both the lookup tables and
 * the name lists, so an entry added there reaches each of them. The tables are function-local
 * statics, built on first use and then only read, which lets threads share them; the fact texts
 * are per thread instead. The node helpers accept an absent node and answer with an absent node,
 * an empty result or false.
 */
#include "internal/extractors/scalaextractor/grammar.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "internal/base/path.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/grammars/grammars.h"

namespace tarvo::scalaextractor {

const TSLanguage* scalaLanguage() { return grammars::scala(); }

const tsutil::KindTable& scalaKinds() {
  static const tsutil::KindTable& kinds = tsutil::KindsFor(scalaLanguage());
  return kinds;
}

const scalaKindSets& scalaK() {
  static const scalaKindSets sets = [] {
    const tsutil::KindTable& t = scalaKinds();
    scalaKindSets s;
// The member's own name is the kind looked up: for block this expands to s.block =
// t.Set({"block"}).
#define TARVO_SCALA_KIND_SET(k) s.k = t.Set({#k});
    TARVO_SCALA_KINDS(TARVO_SCALA_KIND_SET)
#undef TARVO_SCALA_KIND_SET
    return s;
  }();
  return sets;
}

const scalaFieldIds& scalaF() {
  static const scalaFieldIds ids = [] {
    const TSLanguage* lang = scalaLanguage();
    scalaFieldIds f;
// tree-sitter answers 0 for a field name the grammar lacks, and scalaField reads that 0 as an
// absent field.
#define TARVO_SCALA_FIELD_ID(n) \
  f.n = ts_language_field_id_for_name(lang, #n, static_cast<uint32_t>(std::string_view(#n).size()));
    TARVO_SCALA_FIELDS(TARVO_SCALA_FIELD_ID)
#undef TARVO_SCALA_FIELD_ID
    return f;
  }();
  return ids;
}

std::vector<std::string_view> scalaKindNames() {
  return {
#define TARVO_SCALA_KIND_NAME(k) #k,
      TARVO_SCALA_KINDS(TARVO_SCALA_KIND_NAME)
#undef TARVO_SCALA_KIND_NAME
  };
}

std::vector<std::string_view> scalaFieldNames() {
  return {
#define TARVO_SCALA_FIELD_NAME(f) #f,
      TARVO_SCALA_FIELDS(TARVO_SCALA_FIELD_NAME)
#undef TARVO_SCALA_FIELD_NAME
  };
}

std::vector<std::string_view> scalaTokenNames() {
  return {
#define TARVO_SCALA_TOKEN_NAME(t) t,
      TARVO_SCALA_TOKENS(TARVO_SCALA_TOKEN_NAME)
#undef TARVO_SCALA_TOKEN_NAME
  };
}

std::string_view scalaText(TSNode node, std::string_view src) { return tsutil::TextView(node, src); }

std::string_view scalaName(TSNode node, std::string_view src) { return tsutil::WithoutBackticks(scalaText(node, src)); }

TSNode scalaField(TSNode node, TSFieldId field) {
  if (ts_node_is_null(node) || field == 0) return TSNode{};
  return ts_node_child_by_field_id(node, field);
}

std::vector<TSNode> scalaChildren(TSNode node) { return tsutil::Children(node); }
std::vector<TSNode> scalaNamedChildren(TSNode node) { return tsutil::NamedChildren(node); }

TSNode firstNamedChild(TSNode node) {
  if (ts_node_is_null(node) || ts_node_named_child_count(node) == 0) return TSNode{};
  return ts_node_named_child(node, 0);
}

TSNode lastNamedChild(TSNode node) {
  if (ts_node_is_null(node)) return TSNode{};
  // The count is unsigned, so n - 1 would wrap round for a node without named children; zero is
  // answered first.
  const uint32_t n = ts_node_named_child_count(node);
  return n == 0 ? TSNode{} : ts_node_named_child(node, n - 1);
}

// Compares kind texts because anonymous tokens have no set in scalaK(). It moves the thread's
// shared cursor, so a caller in the middle of a walk on that cursor would lose its place.
bool hasTokenChild(TSNode node, std::string_view kind) {
  if (ts_node_is_null(node)) return false;
  TSTreeCursor& cur = tsutil::ThreadCursorAt(node);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      if (kindOf(ts_tree_cursor_current_node(&cur)) == kind) return true;
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  return false;
}

std::string scalaDir(std::string_view rel) { return base::path::dir(rel); }

const scalaTexts& scalaT() {
  thread_local const scalaTexts texts;
  return texts;
}

}  // namespace tarvo::scalaextractor
