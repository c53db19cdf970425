// The node kinds, fields and tokens of the loop classification.
#include "internal/extractors/pythonextractor/kinds_test.h"

namespace tarvo::pythonextractor {
namespace {

using kindcheck::ExpectPyKinds;

// Loop classification depends on telling many statement and expression kinds apart, and a kind the
// grammar does not know would make a loop fall into the wrong class without any error.
TEST(PyKinds, LoopClassification) {
  // "attribute" and "subscript" are listed twice, as node kinds and as fields. The token "or" goes
  // with the "operator" field: both "or" and "and" parse as boolean_operator, and only the
  // operator tells them apart, which the element root needs ("row.children or []" has a root, "row
  // and []" has none).
  ExpectPyKinds({"set",
                 "list",
                 "tuple",
                 "dictionary",
                 "identifier",
                 "attribute",
                 "parenthesized_expression",
                 "call",
                 "integer",
                 "assignment",
                 "augmented_assignment",
                 "for_statement",
                 "for_in_clause",
                 "subscript",
                 "await",
                 "boolean_operator",
                 "typed_parameter",
                 "default_parameter",
                 "typed_default_parameter",
                 "expression_statement",
                 "while_statement",
                 "class_definition",
                 "function_definition",
                 "decorated_definition",
                 "block",
                 "break_statement",
                 "raise_statement",
                 "return_statement",
                 "continue_statement",
                 "try_statement",
                 "lambda",
                 "set_comprehension",
                 "list_comprehension",
                 "generator_expression",
                 "dictionary_comprehension"},
                {"function", "arguments", "object", "attribute", "value", "subscript", "left", "right", "operator",
                 "name", "body"},
                {"or"});
}

}  // namespace
}  // namespace tarvo::pythonextractor
