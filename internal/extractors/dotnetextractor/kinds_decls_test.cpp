// The node kinds, fields and tokens the declaration walk dispatches on.
#include <gtest/gtest.h>

#include "internal/extractors/dotnetextractor/kinds_test.h"

namespace tarvo::dotnetextractor {
namespace {

// A kind name that the grammar lacks would match no node, and the walk would pass over such
// declarations without an error. This list turns that into one failure for each missing name.
TEST(CsKinds, Declarations) {
  // "struct" in the token list is the bare keyword, looked up as an anonymous symbol, which is a
  // different symbol from the named struct_declaration above.
  kindcheck::ExpectCsKinds(
      {"compilation_unit", "preproc_if", "preproc_elif", "preproc_else", "using_directive", "namespace_declaration",
       "file_scoped_namespace_declaration", "declaration_list", "class_declaration", "struct_declaration",
       "interface_declaration", "record_declaration", "enum_declaration", "enum_member_declaration_list",
       "enum_member_declaration", "delegate_declaration", "global_statement", "method_declaration",
       "constructor_declaration", "destructor_declaration", "operator_declaration",
       "conversion_operator_declaration", "property_declaration", "indexer_declaration", "field_declaration",
       "event_field_declaration", "variable_declaration", "variable_declarator", "parameter_list", "parameter",
       "modifier", "identifier", "generic_name", "qualified_name", "alias_qualified_name", "base_list"},
      {"name", "body", "parameters", "type"}, {"global", "static", "struct"});
}

}  // namespace
}  // namespace tarvo::dotnetextractor
