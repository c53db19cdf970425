// The node kinds and fields the minimal-API scan compares against, checked
// in the pinned C# grammar.
#include "internal/extractors/dotnetextractor/kinds_test.h"

namespace tarvo::dotnetextractor {
namespace {

TEST(CsKindsMinimalApi, Scan) {
  kindcheck::ExpectCsKinds(
      {"compilation_unit", "class_declaration", "record_declaration", "struct_declaration", "interface_declaration",
       "method_declaration", "constructor_declaration", "local_function_statement", "invocation_expression",
       "local_declaration_statement", "variable_declaration", "variable_declarator", "member_access_expression",
       "identifier", "argument", "argument_list", "arrow_expression_clause", "parameter_list", "parameter", "modifier"},
      {"name", "body", "function", "expression", "arguments", "type"});
}

}  // namespace
}  // namespace tarvo::dotnetextractor
