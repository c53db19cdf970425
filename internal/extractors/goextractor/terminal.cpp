// The statement lists of a loop body that end the loop: a call in one of
// them runs at most once per run of the loop, so the body analysis does not
// count that loop for it.
//
// The lists are the grammar's statement_list nodes of the body, of the if
// and else blocks and of the switch, type switch and select clauses, reached
// without entering nested loops, go and defer statements or function
// literals. Every walk keeps an explicit stack or a cursor.
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/goextractor/services.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::goextractor {
namespace {

// The statements of a statement list, comments left out.
std::vector<TSNode> termStatements(TSNode list) {
  std::vector<TSNode> out;
  if (ts_node_is_null(list)) return out;
  for (TSNode c : tsutil::NamedChildren(list)) {
    if (goKind(c) != "comment") out.push_back(c);
  }
  return out;
}

// The statement_list directly under a block or a clause; absent when the
// block or clause is empty.
TSNode termListOf(TSNode node) {
  if (ts_node_is_null(node)) return TSNode{};
  for (TSNode c : tsutil::NamedChildren(node)) {
    if (goKind(c) == "statement_list") return c;
  }
  return TSNode{};
}

bool termHasLabel(TSNode jump) {
  for (TSNode c : tsutil::NamedChildren(jump)) {
    if (goKind(c) == "label_name") return true;
  }
  return false;
}

// Whether the node holds a labelled continue or goto at any depth, nested
// loops included, function literals not entered.
bool hasLabelledJump(TSNode block) {
  bool found = false;
  tsutil::Preorder(block, [&](TSNode n) {
    const std::string_view k = goKind(n);
    if (k == "func_literal") return tsutil::Visit::kSkipChildren;
    if ((k == "continue_statement" || k == "goto_statement") && termHasLabel(n)) {
      found = true;
      return tsutil::Visit::kStop;
    }
    return tsutil::Visit::kDescend;
  });
  return found;
}

// Whether the list can go on to another iteration of the enclosing loop:
// any continue or goto outside function literals; a nested loop only
// through a labelled jump, since an unlabelled continue in it is its own.
bool continuesLoop(TSNode list) {
  bool found = false;
  tsutil::Preorder(list, [&](TSNode n) {
    const std::string_view k = goKind(n);
    if (k == "func_literal") return tsutil::Visit::kSkipChildren;
    if (k == "continue_statement" || k == "goto_statement") {
      found = true;
      return tsutil::Visit::kStop;
    }
    if (k == "for_statement") {
      if (hasLabelledJump(goField(n, "body"))) {
        found = true;
        return tsutil::Visit::kStop;
      }
      return tsutil::Visit::kSkipChildren;
    }
    return tsutil::Visit::kDescend;
  });
  return found;
}

// Whether a call of the bare identifier panic.
bool termIsPanic(TSNode stmt, std::string_view src) {
  TSNode call = ts_node_named_child(stmt, 0);
  if (goKind(call) != "call_expression") return false;
  TSNode fn = goField(call, "function");
  return goKind(fn) == "identifier" && goText(fn, src) == "panic";
}

// Whether the last statement of a list leaves the loop. Inside a switch,
// type switch or select clause an unlabelled break only leaves that
// statement.
bool leavesLoop(TSNode last, bool inClause, std::string_view src) {
  const std::string_view k = goKind(last);
  if (k == "return_statement") return true;
  if (k == "expression_statement") return termIsPanic(last, src);
  if (k == "break_statement") return !inClause && !termHasLabel(last);
  return false;
}

struct termItem {
  TSNode list;  // a statement_list
  bool inClause = false;
};

// The clause bodies of a switch, type switch or select, in source order.
void walkClauses(TSNode stmt, std::vector<termItem>& into) {
  for (TSNode c : tsutil::NamedChildren(stmt)) {
    const std::string_view k = goKind(c);
    if (k != "expression_case" && k != "type_case" && k != "communication_case" && k != "default_case") continue;
    TSNode list = termListOf(c);
    if (!ts_node_is_null(list)) into.push_back({list, true});
  }
}

// The lists nested in one statement that the search visits, in source order.
void termNestedLists(TSNode stmt, bool inClause, std::vector<termItem>& into) {
  // A labelled statement is looked at as the statement it labels.
  while (goKind(stmt) == "labeled_statement") {
    TSNode inner{};
    for (TSNode c : tsutil::NamedChildren(stmt)) {
      const std::string_view k = goKind(c);
      if (k != "label_name" && k != "comment") {
        inner = c;
        break;
      }
    }
    if (ts_node_is_null(inner)) return;
    stmt = inner;
  }
  const std::string_view k = goKind(stmt);
  if (k == "block") {
    TSNode list = termListOf(stmt);
    if (!ts_node_is_null(list)) into.push_back({list, inClause});
    return;
  }
  if (k == "if_statement") {
    // An else-if chain is followed along its alternatives.
    for (TSNode cur = stmt; !ts_node_is_null(cur);) {
      TSNode list = termListOf(goField(cur, "consequence"));
      if (!ts_node_is_null(list)) into.push_back({list, inClause});
      TSNode alt = goField(cur, "alternative");
      if (goKind(alt) == "if_statement") {
        cur = alt;
        continue;
      }
      TSNode elseList = termListOf(alt);
      if (!ts_node_is_null(elseList)) into.push_back({elseList, inClause});
      break;
    }
    return;
  }
  if (k == "expression_switch_statement" || k == "type_switch_statement" || k == "select_statement") {
    walkClauses(stmt, into);
  }
}

}  // namespace

std::vector<posSpan> terminalBlocks(TSNode body, std::string_view src) {
  std::vector<posSpan> out;
  if (ts_node_is_null(body)) return out;
  TSNode bodyList = termListOf(body);
  if (ts_node_is_null(bodyList)) return out;

  // Pre-order over the lists: a list's span before those nested in it,
  // nested lists in source order.
  std::vector<termItem> stack{{bodyList, false}};
  std::vector<termItem> nested;
  while (!stack.empty()) {
    const termItem item = stack.back();
    stack.pop_back();
    const std::vector<TSNode> stmts = termStatements(item.list);
    if (stmts.empty()) continue;
    if (leavesLoop(stmts.back(), item.inClause, src) && !continuesLoop(item.list)) {
      out.push_back({ts_node_start_byte(stmts.front()), ts_node_end_byte(stmts.back())});
    }
    nested.clear();
    for (TSNode s : stmts) termNestedLists(s, item.inClause, nested);
    for (auto it = nested.rbegin(); it != nested.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

}  // namespace tarvo::goextractor
