// The node kinds and fields of the HTTP client recogniser.
#include "internal/extractors/pythonextractor/kinds_test.h"

namespace tarvo::pythonextractor {
namespace {

using kindcheck::ExpectPyKinds;

// Names used to recognise clients are checked against the grammar, since a wrong one would only
// show as missing results.
TEST(PyKinds, HTTPClients) {
  // The "+" is an anonymous token, not a named kind, so it goes in the third list.
  ExpectPyKinds({"import_statement", "import_from_statement", "dotted_name", "aliased_import", "as_pattern",
                 "as_pattern_target", "assignment", "call", "attribute", "string", "interpolation", "string_content",
                 "binary_operator", "concatenated_string", "parenthesized_expression"},
                {"module_name", "name", "alias", "left", "right", "function", "object", "attribute", "arguments",
                 "operator"},
                {"+"});
}

}  // namespace
}  // namespace tarvo::pythonextractor
