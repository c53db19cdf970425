// The node kinds and fields the body walk compares against, checked in the
// pinned C# grammar.
#include "internal/extractors/dotnetextractor/kinds_test.h"

namespace tarvo::dotnetextractor {
namespace {

// The test sees only the names listed here, so a kind, field or token newly compared in the body
// walk has to be added by hand. The keywords "this" and "base" stand in the last list with the
// operators because they are looked up as anonymous tokens; as node kinds they would have to be
// named symbols.
TEST(CsKindsBody, BodyWalk) {
  kindcheck::ExpectCsKinds(
      {"for_statement", "foreach_statement", "while_statement", "do_statement", "class_declaration",
       "struct_declaration", "interface_declaration", "record_declaration", "lambda_expression",
       "anonymous_method_expression", "block", "if_statement", "switch_section", "switch_expression_arm",
       "conditional_expression", "catch_clause", "when_clause", "catch_filter_clause", "binary_expression", "invocation_expression",
       "member_access_expression", "object_creation_expression", "variable_declarator", "identifier",
       "generic_name", "type_argument_list", "parameter_list", "arrow_expression_clause", "argument_list",
       "argument"},
      {"body", "accessors", "value", "initializer", "right", "left", "function", "expression", "name", "type",
       "operator", "arguments"},
      {"&&", "||", "??", "this", "base"});
}

}  // namespace
}  // namespace tarvo::dotnetextractor
