/*
 * Parses Dart source with tree-sitter and answers the small questions the extractors ask of the
 * tree: children of a kind, names, annotations, supertypes, arguments and literal values.
 * parseDart gives the tree, lookups such as childOfKind and firstOfKind narrow it to a node, and
 * the text helpers turn that node into a view of the source. Those views point into src, which
 * must outlive them. What is not found comes back as a null node or an empty string, not as an
 * error. The kind tables are built once and shared, while each thread has its own parser.
 */
#include "internal/extractors/dartextractor/tree.h"

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_set>

#include "internal/base/utf8.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/grammars/grammars.h"

namespace tarvo::dartextractor {

const TSLanguage* dartLanguage() { return grammars::dart(); }

const tsutil::KindTable& dartKinds() {
  static const tsutil::KindTable& kinds = tsutil::KindsFor(dartLanguage());
  return kinds;
}

// Built on first use; the language makes initialisation of a static local safe across threads, and
// the sets are constant afterwards.
const dartKindSets& dartK() {
  static const dartKindSets sets = [] {
    const tsutil::KindTable& t = dartKinds();
    dartKindSets s;
// Makes one set for each kind in the TARVO_DART_KINDS list, stored in the field of the same name,
// so a kind added to the list needs such a field. The sets below group several kinds under one
// question.
#define TARVO_DART_KIND_SET(k) s.k = t.Set({#k});
    TARVO_DART_KINDS(TARVO_DART_KIND_SET)
#undef TARVO_DART_KIND_SET
    s.memberSelector = t.Set({"unconditional_assignable_selector", "conditional_assignable_selector"});
    s.constructorCall = t.Set({"new_expression", "const_object_expression"});
    s.identifierLike = t.Set({"identifier", "type_identifier"});
    s.fieldList = t.Set({"initialized_identifier_list", "static_final_declaration_list"});
    s.fieldDeclarator = t.Set({"initialized_identifier", "static_final_declaration"});
    s.typeBody = t.Set({"class_body", "extension_body", "enum_body"});
    s.constructorSig = t.Set({"constructor_signature", "factory_constructor_signature"});
    s.constructorInits = t.Set({"initializers", "redirection"});
    return s;
  }();
  return sets;
}

// Expands the same list as dartK, so the names and the sets cannot drift apart.
std::vector<std::string_view> dartKindNames() {
  return {
#define TARVO_DART_KIND_NAME(k) #k,
      TARVO_DART_KINDS(TARVO_DART_KIND_NAME)
#undef TARVO_DART_KIND_NAME
  };
}

std::vector<std::string_view> dartTokenNames() {
  return {
#define TARVO_DART_TOKEN_NAME(t) t,
      TARVO_DART_TOKENS(TARVO_DART_TOKEN_NAME)
#undef TARVO_DART_TOKEN_NAME
  };
}

std::string_view nodeText(TSNode node, std::string_view src) { return tsutil::TextView(node, src); }

std::string_view trimSpace(std::string_view s) {
  // Spelled out instead of using isspace, so the locale plays no part and bytes of multi-byte
  // characters are left alone.
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// ASCII only, and a digit may not come first: a1 passes, while 1a, a.b and the empty string fail.
bool identifierLike(std::string_view s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

// Leading underscores are skipped so that private types count: _Repo is type-like, _repo is not,
// and a name of underscores alone is not.
bool typeLike(std::string_view s) {
  const size_t i = s.find_first_not_of('_');
  return i != std::string_view::npos && s[i] >= 'A' && s[i] <= 'Z';
}

// Every capital after the first character gets a separator, with no special case for runs of them:
// UserSettings with '-' gives user-settings, but APIKey gives a-p-i-key.
std::string separatedLower(std::string_view s, char separator) {
  std::string out;
  out.reserve(s.size() + 4);
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= 'A' && c <= 'Z') {
      if (i > 0) out.push_back(separator);
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// A plain substring test, meant as a cheap filter before a walk: a hit may sit in a comment or
// inside a longer word, but a miss proves the words absent.
bool mentionsAny(std::string_view src, std::initializer_list<std::string_view> words) {
  for (const std::string_view w : words) {
    if (src.find(w) != std::string_view::npos) return true;
  }
  return false;
}

// Only s is lowered, so the fragments must already be in lower case; one with a capital never
// matches.
bool lowerContainsAny(std::string_view s, std::span<const std::string_view> fragments) {
  const std::string low = base::ascii_lower(s);
  for (const std::string_view f : fragments) {
    if (low.find(f) != std::string::npos) return true;
  }
  return false;
}

NodeList namedChildren(TSNode node) { return tsutil::NamedChildren(node); }

// Looks at direct children only and returns the first match in source order. A null node gives a
// null node, so lookups can be chained without a check between them.
TSNode childOfKind(TSNode node, const tsutil::KindSet& kinds) {
  if (ts_node_is_null(node)) return TSNode{};
  // The cursor is a reference, not one owned by this call, so nothing inside the loop may ask for
  // it again.
  TSTreeCursor& cur = tsutil::ThreadCursorAt(node);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      const TSNode c = ts_tree_cursor_current_node(&cur);
      if (ts_node_is_named(c) && kinds.Has(c)) return c;
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  return TSNode{};
}

// Searches level by level, so a shallow match wins over a deeper one that stands earlier in the
// source. The start node itself is not tested.
TSNode firstOfKind(TSNode node, const tsutil::KindSet& kinds) {
  if (ts_node_is_null(node)) return TSNode{};
  std::deque<TSNode> queue{node};
  while (!queue.empty()) {
    const TSNode n = queue.front();
    queue.pop_front();
    for (const TSNode c : namedChildren(n)) {
      if (kinds.Has(c)) return c;
      queue.push_back(c);
    }
  }
  return TSNode{};
}

std::string_view identifierChild(TSNode node, std::string_view src) {
  return nodeText(childOfKind(node, dartK().identifier), src);
}

Names identifierNames(TSNode node, std::string_view src) {
  const dartKindSets& K = dartK();
  Names out;
  NodeList stack;
  NodeList kids = namedChildren(node);
  // Children are pushed in reverse so that the stack hands them back in source order.
  stack.assign(kids.rbegin(), kids.rend());
  while (!stack.empty()) {
    const TSNode n = stack.back();
    stack.pop_back();
    if (K.identifier.Has(n)) {
      out.emplace_back(nodeText(n, src));
      continue;
    }
    // Takes a declarator's own name and does not descend, which keeps names in its initializer
    // out: a = b, c gives a and c, not b.
    if (K.fieldDeclarator.Has(n)) {
      if (std::string_view id = identifierChild(n, src); !id.empty()) out.emplace_back(id);
      continue;
    }
    kids = namedChildren(n);
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  return out;
}

// A body is the sibling right after its signature. A declaration without one, such as an abstract
// method, gives a null node instead of the body of a later member.
TSNode nextBody(std::span<const TSNode> siblings, size_t i) {
  if (i + 1 < siblings.size() && dartK().function_body.Has(siblings[i + 1])) return siblings[i + 1];
  return TSNode{};
}

Names annotationsBefore(std::span<const TSNode> siblings, size_t i, std::string_view src) {
  Names out;
  // Walks back from the declaration and stops at the first sibling that is no annotation, so those
  // of an earlier declaration are not taken. The names are gathered last to first, hence the
  // reversal on return.
  for (size_t j = i; j > 0 && dartK().annotation.Has(siblings[j - 1]); --j) {
    if (std::string name = annotationName(siblings[j - 1], src); !name.empty()) out.push_back(std::move(name));
  }
  return Names(out.rbegin(), out.rend());
}

// For nodes that hold their annotations as children; annotationsBefore serves those whose
// annotations are preceding siblings.
Names annotationNames(TSNode node, std::string_view src) {
  Names out;
  for (const TSNode c : namedChildren(node)) {
    if (!dartK().annotation.Has(c)) continue;
    if (std::string name = annotationName(c, src); !name.empty()) out.push_back(std::move(name));
  }
  return out;
}

std::string annotationName(TSNode annotation, std::string_view src) {
  if (const TSNode id = childOfKind(annotation, dartK().identifierLike); !ts_node_is_null(id)) {
    return std::string(nodeText(id, src));
  }
  std::string_view t = trimSpace(nodeText(annotation, src));
  if (t.starts_with('@')) t.remove_prefix(1);
  if (t.size() > 1) {
    // The search starts at the second character, so a name is never cut to nothing. In this
    // fallback the text @a.B(1) gives a.
    const size_t cut = t.find_first_of("(. \t\n", 1);
    if (cut != std::string_view::npos) t = t.substr(0, cut);
  }
  return std::string(t);
}

Names supertypeNames(TSNode node, std::string_view src) {
  const dartKindSets& K = dartK();
  Names out;
  // Shared by all clauses, so a type named in two of them is listed once, at its first place.
  std::unordered_set<std::string_view> seen;
  for (const TSNode clause : namedChildren(node)) {
    // A mixin application (class C = S with M implements I;) names its
    // superclass directly and holds the mixins and interfaces clauses.
    if (!K.superclass.Has(clause) && !K.mixins.Has(clause) && !K.interfaces.Has(clause) &&
        !K.mixin_application.Has(clause)) {
      continue;
    }
    NodeList stack{clause};
    while (!stack.empty()) {
      const TSNode n = stack.back();
      stack.pop_back();
      if (K.type_identifier.Has(n)) {
        // An import's prefix (`extends ffi.Struct`) is no type: the name
        // after its "." is.
        size_t after = ts_node_end_byte(n);
        while (after < src.size() && (src[after] == ' ' || src[after] == '\t' || src[after] == '\n')) ++after;
        const std::string_view t = nodeText(n, src);
        if (!t.empty() && (after >= src.size() || src[after] != '.') && seen.insert(t).second) out.emplace_back(t);
        continue;
      }
      // Type arguments are no supertypes: extends State<Home> gives State alone.
      if (K.type_arguments.Has(n)) continue;
      const NodeList kids = namedChildren(n);
      stack.insert(stack.end(), kids.rbegin(), kids.rend());
    }
  }
  return out;
}

// The last identifier before the parameter list is the name; stopping at the list keeps parameter
// names out.
std::string_view signatureName(TSNode signature, std::string_view src) {
  const dartKindSets& K = dartK();
  std::string_view name;
  for (const TSNode c : namedChildren(signature)) {
    if (K.formal_parameter_list.Has(c)) break;
    if (K.identifier.Has(c)) name = nodeText(c, src);
  }
  return name;
}

std::string constructorName(TSNode signature, std::string_view owner, std::string_view src) {
  const dartKindSets& K = dartK();
  std::vector<std::string_view> ids;
  for (const TSNode c : namedChildren(signature)) {
    if (K.formal_parameter_list.Has(c)) break;
    if (K.identifier.Has(c)) ids.push_back(nodeText(c, src));
  }
  // Two identifiers are a named constructor, such as Repo.create, and one is the unnamed
  // constructor. With none, the owner's name stands in.
  if (ids.size() >= 2) return std::string(ids[0]) + "." + std::string(ids[1]);
  if (ids.size() == 1) return std::string(ids[0]);
  return std::string(owner);
}

namespace {

// Keywords are unnamed nodes in a tree-sitter tree, so the walks over named children never meet
// them. The node must not be null; both callers check first.
bool hasAnonymousChild(TSNode node, std::string_view token) {
  TSTreeCursor& cur = tsutil::ThreadCursorAt(node);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      const TSNode c = ts_tree_cursor_current_node(&cur);
      if (!ts_node_is_named(c) && kindOf(c) == token) return true;
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  return false;
}

}  // namespace

// Looks at the node's own tokens and those of its named children, no deeper, so a keyword further
// inside does not count.
bool hasToken(TSNode node, std::string_view token) {
  if (ts_node_is_null(node)) return false;
  if (hasAnonymousChild(node, token)) return true;
  for (const TSNode c : namedChildren(node)) {
    if (hasAnonymousChild(c, token)) return true;
  }
  return false;
}

// Only the body's own tokens count: an async closure inside a plain body does not make it async,
// and neither does sync*.
bool isAsync(TSNode body) {
  if (ts_node_is_null(body)) return false;
  return hasAnonymousChild(body, "async") || hasAnonymousChild(body, "async*");
}

TSNode argumentsOf(TSNode node) {
  if (ts_node_is_null(node)) return TSNode{};
  // Needed because firstOfKind does not test its start node; without it, an argument list passed
  // in would be searched for a nested one.
  if (dartK().arguments.Has(node)) return node;
  return firstOfKind(node, dartK().arguments);
}

namespace {

// The named argument whose label, less one final ":", is the label.
TSNode namedArgument(TSNode arguments, std::string_view label, std::string_view src, bool needsValue) {
  const dartKindSets& K = dartK();
  for (const TSNode c : namedChildren(arguments)) {
    if (!K.named_argument.Has(c)) continue;
    std::string_view l = trimSpace(nodeText(childOfKind(c, K.label), src));
    if (l.ends_with(':')) l.remove_suffix(1);
    if (l != label) continue;
    // An argument with its label but no value, as in half-written code, is passed over and the
    // search goes on.
    if (needsValue && ts_node_named_child_count(c) < 2) continue;
    return c;
  }
  return TSNode{};
}

}  // namespace

TSNode namedArgOf(TSNode arguments, std::string_view label, std::string_view src) {
  const TSNode arg = namedArgument(arguments, label, src, true);
  // Child 0 is the label and child 1 the value, which namedArgument has made sure is there.
  return ts_node_is_null(arg) ? TSNode{} : ts_node_named_child(arg, 1);
}

// Gives the value as written, even where it spans several nodes. The cut is at the first colon,
// the label's own, so path: a ? b : c gives a ? b : c.
std::string_view namedArgText(TSNode arguments, std::string_view label, std::string_view src) {
  const TSNode arg = namedArgument(arguments, label, src, false);
  if (ts_node_is_null(arg)) return {};
  const std::string_view t = trimSpace(nodeText(arg, src));
  const size_t colon = t.find(':');
  return colon == std::string_view::npos ? std::string_view{} : trimSpace(t.substr(colon + 1));
}

// Counts from zero and leaves named arguments out: in (a: 1, 'x') argument 0 is 'x'.
TSNode positionalArg(TSNode arguments, size_t n) {
  size_t seen = 0;
  for (const TSNode c : namedChildren(arguments)) {
    if (!dartK().argument.Has(c)) continue;
    if (seen++ == n) return c;
  }
  return TSNode{};
}

std::string_view stringLiteralValue(TSNode node, std::string_view src) {
  const dartKindSets& K = dartK();
  if (ts_node_is_null(node)) return {};
  TSNode lit = node;
  if (!K.string_literal.Has(node)) {
    lit = firstOfKind(node, K.string_literal);
    // The literal must be the whole of the node. For base + '/x' the texts differ, so the result
    // is empty rather than a misleading /x.
    if (ts_node_is_null(lit) || trimSpace(nodeText(lit, src)) != trimSpace(nodeText(node, src))) return {};
  }
  std::string_view t = nodeText(lit, src);
  // An interpolation always shows a "$", so one byte test covers them all.
  if (t.find('$') != std::string_view::npos) return {};
  if (t.starts_with('r')) t.remove_prefix(1);
  // The triple marks come first: with the single ones tried before them, '''a''' would lose one
  // quote at each end and keep the other two. Escapes in the result stay as written.
  for (const std::string_view mark : {"\"\"\"", "'''", "\"", "'"}) {
    // The length test keeps a lone quote from counting as both the opening and the closing mark.
    if (t.size() >= 2 * mark.size() && t.starts_with(mark) && t.ends_with(mark)) {
      return t.substr(mark.size(), t.size() - 2 * mark.size());
    }
  }
  return {};
}

// The label takes precedence: if it is present but not a plain literal, the result is empty and
// the position is not tried. A negative n means there is no positional form.
std::string_view stringArg(TSNode arguments, std::string_view label, int n, std::string_view src) {
  if (const TSNode v = namedArgOf(arguments, label, src); !ts_node_is_null(v)) return stringLiteralValue(v, src);
  if (n < 0) return {};
  return stringLiteralValue(positionalArg(arguments, static_cast<size_t>(n)), src);
}

dartTree parseDart(std::string_view src) {
  // One parser per worker thread, reused for every file it takes: the pool
  // needs no lock and never holds more parsers than threads.
  struct parserDeleter {
    void operator()(TSParser* p) const { ts_parser_delete(p); }
  };
  thread_local const std::unique_ptr<TSParser, parserDeleter> parser = [] {
    std::unique_ptr<TSParser, parserDeleter> p(ts_parser_new());
    // A parser that refuses the grammar is dropped, and each parse on this thread then returns an
    // empty tree.
    if (p && !ts_parser_set_language(p.get(), dartLanguage())) p.reset();
    return p;
  }();
  dartTree out;
  // The source length is passed as a 32-bit number, so a larger file is refused instead of being
  // parsed with a truncated length.
  if (!parser || src.size() > UINT32_MAX) return out;
  out.tree_.reset(ts_parser_parse_string(parser.get(), nullptr, src.data(), static_cast<uint32_t>(src.size())));
  // A parse can stop half-way (a timeout or cancellation flag left behind);
  // the next file must start clean.
  if (!out.tree_) ts_parser_reset(parser.get());
  return out;
}

// A selector is either a member access or a call; only the call has an argument part as a direct
// child.
bool isCallSelector(TSNode node) {
  return dartK().selector.Has(node) && !ts_node_is_null(childOfKind(node, dartK().argument_part));
}

}  // namespace tarvo::dartextractor
