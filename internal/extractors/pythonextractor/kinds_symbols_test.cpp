// The node kinds and fields of the symbol index, the type names and the
// class and function handlers.
#include "internal/extractors/pythonextractor/kinds_test.h"

namespace tarvo::pythonextractor {
namespace {

using kindcheck::ExpectPyKinds;

TEST(PyKinds, SymbolsClassesAndFunctions) {
  ExpectPyKinds({"module", "function_definition", "class_definition", "decorated_definition", "decorator",
                 "identifier", "attribute", "subscript", "keyword_argument", "expression_statement", "string",
                 "comment", "raise_statement", "typed_parameter", "typed_default_parameter", "assignment", "call",
                 "import_statement", "argument_list", "block"},
                {"name", "superclasses", "body", "value", "definition", "type", "left", "right", "function",
                 "parameters", "return_type", "arguments"});
}

}  // namespace
}  // namespace tarvo::pythonextractor
