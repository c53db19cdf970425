// Grammar access and the read-only syntax-tree queries every step of the
// Dart extractor shares: the kind bits read once from the pinned grammar,
// children and descendants by kind, declared names, annotations and
// supertypes, keyword tokens, and the arguments of calls and annotations
// with the static value of plain string literals.
//
// No query recurses on the tree: searches keep an explicit queue or stack.
#pragma once

#include <tree_sitter/api.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/tsutil/kinds.h"

namespace tarvo::dartextractor {

using NodeList = std::vector<TSNode>;
using Names = std::vector<std::string>;

// Every node kind the package compares against; the kinds table test checks
// each against the pinned grammar.
#define TARVO_DART_KINDS(X)                                                                                     \
  X(program) X(import_or_export) X(library_import) X(library_export) X(part_directive) X(part_of_directive)    \
  X(uri) X(configurable_uri) X(configuration_uri) X(string_literal)                  \
  X(function_signature) X(function_body) X(method_signature) X(getter_signature) X(setter_signature)          \
  X(constructor_signature) X(factory_constructor_signature) X(constant_constructor_signature)                \
  X(operator_signature) X(formal_parameter_list) X(formal_parameter) X(class_definition)                      \
  X(mixin_declaration) X(mixin_application_class) X(mixin_application) X(extension_declaration) X(extension_type_declaration) X(enum_declaration)             \
  X(type_alias) X(class_body) X(extension_body) X(enum_body) X(enum_constant) X(declaration)                  \
  X(initialized_identifier_list) X(static_final_declaration_list) X(initialized_identifier)                  \
  X(static_final_declaration) X(identifier) X(type_identifier) X(type_arguments) X(annotation) X(superclass)  \
  X(mixins) X(interfaces) X(abstract) X(sealed) X(selector) X(argument_part) X(arguments) X(argument)         \
  X(named_argument) X(label) X(unconditional_assignable_selector) X(conditional_assignable_selector)         \
  X(new_expression) X(const_object_expression) X(function_expression) X(function_expression_body)           \
  X(for_statement) X(while_statement) X(do_statement) X(if_statement) X(catch_clause)                        \
  X(switch_statement_case) X(switch_expression_case) X(conditional_expression) X(if_null_expression)         \
  X(logical_and_operator) X(logical_or_operator) X(for_loop_parts) X(relational_expression)                  \
  X(decimal_integer_literal) X(hex_integer_literal) X(list_literal) X(set_or_map_literal) X(pair)           \
  X(relational_operator) X(parenthesized_expression) X(record_literal) X(initializers) X(redirection)

// Every anonymous token the package compares a node's kind with.
#define TARVO_DART_TOKENS(X) X("static") X("async") X("async*") X("sync*")

struct dartKindSets {
#define TARVO_DART_KIND_MEMBER(k) tsutil::KindSet k;
  TARVO_DART_KINDS(TARVO_DART_KIND_MEMBER)
#undef TARVO_DART_KIND_MEMBER
  // Unions the walks test often.
  tsutil::KindSet memberSelector;    // unconditional_ or conditional_assignable_selector
  tsutil::KindSet constructorCall;   // new_expression, const_object_expression
  tsutil::KindSet identifierLike;    // identifier, type_identifier
  tsutil::KindSet fieldList;         // initialized_identifier_list, static_final_declaration_list
  tsutil::KindSet fieldDeclarator;   // initialized_identifier, static_final_declaration
  tsutil::KindSet typeBody;          // class_body, extension_body, enum_body
  tsutil::KindSet constructorSig;    // constructor_signature, factory_constructor_signature
  tsutil::KindSet constructorInits;  // initializers, redirection
};

// The Dart grammar (never null) and its tables, built once and shared by
// every thread.
const TSLanguage* dartLanguage();
const tsutil::KindTable& dartKinds();
const dartKindSets& dartK();
std::vector<std::string_view> dartKindNames();
std::vector<std::string_view> dartTokenNames();

inline std::string_view kindOf(TSNode node) { return dartKinds().Of(node); }

// The node's source bytes; "" for an absent node.
std::string_view nodeText(TSNode node, std::string_view src);
std::string_view trimSpace(std::string_view s);
// The first byte is an ASCII capital letter.
inline bool startsUpper(std::string_view s) { return !s.empty() && s[0] >= 'A' && s[0] <= 'Z'; }
// Not empty; letters, "_", "$" and (but at the start) digits only.
bool identifierLike(std::string_view s);
// The first byte that is not "_" is an ASCII capital letter.
bool typeLike(std::string_view s);
// Each ASCII capital letter lower-cased behind the separator (none before
// the first byte): UserProfile gives user-profile with "-".
std::string separatedLower(std::string_view s, char separator);
// The source holds one of the words: a pass that can find nothing in a file
// whose text never names what it looks for skips its tree walk.
bool mentionsAny(std::string_view src, std::initializer_list<std::string_view> words);
// The text, lower-cased, holds one of the (lower-case) fragments.
bool lowerContainsAny(std::string_view s, std::span<const std::string_view> fragments);
// The 1-based line the node starts on.
inline int lineOf(TSNode node) { return static_cast<int>(ts_node_start_point(node).row) + 1; }

// The named children in order; empty for an absent node.
NodeList namedChildren(TSNode node);
// The first direct named child whose kind is in the set; absent when none.
TSNode childOfKind(TSNode node, const tsutil::KindSet& kinds);
// The first named descendant, breadth first, whose kind is in the set (the
// node itself is never tested); absent when none.
TSNode firstOfKind(TSNode node, const tsutil::KindSet& kinds);

std::string_view identifierChild(TSNode node, std::string_view src);
// The names declared beneath a field list, in order.
Names identifierNames(TSNode node, std::string_view src);
// The sibling after i when it is a function body; absent otherwise.
TSNode nextBody(std::span<const TSNode> siblings, size_t i);
// The names of the annotations standing right before sibling i.
Names annotationsBefore(std::span<const TSNode> siblings, size_t i, std::string_view src);
Names annotationNames(TSNode node, std::string_view src);
std::string annotationName(TSNode annotation, std::string_view src);
// The type names of the superclass, mixins and interfaces clauses, each
// once, type arguments left out.
Names supertypeNames(TSNode node, std::string_view src);
std::string_view signatureName(TSNode signature, std::string_view src);
std::string constructorName(TSNode signature, std::string_view owner, std::string_view src);
// The token stands among the node's anonymous children or those of its
// named children.
bool hasToken(TSNode node, std::string_view token);
// The body is marked "async" or "async*".
bool isAsync(TSNode body);

// Argument readers of calls and annotations.
TSNode argumentsOf(TSNode node);
TSNode namedArgOf(TSNode arguments, std::string_view label, std::string_view src);
std::string_view namedArgText(TSNode arguments, std::string_view label, std::string_view src);
TSNode positionalArg(TSNode arguments, size_t n);
// The value of a plain string literal (quotes removed, escapes as written);
// "" for anything else, an interpolating literal among them.
std::string_view stringLiteralValue(TSNode node, std::string_view src);
// The named argument's string value, else (n >= 0) the n-th positional one.
std::string_view stringArg(TSNode arguments, std::string_view label, int n, std::string_view src);

// A call selector: a selector holding an argument part.
bool isCallSelector(TSNode node);

// A tree parsed with the Dart grammar by a parser the calling thread keeps
// for its next file; the tree is freed on every way out. Not ok() when no
// parser or no tree can be had.
class dartTree {
 public:
  bool ok() const { return tree_ != nullptr; }
  TSNode root() const { return ok() ? ts_tree_root_node(tree_.get()) : TSNode{}; }

 private:
  friend dartTree parseDart(std::string_view src);
  struct deleter {
    void operator()(TSTree* t) const { ts_tree_delete(t); }
  };
  std::unique_ptr<TSTree, deleter> tree_;
};
dartTree parseDart(std::string_view src);

// A visit that, at each node from the root down, first looks at all of the
// node's named children as one sibling list and then visits each child in
// order, as a recursion would; kept on an explicit stack.
template <class F>
void forEachSiblingList(TSNode root, F&& look) {
  if (ts_node_is_null(root)) return;
  NodeList stack{root};
  while (!stack.empty()) {
    const TSNode n = stack.back();
    stack.pop_back();
    const NodeList kids = namedChildren(n);
    look(std::span<const TSNode>(kids));
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
}

// A visit that looks at each named child in turn and may descend into a
// node (with a context of its own) before the next sibling is looked at, as
// a recursion would: look(siblings, i, ctx) returns the node whose children
// to visit next and their context, or nothing. Kept on an explicit stack.
template <class Ctx, class F>
void visitChildren(TSNode root, Ctx ctx, F&& look) {
  if (ts_node_is_null(root)) return;
  struct frame {
    NodeList kids;
    size_t i = 0;
    Ctx ctx;
  };
  std::vector<frame> stack;
  stack.push_back(frame{namedChildren(root), 0, std::move(ctx)});
  while (!stack.empty()) {
    frame& top = stack.back();
    if (top.i >= top.kids.size()) {
      stack.pop_back();
      continue;
    }
    const size_t i = top.i++;
    std::optional<std::pair<TSNode, Ctx>> next = look(std::span<const TSNode>(top.kids), i, top.ctx);
    if (next) stack.push_back(frame{namedChildren(next->first), 0, std::move(next->second)});
  }
}

}  // namespace tarvo::dartextractor
