// The node kinds and fields of the HTTP client reader and the string readers.
#include "internal/extractors/goextractor/kinds_test.h"

namespace tarvo::goextractor {
namespace {

// Pins the names needed to follow a string from a literal, binding or composite literal into a
// call, since a wrong one would compile and silently match nothing.
TEST(GoKinds, HTTPClientsAndStrings) {
  // The operator field is listed among the names, but no token list is passed, so operator
  // spellings are not covered here.
  kindcheck::ExpectGoKinds({"call_expression", "selector_expression", "identifier", "binary_expression",
                            "parenthesized_expression", "interpreted_string_literal", "raw_string_literal",
                            "import_declaration", "import_spec", "import_spec_list", "var_spec", "const_spec",
                            "assignment_statement", "short_var_declaration", "keyed_element", "literal_element",
                            "composite_literal", "literal_value", "expression_list", "comment"},
                           {"function", "arguments", "operand", "field", "operator", "left", "right", "value",
                            "key", "body", "path"});
}

}  // namespace
}  // namespace tarvo::goextractor
