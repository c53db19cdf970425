// The node kinds and fields the terminal-block search and the test-reference
// pass compare against, checked in the pinned Go grammar.
#include "internal/extractors/goextractor/kinds_test.h"

namespace tarvo::goextractor {
namespace {

TEST(GoKindsTerminal, TerminalBlocks) {
  kindcheck::ExpectGoKinds(
      {"block", "statement_list", "comment", "label_name", "labeled_statement", "func_literal",
       "continue_statement", "goto_statement", "break_statement", "return_statement", "expression_statement",
       "for_statement", "call_expression", "identifier", "if_statement", "expression_switch_statement",
       "type_switch_statement", "select_statement", "expression_case", "type_case", "communication_case",
       "default_case"},
      {"body", "function", "consequence", "alternative"});
}

TEST(GoKindsTerminal, TestRefs) {
  kindcheck::ExpectGoKinds({"function_declaration", "method_declaration", "var_declaration", "const_declaration",
                            "var_spec", "var_spec_list", "const_spec", "parameter_declaration", "call_expression",
                            "comment"},
                           {"body", "receiver", "type", "name", "value", "function"});
}

}  // namespace
}  // namespace tarvo::goextractor
