// The node kinds, fields and tokens the body pass and the for-loop tests
// compare against, checked in the pinned Go grammar.
#include "internal/extractors/goextractor/kinds_test.h"

namespace tarvo::goextractor {
namespace {

// Guards the strings by which loops, switches, calls and declarations are recognised in the tree:
// the compiler cannot check such comparisons, so a kind that the grammar spells differently would
// go unnoticed and its branch would just not be taken.
TEST(GoKindsBody, BodyAndLoops) {
  // The lists are node kinds, then field names, then operator tokens. A kind, field or token newly
  // compared in the code covered here belongs in the matching list.
  kindcheck::ExpectGoKinds(
      {"for_statement", "for_clause", "range_clause", "block", "statement_list", "short_var_declaration",
       "assignment_statement", "type_switch_statement", "inc_statement", "dec_statement", "binary_expression",
       "unary_expression", "call_expression", "selector_expression", "index_expression", "type_instantiation_expression", "type_conversion_expression", "generic_type", "type_arguments", "slice_expression",
       "parenthesized_expression", "composite_literal", "if_statement", "expression_case", "type_case",
       "communication_case", "default_case", "expression_list", "argument_list", "variadic_argument",
       "parameter_declaration", "variadic_parameter_declaration", "int_literal", "identifier", "field_identifier",
       "type_identifier", "package_identifier", "comment", "function_declaration", "method_declaration"},
      {"body", "initializer", "condition", "update", "left", "right", "operator", "alias", "value", "function",
       "arguments", "operand", "field", "receiver", "parameters", "name", "type", "type_arguments"},
      {"&&", "||", "+=", "<", ">", "!=", "<=", ">=", "*", "+", "-"});
}

}  // namespace
}  // namespace tarvo::goextractor
