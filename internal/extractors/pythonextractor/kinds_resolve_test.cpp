// The node kinds and fields of the local, return and attribute types.
#include "internal/extractors/pythonextractor/kinds_test.h"

namespace tarvo::pythonextractor {
namespace {

using kindcheck::ExpectPyKinds;

// Annotations are reached through the fields "type" and "return_type", so losing either name would
// lose declared types without an error.
TEST(PyKinds, LocalReturnAndAttributeTypes) {
  // "none" is the named node of the literal None, distinct from an identifier, which is why it has
  // an entry.
  ExpectPyKinds({"function_definition", "decorated_definition", "class_definition", "lambda", "decorator",
                 "expression_statement", "assignment", "identifier", "call", "attribute", "parenthesized_expression",
                 "await", "with_item", "as_pattern", "for_statement", "named_expression", "augmented_assignment",
                 "none"},
                {"return_type", "definition", "left", "right", "type", "function", "object", "attribute", "value",
                 "alias", "name", "parameters", "body"});
}

}  // namespace
}  // namespace tarvo::pythonextractor
