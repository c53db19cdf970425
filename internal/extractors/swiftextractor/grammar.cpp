/*
 * Gives the rest of the Swift extractor its view of the tree-sitter grammar and the small helpers
 * that read declarations from a parsed tree. Node kinds and field names are resolved to numeric
 * ids once, on first use, and the tree helpers then compare ids instead of strings. The helpers
 * build on each other: child searches find a body, name or type node, and the text functions turn
 * that node into a name, signature or header. A null node stands for "not found", and most helpers
 * accept one, so lookups can be chained without a check at each step.
 */
#include "internal/extractors/swiftextractor/grammar.h"

#include <cstdint>

#include "internal/base/path.h"
#include "internal/base/unicode_case.h"
#include "internal/base/utf8.h"
#include "internal/extractors/swiftextractor/ios.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/grammars/grammars.h"

namespace tarvo::swiftextractor {

const TSLanguage* swiftLanguage() { return grammars::swift(); }

// The table is looked up on the first call only, and later calls return the same reference.
const tsutil::KindTable& swiftKinds() {
  static const tsutil::KindTable& kinds = tsutil::KindsFor(swiftLanguage());
  return kinds;
}

// Built once by the lambda. C++ makes the initialisation of a function-local static safe across
// threads, and the sets are const afterwards, so parallel walks can share them.
const swiftKindSets& swiftK() {
  static const swiftKindSets sets = [] {
    const tsutil::KindTable& t = swiftKinds();
    swiftKindSets s;
// Each kind in the list fills the member of the same name with a set of just that kind, so a new
// kind needs only an entry in the list.
#define TARVO_SWIFT_KIND_SET(k) s.k = t.Set({#k});
    TARVO_SWIFT_KINDS(TARVO_SWIFT_KIND_SET)
#undef TARVO_SWIFT_KIND_SET
    s.functionKinds = t.Set({"function_declaration", "protocol_function_declaration", "init_declaration",
                             "deinit_declaration", "subscript_declaration", "lambda_literal", "computed_property",
                             "computed_getter", "computed_setter"});
    s.propertyKinds = t.Set({"property_declaration"});
    s.identifiers = t.Set({"identifier", "simple_identifier"});
    s.anyIdentifiers = t.Set({"identifier", "simple_identifier", "type_identifier"});
    s.typeNodes =
        t.Set({"user_type", "array_type", "opaque_type", "optional_type", "dictionary_type", "type_identifier"});
    // The same kinds as typeNodes except "opaque_type".
    s.paramTypeNodes = t.Set({"user_type", "array_type", "optional_type", "dictionary_type", "type_identifier"});
    // The roles are indexed by symbol id, so classifying a node is one array access. Kinds not
    // matched below stay kOther.
    s.callRoles.assign(t.names.size(), callRole::kOther);
    const TSLanguage* lang = swiftLanguage();
    for (size_t id = 0; id < t.names.size(); ++id) {
      // An anonymous token can have the same text as a named kind, so only regular symbols are
      // given a role.
      if (ts_language_symbol_type(lang, static_cast<TSSymbol>(id)) != TSSymbolTypeRegular) continue;
      const std::string_view k = t.names[id];
      callRole role = callRole::kOther;
      if (k == "lambda_literal") {
        role = callRole::kLambda;
      } else if (k == "catch_block" || k == "if_statement" || k == "switch_entry" || k == "guard_statement" ||
                 k == "conjunction_expression" || k == "disjunction_expression") {
        role = callRole::kDecision;
      } else if (k == "for_statement") {
        role = callRole::kForLoop;
      } else if (k == "while_statement" || k == "repeat_while_statement") {
        role = callRole::kWhileLoop;
      } else if (k == "call_expression") {
        role = callRole::kCall;
      } else if (k == "infix_expression" || k == "prefix_expression") {
        role = callRole::kOperator;
      }
      s.callRoles[id] = role;
    }
    return s;
  }();
  return sets;
}

// Tree-sitter returns id 0 for a field name the grammar lacks, and swiftField turns that into a
// null node.
const swiftFieldIds& swiftF() {
  static const swiftFieldIds ids = [] {
    const TSLanguage* lang = swiftLanguage();
    swiftFieldIds f;
#define TARVO_SWIFT_FIELD_ID(n) \
  f.n = ts_language_field_id_for_name(lang, #n, static_cast<uint32_t>(std::string_view(#n).size()));
    TARVO_SWIFT_FIELDS(TARVO_SWIFT_FIELD_ID)
#undef TARVO_SWIFT_FIELD_ID
    return f;
  }();
  return ids;
}

// The names come from the same macro list as the kind sets, so the two cannot drift apart.
std::vector<std::string_view> swiftKindNames() {
  return {
#define TARVO_SWIFT_KIND_NAME(k) #k,
      TARVO_SWIFT_KINDS(TARVO_SWIFT_KIND_NAME)
#undef TARVO_SWIFT_KIND_NAME
  };
}

std::vector<std::string_view> swiftFieldNames() {
  return {
#define TARVO_SWIFT_FIELD_NAME(f) #f,
      TARVO_SWIFT_FIELDS(TARVO_SWIFT_FIELD_NAME)
#undef TARVO_SWIFT_FIELD_NAME
  };
}

// Tokens are listed as string literals already, so they are not stringized as kinds and fields
// are.
std::vector<std::string_view> swiftTokenNames() {
  return {
#define TARVO_SWIFT_TOKEN_NAME(t) t,
      TARVO_SWIFT_TOKENS(TARVO_SWIFT_TOKEN_NAME)
#undef TARVO_SWIFT_TOKEN_NAME
  };
}

std::string_view swiftText(TSNode node, std::string_view src) { return tsutil::TextView(node, src); }

// A null node is answered with a null node, which lets one field lookup feed the next.
TSNode swiftField(TSNode node, TSFieldId field) {
  if (ts_node_is_null(node) || field == 0) return TSNode{};
  return ts_node_child_by_field_id(node, field);
}

// For names that are compared or reported: a name written in backticks reads the same as one
// without them.
std::string_view swiftName(TSNode node, std::string_view src) { return tsutil::WithoutBackticks(swiftText(node, src)); }

std::vector<TSNode> swiftChildren(TSNode node) { return tsutil::Children(node); }
std::vector<TSNode> swiftNamedChildren(TSNode node) { return tsutil::NamedChildren(node); }

// Adds to what "out" already holds, so a caller can gather the children of several nodes in one
// vector. Anonymous tokens are included.
void appendChildren(TSNode node, std::vector<TSNode>& out) {
  if (ts_node_is_null(node)) return;
  TSTreeCursor& cur = tsutil::ThreadCursorAt(node);
  if (!ts_tree_cursor_goto_first_child(&cur)) return;
  do {
    out.push_back(ts_tree_cursor_current_node(&cur));
  } while (ts_tree_cursor_goto_next_sibling(&cur));
}

// Looks at direct children only and returns the first match, or a null node when there is none.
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

// Has to step through all children, since a later match replaces an earlier one.
TSNode lastChildByKind(TSNode node, const tsutil::KindSet& kind) {
  TSNode found{};
  if (ts_node_is_null(node)) return found;
  TSTreeCursor& cur = tsutil::ThreadCursorAt(node);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      const TSNode c = ts_tree_cursor_current_node(&cur);
      if (kind.Has(c)) found = c;
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  return found;
}

TSNode firstNamedChild(TSNode node) {
  if (ts_node_is_null(node) || ts_node_named_child_count(node) == 0) return TSNode{};
  return ts_node_named_child(node, 0);
}

// Walks in source order and stops at the first identifier of any sort. Anonymous tokens are
// skipped with whatever is below them.
TSNode findFirstIdentifier(TSNode node) {
  TSNode found{};
  const tsutil::KindSet& ids = swiftK().anyIdentifiers;
  tsutil::Preorder(node, [&](TSNode n) {
    if (!ts_node_is_named(n)) return tsutil::Visit::kSkipChildren;
    if (!ids.Has(n)) return tsutil::Visit::kDescend;
    found = n;
    return tsutil::Visit::kStop;
  });
  return found;
}

// The grammar has the keyword as an anonymous token, so named children are passed over. The first
// match wins, and a declaration with none of these words counts as a "class".
std::string_view declKeyword(TSNode decl, std::string_view src) {
  for (TSNode c : swiftChildren(decl)) {
    if (ts_node_is_named(c)) continue;
    const std::string_view t = swiftText(c, src);
    if (t == "enum" || t == "actor" || t == "class" || t == "struct" || t == "protocol" || t == "extension") {
      return t;
    }
  }
  return "class";
}

// An enum's body has a kind of its own, so it is tried second. The result is null for a
// declaration without either body.
TSNode typeBody(TSNode decl) {
  TSNode body = findChildByKind(decl, swiftK().class_body);
  if (ts_node_is_null(body)) body = findChildByKind(decl, swiftK().enum_class_body);
  return body;
}

// Names are in source order, so "class App: Base, Codable" gives Base, then Codable. Entries that
// yield no name are left out.
StringList inheritanceNames(TSNode decl, std::string_view src) {
  StringList out;
  for (TSNode c : swiftChildren(decl)) {
    if (!swiftK().inheritance_specifier.Has(c)) continue;
    TSNode from = swiftField(c, swiftF().inherits_from);
    // Without the field, the first named child stands in for the inherited type.
    if (ts_node_is_null(from)) from = firstNamedChild(c);
    std::string name = simpleTypeName(from, src);
    if (!name.empty()) out.push_back(std::move(name));
  }
  return out;
}

StringList attributeNames(TSNode modifiers, std::string_view src) {
  StringList out;
  if (ts_node_is_null(modifiers)) return out;
  for (TSNode c : swiftChildren(modifiers)) {
    if (!swiftK().attribute.Has(c)) continue;
    std::string name = simpleTypeName(firstNamedChild(c), src);
    if (!name.empty()) out.push_back(std::move(name));
  }
  return out;
}

std::string simpleTypeName(TSNode node, std::string_view src) {
  if (ts_node_is_null(node)) return {};
  return extractTypeName(swiftText(node, src));
}

// Prefers a child of a known type kind, and otherwise takes the first named child, so a type of
// some other kind is still returned.
TSNode firstTypeNode(TSNode typeAnnotation) {
  if (ts_node_is_null(typeAnnotation)) return TSNode{};
  TSNode t = findChildByKind(typeAnnotation, swiftK().typeNodes);
  return ts_node_is_null(t) ? firstNamedChild(typeAnnotation) : t;
}

// Without an annotation node the type is a direct child of the parameter. The last match is taken
// because Swift writes the type after the names.
TSNode parameterTypeNode(TSNode parameter) {
  TSNode ann = findChildByKind(parameter, swiftK().type_annotation);
  if (!ts_node_is_null(ann)) return firstTypeNode(ann);
  return lastChildByKind(parameter, swiftK().paramTypeNodes);
}

// Tries the name field first and a pattern child second. Either way it yields at most one
// identifier, and null when the declaration binds no name, as with "_".
TSNode propertyNameNode(TSNode decl) {
  TSNode name = swiftField(decl, swiftF().name);
  if (!ts_node_is_null(name)) {
    TSNode bound = swiftField(name, swiftF().bound_identifier);
    return ts_node_is_null(bound) ? findFirstIdentifier(name) : bound;
  }
  TSNode pattern = findChildByKind(decl, swiftK().pattern);
  return ts_node_is_null(pattern) ? TSNode{} : findFirstIdentifier(pattern);
}

// Covers functions directly in the body, not those of nested types. Overloads fall together into
// one entry.
HashSet collectMethodNames(TSNode body, std::string_view src) {
  HashSet out;
  for (TSNode c : swiftChildren(body)) {
    if (!swiftK().function_declaration.Has(c)) continue;
    TSNode name = swiftField(c, swiftF().name);
    if (!ts_node_is_null(name)) out.emplace(swiftName(name, src));
  }
  return out;
}

// Cuts the text at the first brace and squeezes each run of white space to one space, so a header
// broken over lines, such as "func f(a: Int)" followed by "-> Int {", becomes "func f(a: Int) ->
// Int".
std::string memberSignature(TSNode decl, std::string_view src) {
  std::string_view text = swiftText(decl, src);
  if (const size_t brace = text.find('{'); brace != std::string_view::npos) text = text.substr(0, brace);
  std::string out;
  for (std::string_view field : base::split_space_fields(text)) {
    if (!out.empty()) out += ' ';
    out += field;
  }
  return out;
}

typeSignature computeSignature(TSNode body, std::string_view src) {
  typeSignature sig;
  int headers = 0;
  for (TSNode c : swiftChildren(body)) {
    const bool prop = swiftK().property_declaration.Has(c);
    if (!prop && !swiftK().function_declaration.Has(c)) continue;
    // The cap limits the text only. The loop goes on, because published properties after the
    // fifteenth header must still be collected.
    if (headers < 15) {
      if (headers > 0) sig.text += '\n';
      sig.text += memberSignature(c, src);
      ++headers;
    }
    if (!prop) continue;
    for (const std::string& a : attributeNames(findChildByKind(c, swiftK().modifiers), src)) {
      if (a != "Published") continue;
      sig.published.emplace_back(swiftText(propertyNameNode(c), src));
      // One match is enough, so a property is listed once even if the attribute is repeated.
      break;
    }
  }
  return sig;
}

// The part of a declaration before its body, or all of it when there is no body. The end is
// clamped to the source, and an empty range gives an empty view instead of an underflowing length.
std::string_view headerText(TSNode decl, TSNode body, std::string_view src) {
  const uint32_t start = ts_node_start_byte(decl);
  uint32_t end = ts_node_is_null(body) ? ts_node_end_byte(decl) : ts_node_start_byte(body);
  if (end > src.size()) end = static_cast<uint32_t>(src.size());
  if (start >= end) return {};
  return src.substr(start, end - start);
}

bool isCapitalized(std::string_view s) {
  if (s.empty()) return false;
  const base::DecodedRune r = base::decode_rune(s);
  return r.width > 0 && base::IsUpperRune(r.rune);
}

// Judges by the first character alone: "+" and "==" pass, a word does not. The underscore is not a
// letter but starts identifiers, so it is ruled out first.
bool isOperatorToken(std::string_view s) {
  if (s.empty()) return false;
  if (s[0] == '_') return false;
  const base::DecodedRune r = base::decode_rune(s);
  return !base::is_letter_rune(r.rune);
}

// The whole string must be one capitalised identifier: "URL" and "Foo_2" pass, "Foo.Bar", "[Int]"
// and "foo" do not.
bool isTypeName(std::string_view s) {
  if (!isCapitalized(s)) return false;
  while (!s.empty()) {
    const base::DecodedRune r = base::decode_rune(s);
    // An error rune of width 1 marks an invalid byte, unlike a replacement character really
    // present in the text, which is three bytes wide.
    if (r.width == 1 && r.rune == base::kRuneError) return false;
    if (r.rune != '_' && !base::is_letter_rune(r.rune) && !base::is_digit_rune(r.rune)) return false;
    s.remove_prefix(r.width);
  }
  return true;
}

std::string swiftJoin(const StringList& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// "Sources/App/main.swift" gives "Sources/App", and a path without a slash gives ".".
std::string slashDir(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string(".") : std::string(path.substr(0, slash));
}

// The directory goes first, so that a dot in a directory name is not taken for the extension. Only
// the last extension is cut: "Sources/A.b.swift" gives "A.b".
std::string_view baseStem(std::string_view path) {
  if (const size_t slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  if (const size_t dot = path.rfind('.'); dot != std::string_view::npos) path = path.substr(0, dot);
  return path;
}

// Each thread builds its own copy on first use, and the reference is valid only as long as that
// thread runs.
const swiftTexts& swiftT() {
  thread_local const swiftTexts texts;
  return texts;
}

}  // namespace tarvo::swiftextractor
