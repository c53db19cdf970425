// Grammar access for the Kotlin walk: the kind bits and field ids read once
// from the pinned grammar, the shared texts, and the small node and text
// helpers every file of the package uses.
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/unicode_case.h"
#include "internal/base/utf8.h"
#include "internal/extractors/kotlinextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/grammars/grammars.h"

namespace tarvo::kotlinextractor {

// Builds lookup tables from the Kotlin grammar and answers small questions about syntax nodes and
// source text with them. The kind table comes from the language, the kind sets from that table,
// and the field ids from the language; each is made on first use and then kept. Lookups that
// return a single node accept a null node and give a null node back when nothing matches, so they
// can be chained without a check between them.
const TSLanguage* kotlinLanguage() { return grammars::kotlin(); }

const tsutil::KindTable& kotlinKinds() {
  static const tsutil::KindTable& kinds = tsutil::KindsFor(kotlinLanguage());
  return kinds;
}

const kotlinKindSets& kotlinK() {
  // The lambda runs once, on the first call; later calls, from whatever thread, read the finished
  // sets.
  static const kotlinKindSets sets = [] {
    const tsutil::KindTable& t = kotlinKinds();
    kotlinKindSets s;
// Each listed kind gets a one-member set stored in the field of the same name, so a new entry in
// the list needs no line here. The sets below group several kinds.
#define TARVO_KOTLIN_KIND_SET(k) s.k = t.Set({#k});
    TARVO_KOTLIN_KINDS(TARVO_KOTLIN_KIND_SET)
#undef TARVO_KOTLIN_KIND_SET
    s.typeNode = t.Set({"user_type", "function_type", "nullable_type", "non_nullable_type", "parenthesized_type"});
    s.loop = t.Set({"for_statement", "while_statement", "do_while_statement"});
    s.functionScope = t.Set({"function_declaration", "secondary_constructor", "anonymous_function", "lambda_literal",
                             "getter", "setter", "anonymous_initializer"});
    return s;
  }();
  return sets;
}

const kotlinFieldIds& kotlinF() {
  static const kotlinFieldIds ids = [] {
    const TSLanguage* lang = kotlinLanguage();
    kotlinFieldIds f;
// The grammar library returns 0 for a field name it does not know, and kotlinField treats that id
// as "no such child".
#define TARVO_KOTLIN_FIELD_ID(n) \
  f.n = ts_language_field_id_for_name(lang, #n, static_cast<uint32_t>(std::string_view(#n).size()));
    TARVO_KOTLIN_FIELDS(TARVO_KOTLIN_FIELD_ID)
#undef TARVO_KOTLIN_FIELD_ID
    return f;
  }();
  return ids;
}

std::vector<std::string_view> kotlinKindNames() {
  return {
#define TARVO_KOTLIN_KIND_NAME(k) #k,
      TARVO_KOTLIN_KINDS(TARVO_KOTLIN_KIND_NAME)
#undef TARVO_KOTLIN_KIND_NAME
  };
}

// Expands the same list as kotlinF, so the names come in the order of the ids and can be paired by
// index.
std::vector<std::string_view> kotlinFieldNames() {
  return {
#define TARVO_KOTLIN_FIELD_NAME(f) #f,
      TARVO_KOTLIN_FIELDS(TARVO_KOTLIN_FIELD_NAME)
#undef TARVO_KOTLIN_FIELD_NAME
  };
}

const kotlinTexts& kotlinT() {
  // Each thread builds its own copy on its first call, so a reference to it must not be used after
  // that thread ends.
  thread_local const kotlinTexts texts;
  return texts;
}

std::string_view kotlinText(TSNode node, std::string_view src) { return tsutil::TextView(node, src); }

std::string_view kotlinName(TSNode node, std::string_view src) { return tsutil::WithoutBackticks(kotlinText(node, src)); }

std::string kotlinQualifiedName(TSNode node, std::string_view src) {
  const std::string_view whole = kotlinText(node, src);
  // Without a backtick the text is already the name. Otherwise it is rebuilt from the named
  // children: a.`in`.b becomes a.in.b.
  if (whole.find('`') == std::string_view::npos) return std::string(whole);
  std::string out;
  for (const TSNode c : kotlinNamedChildren(node)) {
    if (!out.empty()) out.push_back('.');
    out.append(kotlinName(c, src));
  }
  return out;
}

TSNode kotlinField(TSNode node, TSFieldId field) {
  if (ts_node_is_null(node) || field == 0) return TSNode{};
  return ts_node_child_by_field_id(node, field);
}

std::vector<TSNode> kotlinChildren(TSNode node) { return tsutil::Children(node); }
std::vector<TSNode> kotlinNamedChildren(TSNode node) { return tsutil::NamedChildren(node); }

TSNode findChildByKind(TSNode node, const tsutil::KindSet& kind) {
  if (ts_node_is_null(node)) return TSNode{};
  TSTreeCursor& cur = tsutil::ThreadCursorAt(node);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      const TSNode c = ts_tree_cursor_current_node(&cur);
      if (kind.Has(c)) return c;
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  return TSNode{};
}

TSNode firstNamedChild(TSNode node) {
  if (ts_node_is_null(node) || ts_node_named_child_count(node) == 0) return TSNode{};
  return ts_node_named_child(node, 0);
}

TSNode lastNamedChild(TSNode node) {
  if (ts_node_is_null(node)) return TSNode{};
  const uint32_t n = ts_node_named_child_count(node);
  return n == 0 ? TSNode{} : ts_node_named_child(node, n - 1);
}

TSNode firstIdentifierChild(TSNode node) { return findChildByKind(node, kotlinK().identifier); }

// An identifier directly under a node wins over one nested in an earlier sibling: for children
// "(x)" and "y" the answer is y. The explicit stack keeps deep nesting off the call stack.
TSNode findFirstIdentifier(TSNode node) {
  const kotlinKindSets& k = kotlinK();
  if (ts_node_is_null(node)) return TSNode{};
  // Depth first over named children, the node itself first.
  std::vector<TSNode> stack{node};
  while (!stack.empty()) {
    const TSNode n = stack.back();
    stack.pop_back();
    // Can match only the starting node, since identifier children are returned before anything is
    // pushed.
    if (k.identifier.Has(n)) return n;
    const std::vector<TSNode> children = kotlinNamedChildren(n);
    for (const TSNode c : children) {
      if (k.identifier.Has(c)) return c;
    }
    // Pushed in reverse so that the leftmost subtree is popped first.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return TSNode{};
}

bool hasToken(TSNode node, std::string_view token) {
  if (ts_node_is_null(node)) return false;
  TSTreeCursor& cur = tsutil::ThreadCursorAt(node);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      const TSNode c = ts_tree_cursor_current_node(&cur);
      // Named nodes are passed over, so only a keyword or operator directly under the node counts.
      if (!ts_node_is_named(c) && kindOf(c) == token) return true;
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  return false;
}

bool byteContains(TSNode outer, TSNode inner) {
  if (ts_node_is_null(outer) || ts_node_is_null(inner)) return false;
  // Both ends are inclusive: a node contains itself.
  return ts_node_start_byte(outer) <= ts_node_start_byte(inner) && ts_node_end_byte(inner) <= ts_node_end_byte(outer);
}

// Compares positions, not identity: a parent spanning exactly its only child matches it.
bool sameRange(TSNode a, TSNode b) {
  if (ts_node_is_null(a) || ts_node_is_null(b)) return false;
  return ts_node_start_byte(a) == ts_node_start_byte(b) && ts_node_end_byte(a) == ts_node_end_byte(b);
}

std::string kotlinJoinDots(const StringList& parts) {
  std::string out;
  for (const std::string& p : parts) {
    // Empty leading parts add no dot: {"", "a"} gives "a", while {"a", "", "b"} gives "a..b".
    if (!out.empty()) out += '.';
    out += p;
  }
  return out;
}

std::string_view lastDotted(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// Only the first rune counts, so "_Foo" is not capitalized.
bool isCapitalized(std::string_view text) {
  const base::DecodedRune r = base::decode_rune(text);
  return r.width > 0 && base::IsUpperRune(r.rune);
}


}  // namespace tarvo::kotlinextractor
