// The blocks of a loop body that end the loop.
#include <tree_sitter/api.h>

#include "internal/extractors/pythonextractor/loops.h"

namespace tarvo::pythonextractor {

namespace {

// Nodes the terminal walk does not enter: their blocks belong to another
// loop, a later call or no call of this loop at all.
bool termSkipped(std::string_view kind) {
  return kind == "lambda" || kind == "for_statement" || kind == "while_statement" || kind == "class_definition" ||
         kind == "function_definition" || kind == "set_comprehension" || kind == "list_comprehension" ||
         kind == "generator_expression" || kind == "dictionary_comprehension";
}

bool termEnds(std::string_view kind) {
  return kind == "break_statement" || kind == "raise_statement" || kind == "return_statement";
}

struct termItem {
  TSNode node;
  bool test;  // false for a try body: walked, not tested
};

}  // namespace

std::vector<pySpan> pyTerminalBlocks(TSNode body) {
  std::vector<pySpan> spans;
  if (ts_node_is_null(body)) return spans;
  std::vector<termItem> stack{{body, true}};
  std::vector<TSNode> children;
  while (!stack.empty()) {
    termItem item = stack.back();
    stack.pop_back();
    const std::string_view kind = pyKind(item.node);
    if (termSkipped(kind)) continue;
    children.clear();
    pyNamedChildren(item.node, children);
    if (kind == "block" && item.test && !children.empty() && termEnds(pyKind(children.back())) &&
        !pyContinues(item.node)) {
      spans.push_back({ts_node_start_byte(item.node), ts_node_end_byte(item.node)});
    }
    const bool tryStmt = kind == "try_statement";
    for (size_t i = children.size(); i-- > 0;) {
      stack.push_back({children[i], !(tryStmt && pyKind(children[i]) == "block")});
    }
  }
  return spans;
}

bool pyContinues(TSNode node) {
  std::vector<TSNode> stack;
  pyNamedChildren(node, stack);
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    const std::string_view kind = pyKind(n);
    if (kind == "continue_statement") return true;
    if (kind == "lambda" || kind == "for_statement" || kind == "while_statement" || kind == "class_definition" ||
        kind == "function_definition") {
      continue;
    }
    pyNamedChildren(n, stack);
  }
  return false;
}

}  // namespace tarvo::pythonextractor
