// The node kinds and fields that import and type resolution compares against.
#include "internal/extractors/goextractor/kinds_test.h"

namespace tarvo::goextractor {
namespace {

using kindcheck::ExpectGoKinds;

// Runs three lists through ExpectGoKinds: named node kinds, field names and the one token "*",
// each looked up in the Go grammar. The resolver compares kinds as plain strings, so a misspelt or
// renamed kind would never match there and types would quietly come back empty; here it fails with
// the name in the message. A kind newly compared in the resolver belongs in these lists too.
TEST(GoKinds, ImportAndTypeResolution) {
  ExpectGoKinds({"import_declaration", "import_spec", "import_spec_list", "blank_identifier", "dot", "identifier",
                 "type_identifier", "field_identifier", "package_identifier", "selector_expression", "qualified_type",
                 "index_expression", "generic_type", "type_arguments", "type_elem", "type_instantiation_expression",
                 "pointer_type", "unary_expression", "type_declaration", "type_spec", "type_alias", "struct_type",
                 "field_declaration_list", "field_declaration", "function_declaration", "var_declaration",
                 "var_spec_list", "var_spec", "const_declaration", "const_spec", "parenthesized_type", "slice_type",
                 "array_type", "implicit_length_array_type", "channel_type", "map_type", "function_type",
                 "parameter_list", "parameter_declaration", "variadic_parameter_declaration", "comment"},
                {"path", "name", "operand", "field", "type", "type_arguments", "package", "operator",
                 "element", "value", "key", "parameters", "result"},
                {"*"});
}

}  // namespace
}  // namespace tarvo::goextractor
