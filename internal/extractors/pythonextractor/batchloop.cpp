// Loops that walk their input in chunks or drain fetched pages.
#include <tree_sitter/api.h>

#include <algorithm>
#include <cctype>

#include "internal/extractors/pythonextractor/loops.h"
#include "internal/extractors/tsutil/arguments.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::pythonextractor {

namespace {

// Where the body walks below stop: a definition binds names in its own scope, and what an inner
// loop binds belongs to that loop's rounds.
bool batchIsDefinitionOrLoop(std::string_view kind) {
  return kind == "for_statement" || kind == "while_statement" || kind == "class_definition" ||
         kind == "function_definition" || kind == "decorated_definition";
}

}  // namespace

// Appends without clearing, so callers can use out as a stack. The last child then pops first,
// which does no harm where the order of visits is not used.
void pyNamedChildren(TSNode node, std::vector<TSNode>& out) {
  tsutil::ForEachChild(node, [&](TSNode child) {
    if (ts_node_is_named(child)) out.push_back(child);
  });
}

// A null node is handed back as it is, and a node with no named child gives a null node, so
// callers test the result once.
TSNode pyFirstNamed(TSNode node) {
  if (ts_node_is_null(node)) return node;
  return ts_node_named_child(node, 0);
}

// Follows a chain down to the name it starts from: client.list(x).items[0] goes subscript,
// attribute, call, attribute, and ends at client. A chain that starts from anything else, such as
// a literal, gives "".
std::string pyRootName(TSNode node, std::string_view src) {
  TSNode n = node;
  while (!ts_node_is_null(n)) {
    const std::string_view kind = pyKind(n);
    if (kind == "call") {
      n = pyField(n, "function");
    } else if (kind == "attribute") {
      n = pyField(n, "object");
    } else if (kind == "subscript") {
      n = pyField(n, "value");
    } else if (kind == "await" || kind == "parenthesized_expression") {
      n = pyFirstNamed(n);
    } else if (kind == "identifier") {
      return std::string(pyText(n, src));
    } else {
      return {};
    }
  }
  return {};
}

bool pyChunkingName(std::string_view name) {
  std::string lower(name);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes of non-ASCII names can be.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("chunk") != std::string::npos || lower.find("batch") != std::string::npos;
}

// Collects the names that each round sets from a call or a subscript: page = await fetch() adds
// page, while n = n + 1 adds nothing. Blocks such as if and try are searched, nested loops and
// definitions are not.
void pyRoundBindings(TSNode body, std::string_view src, StringSet& names) {
  std::vector<TSNode> stack;
  pyNamedChildren(body, stack);
  while (!stack.empty()) {
    TSNode child = stack.back();
    stack.pop_back();
    const std::string_view kind = pyKind(child);
    if (batchIsDefinitionOrLoop(kind)) continue;
    if (kind == "expression_statement") {
      TSNode assign = pyFirstNamed(child);
      if (pyKind(assign) != "assignment") continue;
      TSNode right = pyField(assign, "right");
      if (pyKind(right) == "await") right = pyFirstNamed(right);
      const std::string_view rk = pyKind(right);
      if (rk != "call" && rk != "subscript") continue;
      // A throwaway scope, since pyBindTargetNames writes into a scope and just the names are
      // wanted.
      pyLoopScope bound;
      pyBindTargetNames(pyField(assign, "left"), src, bound);
      names.insert(bound.vars.begin(), bound.vars.end());
      continue;
    }
    pyNamedChildren(child, stack);
  }
}

// Looks for an inner for over something the round fetched: with page bound, both "for row in page"
// and "for row in page.items" count, as the iterable is compared by its root name.
bool pyDrainsABinding(TSNode body, std::string_view src, const StringSet& names) {
  if (names.empty()) return false;
  std::vector<TSNode> stack;
  pyNamedChildren(body, stack);
  while (!stack.empty()) {
    TSNode child = stack.back();
    stack.pop_back();
    const std::string_view kind = pyKind(child);
    if (kind == "for_statement") {
      if (names.count(pyRootName(pyField(child, "right"), src)) != 0) return true;
    } else if (batchIsDefinitionOrLoop(kind)) {
      continue;
    }
    // A for that drains nothing is still searched for one that does, while nested whiles and
    // definitions are not entered.
    pyNamedChildren(child, stack);
  }
  return false;
}

// Returns the names each round binds and whether the loop works in batches. The names are given
// back for batch loops alone.
std::pair<StringList, bool> pyBatchLoop(TSNode loop, std::string_view src) {
  TSNode body = pyField(loop, "body");
  if (ts_node_is_null(body)) return {{}, false};
  StringSet bindings;
  pyRoundBindings(body, src, bindings);
  bool batch = false;
  const std::string_view kind = pyKind(loop);
  if (kind == "for_statement") {
    TSNode right = pyField(loop, "right");
    TSNode function = pyField(right, "function");
    if (pyKind(right) == "call" && !ts_node_is_null(function)) {
      const std::string_view callee =
          pyKind(function) == "attribute" ? pyText(pyField(function, "attribute"), src) : pyText(function, src);
      // range(0, n, 100) has three arguments and so steps in chunks, while range(0, n) does not
      // count. For a dotted callee the last name is judged, so itertools.batched(rows, 50) matches
      // through "batched".
      batch = (callee == "range" && tsutil::Arguments(pyField(right, "arguments")).size() == 3) ||
              pyChunkingName(callee);
    }
  } else if (kind == "while_statement") {
    // A while loop has no iterable to judge by, so it counts when an inner for drains what the
    // round fetched.
    batch = pyDrainsABinding(body, src, bindings);
  }
  if (!batch) return {{}, false};
  return {StringList(bindings.begin(), bindings.end()), true};
}

}  // namespace tarvo::pythonextractor
