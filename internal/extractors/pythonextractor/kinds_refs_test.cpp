/*
 * Checks that the grammar knows the node kinds and field names used for value references, because
 * an unknown name would match nothing and raise no error.
 */
#include "internal/extractors/pythonextractor/kinds_test.h"

namespace tarvo::pythonextractor {
namespace {

TEST(PyKindsTest, ValueReferences) {
  kindcheck::ExpectPyKinds({"attribute", "identifier", "list", "set", "tuple", "dictionary", "pair", "argument_list",
                            "keyword_argument", "string", "string_content", "interpolation", "call",
                            "expression_list", "boolean_operator", "expression_statement"},
                           {"object", "attribute", "value", "function", "arguments"});
}

}  // namespace
}  // namespace tarvo::pythonextractor
