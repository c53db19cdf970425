// The node kinds and fields the HTTP-client scan, its string resolver and
// the Refit reader compare against.
#include <gtest/gtest.h>

#include "internal/extractors/dotnetextractor/kinds_test.h"

namespace tarvo::dotnetextractor {
namespace {

TEST(CsKinds, HttpClients) {
  kindcheck::ExpectCsKinds(
      {"method_declaration", "constructor_declaration", "accessor_declaration", "local_function_statement",
       "lambda_expression", "operator_declaration", "variable_declarator", "property_declaration",
       "arrow_expression_clause", "identifier", "string_literal", "verbatim_string_literal", "raw_string_literal",
       "binary_expression", "interpolated_string_expression", "invocation_expression", "member_access_expression",
       "argument", "argument_list", "attribute_list", "attribute", "attribute_argument_list", "attribute_argument"},
      {"name", "left", "right", "operator", "function", "arguments"}, {"+"});
}

}  // namespace
}  // namespace tarvo::dotnetextractor
