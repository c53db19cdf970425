// The node kinds and fields of the body walk.
#include "internal/extractors/pythonextractor/kinds_test.h"

namespace tarvo::pythonextractor {
namespace {

using kindcheck::ExpectPyKinds;

// Tree-sitter reports no error for a node kind or field name the grammar lacks: a comparison with
// it just fails to match. A misspelt or renamed name would quietly switch off a branch of the
// walk, so the names are checked against the grammar here.
TEST(PyKinds, BodyWalk) {
  // "attribute" stands in both lists because it is a node kind and also the field that holds the
  // member name. A name newly used by the walk belongs here too.
  ExpectPyKinds({"call", "attribute", "string", "dictionary", "list", "set", "tuple", "assignment",
                 "augmented_assignment", "default_parameter", "typed_default_parameter", "typed_parameter",
                 "return_statement", "if_statement", "elif_clause", "case_clause", "except_clause",
                 "boolean_operator", "conditional_expression", "class_definition", "function_definition",
                 "decorated_definition", "decorator", "list_comprehension", "set_comprehension",
                 "dictionary_comprehension", "generator_expression", "for_in_clause", "for_statement",
                 "while_statement", "identifier", "keyword_argument", "integer", "true", "lambda",
                 "named_expression", "with_item", "as_pattern", "as_pattern_target", "pattern_list",
                 "tuple_pattern", "list_pattern", "list_splat_pattern", "dictionary_splat_pattern", "block"},
                {"function", "arguments", "object", "attribute", "left", "right", "value", "name", "body",
                 "condition", "definition", "parameters", "alias"});
}

}  // namespace
}  // namespace tarvo::pythonextractor
