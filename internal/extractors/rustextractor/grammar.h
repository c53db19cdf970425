// Grammar access shared by every file of the Rust extractor: the kind sets
// and field ids read once from the pinned grammar, and the small node
// helpers. Nodes are compared through one kind set per grammar kind
// (rustK()) and fields through ids read once (rustF()).
#pragma once

#include <tree_sitter/api.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/tsutil/kinds.h"
#include "internal/extractors/tsutil/contain.h"
#include "internal/extractors/tsutil/parse.h"

namespace tarvo::rustextractor {

// Every node kind the package compares against: member, grammar name. The
// kinds table test checks each against the pinned grammar.
#define TARVO_RUST_KINDS(X)                                                                                    \
  X(attribute_item, "attribute_item") X(attribute, "attribute") X(line_comment, "line_comment")               \
  X(block_comment, "block_comment") X(mod_item, "mod_item") X(struct_item, "struct_item")                     \
  X(enum_item, "enum_item") X(trait_item, "trait_item") X(impl_item, "impl_item")                             \
  X(function_item, "function_item") X(function_signature_item, "function_signature_item")                     \
  X(type_item, "type_item") X(associated_type, "associated_type") X(const_item, "const_item")                  \
  X(static_item, "static_item") X(declaration_list, "declaration_list")                                      \
  X(use_declaration, "use_declaration") X(extern_crate_declaration, "extern_crate_declaration")               \
  X(foreign_mod_item, "foreign_mod_item") X(identifier, "identifier") X(scoped_identifier, "scoped_identifier") \
  X(token_tree, "token_tree") X(visibility_modifier, "visibility_modifier") X(use_list, "use_list")           \
  X(scoped_use_list, "scoped_use_list") X(use_as_clause, "use_as_clause") X(use_wildcard, "use_wildcard")     \
  X(self_kw, "self") X(crate_kw, "crate") X(super_kw, "super") X(metavariable, "metavariable")                \
  X(arguments, "arguments") X(array_expression, "array_expression") X(match_arm, "match_arm")                 \
  X(if_expression, "if_expression") X(try_expression, "try_expression")                                       \
  X(binary_expression, "binary_expression") X(for_expression, "for_expression")                               \
  X(while_expression, "while_expression") X(loop_expression, "loop_expression")                               \
  X(call_expression, "call_expression") X(let_declaration, "let_declaration")                                 \
  X(struct_expression, "struct_expression") X(field_initializer, "field_initializer")                         \
  X(reference_expression, "reference_expression") X(type_cast_expression, "type_cast_expression")             \
  X(shorthand_field_initializer, "shorthand_field_initializer") X(field_expression, "field_expression")       \
  X(field_identifier, "field_identifier") X(generic_function, "generic_function")                             \
  X(self_parameter, "self_parameter") X(generic_type, "generic_type") X(reference_type, "reference_type")     \
  X(type_identifier, "type_identifier") X(scoped_type_identifier, "scoped_type_identifier")                   \
  X(tuple_expression, "tuple_expression") X(range_expression, "range_expression")                             \
  X(integer_literal, "integer_literal") X(parenthesized_expression, "parenthesized_expression")                \
  X(let_condition, "let_condition") X(unary_expression, "unary_expression")                                   \
  X(await_expression, "await_expression") X(index_expression, "index_expression")                             \
  X(string_literal, "string_literal") X(raw_string_literal, "raw_string_literal")                             \
  X(string_content, "string_content") X(parameter, "parameter") X(closure_parameters, "closure_parameters")   \
  X(macro_invocation, "macro_invocation")

// Every field the package reads: member, grammar name.
#define TARVO_RUST_FIELDS(X)                                                                                  \
  X(name, "name") X(body, "body") X(type, "type") X(trait, "trait") X(parameters, "parameters")              \
  X(value, "value") X(pattern, "pattern") X(condition, "condition") X(function, "function") X(field, "field") \
  X(path, "path") X(list, "list") X(argument, "argument") X(op, "operator") X(arguments, "arguments")       \
  X(returnType, "return_type") X(typeParameters, "type_parameters")

// Every anonymous token the package compares a node's kind with.
#define TARVO_RUST_TOKENS(X)                                                                                  \
  X(lparen, "(") X(eq, "=") X(colons, "::") X(dot, ".") X(range, "..") X(range3, "...") X(rangeEq, "..=")     \
  X(andAnd, "&&") X(orOr, "||")

struct rustKindSets {
#define TARVO_RUST_KIND_MEMBER(m, k) tsutil::KindSet m;
  TARVO_RUST_KINDS(TARVO_RUST_KIND_MEMBER)
  TARVO_RUST_TOKENS(TARVO_RUST_KIND_MEMBER)
#undef TARVO_RUST_KIND_MEMBER
};

struct rustFieldIds {
#define TARVO_RUST_FIELD_MEMBER(m, f) TSFieldId m = 0;
  TARVO_RUST_FIELDS(TARVO_RUST_FIELD_MEMBER)
#undef TARVO_RUST_FIELD_MEMBER
};

// The Rust grammar and its tables, built once and shared by every thread.
const TSLanguage* rustLanguage();
const tsutil::KindTable& rustKinds();
const rustKindSets& rustK();
const rustFieldIds& rustF();
std::vector<std::string_view> rustKindNames();
std::vector<std::string_view> rustFieldNames();
std::vector<std::string_view> rustTokenNames();

// The source parsed with the shapes the grammar cannot read left out
// (readback.cpp) and its syntax errors contained.
tsutil::ParsedSource parseRust(std::string_view src);

// The node's source bytes (clamped to the source); "" for an absent node.
std::string_view rustText(TSNode node, std::string_view src);
// The child in the field, or an absent node.
inline TSNode rustField(TSNode node, TSFieldId field) {
  if (ts_node_is_null(node) || field == 0) return TSNode{};
  return ts_node_child_by_field_id(node, field);
}
// The first direct child (named or not) in the set, or an absent node.
TSNode findChildByKind(TSNode node, const tsutil::KindSet& kind);
TSNode firstNamedChild(TSNode node);
// The 1-based row the node starts on.
inline int rustLine(TSNode node) { return static_cast<int>(ts_node_start_point(node).row) + 1; }
// The slash directory of a relative path; "." for a file at the root.
std::string rustDir(std::string_view rel);
// The first character is an upper-case letter (Unicode upper case).
bool isCapitalized(std::string_view text);
// The text without any white space.
std::string withoutSpaces(std::string_view text);

}  // namespace tarvo::rustextractor
