// The node kinds and fields of the driver and the file walk.
#include "internal/extractors/pythonextractor/kinds_test.h"

namespace tarvo::pythonextractor {
namespace {

using kindcheck::ExpectPyKinds;
using kindcheck::PyHasKind;

TEST(PyKinds, FileWalk) {
  ExpectPyKinds({"module", "block", "class_definition", "function_definition", "decorated_definition",
                 "expression_statement", "import_statement", "import_from_statement", "if_statement",
                 "try_statement", "except_clause", "dotted_name", "aliased_import", "identifier", "call",
                 "attribute", "string", "assignment", "boolean_operator", "set", "list", "tuple", "dictionary",
                 "wildcard_import", "relative_import", "string_content", "interpolation", "as_pattern_target",
                 "typed_default_parameter", "parenthesized_expression"},
                {"name", "alias", "module_name", "condition", "function", "arguments", "object", "attribute",
                 "left", "right"});
}

// The checker itself: a name the grammar lacks must be told apart, and a
// keyword is a token, not a node kind.
TEST(PyKinds, CheckerTellsMissingNames) {
  EXPECT_FALSE(PyHasKind("no_such_kind", true));
  EXPECT_TRUE(PyHasKind("import", false));
  EXPECT_FALSE(PyHasKind("import", true));
}

}  // namespace
}  // namespace tarvo::pythonextractor
