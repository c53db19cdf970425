// The node kinds and fields of the declaration walker.
#include "internal/extractors/goextractor/kinds_test.h"

namespace tarvo::goextractor {
namespace {

using kindcheck::ExpectGoKinds;

// Pins the names used to find imports, functions, types, constants and variables, as a misspelled
// kind compiles and merely fails to match.
TEST(GoKinds, Declarations) {
  // Kinds come first, fields second; there are no operator tokens to check here, so the third list
  // is left out.
  ExpectGoKinds({"source_file", "import_declaration", "import_spec", "import_spec_list", "function_declaration",
                 "method_declaration", "type_declaration", "type_spec", "type_alias", "const_declaration",
                 "const_spec", "var_declaration", "var_spec", "var_spec_list", "struct_type", "interface_type",
                 "field_declaration_list", "field_declaration", "method_elem", "type_parameter_declaration",
                 "parameter_declaration", "variadic_parameter_declaration"},
                {"name", "path", "receiver", "type", "body", "type_parameters"});
}

}  // namespace
}  // namespace tarvo::goextractor
