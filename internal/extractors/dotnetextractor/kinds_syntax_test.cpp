// The node kinds and fields the syntax helpers, loop classes and
// loop-element reach compare against.
#include "internal/extractors/dotnetextractor/kinds_test.h"

namespace tarvo::dotnetextractor {
namespace {

using kindcheck::ExpectCsKinds;

// Names shared with other topics are repeated here, so that this test alone shows whether the
// helpers' names exist, whichever other lists change.
TEST(CsKinds, SyntaxHelpers) {
  ExpectCsKinds({"argument", "parameter", "modifier", "identifier", "generic_name", "array_type", "pointer_type",
                 "nullable_type", "qualified_name", "base_list", "argument_list", "primary_constructor_base_type",
                 "destructor_declaration", "conversion_operator_declaration", "operator_declaration", "preproc_if",
                 "preproc_elif", "preproc_else", "field_declaration", "event_field_declaration", "method_declaration",
                 "property_declaration", "variable_declaration", "variable_declarator", "constructor_declaration"},
                {"name", "type", "qualifier", "operator", "arguments", "parameters"});
}

// Mirrors the kinds and fields that loopclass.cpp resolves in loopK and loopF; keep the two in
// step. A missing "condition" field, for example, would have id 0 there and read as a null node,
// so each for loop would be classed as unbounded.
TEST(CsKinds, LoopClasses) {
  ExpectCsKinds({"integer_literal", "identifier", "binary_expression", "variable_declaration", "variable_declarator",
                 "assignment_expression", "collection_expression", "initializer_expression",
                 "array_creation_expression", "implicit_array_creation_expression", "for_statement",
                 "while_statement", "do_statement", "foreach_statement", "member_access_expression", "argument",
                 "lambda_expression", "anonymous_method_expression"},
                {"right", "initializer", "condition", "function", "name", "expression", "arguments"});
}

TEST(CsKinds, LoopElementReach) {
  ExpectCsKinds({"identifier", "await_expression", "parenthesized_expression", "postfix_unary_expression",
                 "binary_expression", "member_access_expression", "conditional_access_expression",
                 "element_access_expression", "invocation_expression", "argument"},
                {"operator", "left", "expression", "condition", "subscript", "function", "arguments", "name"},
                {"??"});
}

}  // namespace
}  // namespace tarvo::dotnetextractor
