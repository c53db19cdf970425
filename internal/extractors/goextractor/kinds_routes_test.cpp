// The node kinds, fields and tokens the route reader compares against.
#include "internal/extractors/goextractor/kinds_test.h"

namespace tarvo::goextractor {
namespace {

using kindcheck::ExpectGoKinds;

// Looks up the kinds, fields and the "+" token in the Go grammar through ExpectGoKinds, which
// reports each absent name by itself. The lists are kept by hand, so a new string comparison in
// the route reader is covered only once its name is added here.
TEST(GoKinds, Routes) {
  ExpectGoKinds({"source_file", "import_declaration", "import_spec", "import_spec_list", "function_declaration",
                 "method_declaration", "block", "statement_list", "expression_statement", "assignment_statement",
                 "short_var_declaration", "if_statement", "expression_list", "call_expression",
                 "selector_expression", "identifier", "interpreted_string_literal", "raw_string_literal",
                 "binary_expression", "func_literal", "comment"},
                {"path", "body", "function", "arguments", "operand", "field", "operator", "left", "right",
                 "consequence", "alternative"},
                {"+"});
}

}  // namespace
}  // namespace tarvo::goextractor
