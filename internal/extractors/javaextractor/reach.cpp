// Loop scopes and the two refinements of the loop classes: batch
// (pagination) loops, whose page fetches do not multiply with an outer
// collection, and element reach, where a loop over a part of an enclosing
// loop's element walks a hierarchy once rather than multiplying.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/javaextractor/walker.h"
#include "internal/extractors/tsutil/arguments.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::javaextractor {

namespace {

// Judges Java loops by syntax and variable names alone, without resolving types. javaBatchLoop
// works on a single while or do loop: it sorts the names bound in the body, looks for an exit that
// tests them and returns the fetched names that are iterated. javaReachedThroughElement follows an
// expression down to the identifier it starts from and looks that up in the caller's loop scopes,
// where a match in any amortizing scope counts, not only in the innermost.
bool reachInScopes(std::string_view name, const std::vector<javaLoopScope>& scopes) {
  for (const javaLoopScope& s : scopes) {
    if (s.amortizes && s.has(name)) return true;
  }
  return false;
}

// A chain that starts at no identifier, such as fetch(), has an empty root and so is rooted at
// none of the names.
bool reachRootedAt(TSNode expression, std::string_view src, const HashSet& names) {
  const std::string_view root = javaRoot(expression, src);
  return !root.empty() && names.count(root) > 0;
}

}  // namespace

// Keeps vars a set in order of insertion. Since the empty name never gets in, has("") stays false,
// and a node without text matches no scope.
void javaLoopScope::add(std::string_view name) {
  if (name.empty() || has(name)) return;
  vars.emplace_back(name);
}

bool javaLoopScope::has(std::string_view name) const {
  for (const std::string& v : vars) {
    if (v == name) return true;
  }
  return false;
}

// Steps from the outermost call or access to its object until an identifier is left:
// repo.page(n).getContent() goes through page(n) to repo. A bare call has a null object, which
// ends the loop, and this, a cast or an array access stops it; all of these give an empty root.
std::string_view javaRoot(TSNode expression, std::string_view src) {
  const javaKindSets& k = javaK();
  const javaFieldIds& F = javaF();
  TSNode n = expression;
  while (!ts_node_is_null(n)) {
    if (k.identifier.Has(n)) return javaText(n, src);
    if (k.field_access.Has(n) || k.method_invocation.Has(n)) {
      n = javaField(n, F.object);
    } else if (k.parenthesized_expression.Has(n)) {
      n = firstNamedChild(n);
    } else {
      break;
    }
  }
  return {};
}

// Compares whole identifiers, so pages does not mention page, and string literals do not count.
// The explicit stack keeps deeply nested expressions off the call stack.
bool javaMentions(TSNode node, std::string_view src, const HashSet& names) {
  if (ts_node_is_null(node) || names.empty()) return false;
  const javaKindSets& k = javaK();
  std::vector<TSNode> stack{node};
  while (!stack.empty()) {
    const TSNode n = stack.back();
    stack.pop_back();
    if (k.identifier.Has(n)) {
      if (names.count(javaText(n, src)) > 0) return true;
      continue;
    }
    const std::vector<TSNode> children = javaNamedChildren(n);
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return false;
}

// Follows the last statement of each nested block: { log(); break; } leaves, { break; log(); }
// does not. An if in last place is not entered, as it may leave on one branch only.
bool javaLeavesLoop(TSNode statement) {
  const javaKindSets& k = javaK();
  TSNode n = statement;
  while (!ts_node_is_null(n)) {
    if (k.return_statement.Has(n) || k.break_statement.Has(n)) return true;
    if (!k.block.Has(n)) return false;
    const uint32_t count = ts_node_named_child_count(n);
    if (count == 0) return false;
    n = ts_node_named_child(n, count - 1);
  }
  return false;
}

// The result has one entry for each iteration found, in source order, so a page iterated twice is
// named twice. It is empty when any of the three conditions fails: a fetch, an exit on the data,
// an iteration of a fetched name.
StringList javaBatchLoop(TSNode loop, std::string_view src) {
  const javaKindSets& k = javaK();
  const javaFieldIds& F = javaF();
  StringList out;
  if (!k.while_statement.Has(loop) && !k.do_statement.Has(loop)) return out;
  const TSNode body = javaField(loop, F.body);
  if (ts_node_is_null(body)) return out;

  HashSet fetched;
  HashSet derived;
  const std::vector<TSNode> statements = javaNamedChildren(body);
  // The order of bindings decides. After page = fetch(), more = page.hasNext() is rooted at a
  // fetched name and becomes derived; page = page.next() with page not yet fetched counts as a
  // fetch.
  const auto bind = [&](TSNode left, TSNode right) {
    if (ts_node_is_null(left) || ts_node_is_null(right) || !k.identifier.Has(left)) return;
    const std::string_view name = javaText(left, src);
    if (k.method_invocation.Has(right) && !reachRootedAt(right, src, fetched)) {
      fetched.emplace(name);
    } else if (reachRootedAt(right, src, fetched) || reachRootedAt(right, src, derived)) {
      derived.emplace(name);
    }
  };
  // Only statements directly in the body bind names; a fetch inside a nested block is not seen.
  for (TSNode s : statements) {
    if (k.expression_statement.Has(s)) {
      const TSNode e = firstNamedChild(s);
      if (k.assignment_expression.Has(e)) bind(javaField(e, F.left), javaField(e, F.right));
    } else if (k.local_variable_declaration.Has(s)) {
      for (TSNode d : javaNamedChildren(s)) {
        if (k.variable_declarator.Has(d)) bind(javaField(d, F.name), javaField(d, F.value));
      }
    }
  }
  if (fetched.empty()) return out;

  // Derived names count for the exit test, so while (more) qualifies when more comes from the
  // page.
  HashSet data = fetched;
  data.insert(derived.begin(), derived.end());
  bool onData = javaMentions(javaField(loop, F.condition), src, data);
  if (!onData) {
    for (TSNode s : statements) {
      if (k.if_statement.Has(s) && javaLeavesLoop(javaField(s, F.consequence)) &&
          javaMentions(javaField(s, F.condition), src, data)) {
        onData = true;
        break;
      }
    }
  }
  if (!onData) return out;

  // Every named descendant of the body, in source order.
  std::vector<TSNode> stack;
  // Pushed in reverse so that they are popped in source order.
  for (auto it = statements.rbegin(); it != statements.rend(); ++it) stack.push_back(*it);
  while (!stack.empty()) {
    const TSNode n = stack.back();
    stack.pop_back();
    TSNode iterated{};
    if (k.method_invocation.Has(n) && !ts_node_is_null(javaStreamLambda(n, src))) {
      iterated = javaField(n, F.object);
    } else if (k.enhanced_for_statement.Has(n)) {
      iterated = javaField(n, F.value);
    }
    if (!ts_node_is_null(iterated)) {
      // Only fetched names are looked up here: a loop over items = page.getContent() adds nothing.
      const std::string_view root = javaRoot(iterated, src);
      if (!root.empty() && fetched.count(root) > 0) out.emplace_back(root);
    }
    const std::vector<TSNode> children = javaNamedChildren(n);
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

// Example: linesByOrder.get(order).getChildren() puts getChildren and then get on pending and ends
// at linesByOrder, which is not reached. The get is a lookup, so the walk restarts at order, which
// is reached; getChildren has no arguments and keeps that answer.
bool javaReachedThroughElement(TSNode expression, std::string_view src, const std::vector<javaLoopScope>& scopes) {
  if (ts_node_is_null(expression) || scopes.empty()) return false;
  const javaKindSets& k = javaK();
  const javaFieldIds& F = javaF();
  // The rules nest along receiver chains and lookup arguments; the pending
  // tests of the nodes passed on the way down wait on a stack of their own
  // and are applied, innermost first, once the chain's answer is known.
  std::vector<TSNode> pending;
  TSNode n = expression;
  for (;;) {
    bool reached = false;
    while (!ts_node_is_null(n)) {
      if (k.identifier.Has(n)) {
        reached = reachInScopes(javaText(n, src), scopes);
        break;
      }
      if (k.array_access.Has(n)) {
        pending.push_back(n);
        n = javaField(n, F.array);
      } else if (k.field_access.Has(n)) {
        n = javaField(n, F.object);
      } else if (k.method_invocation.Has(n)) {
        pending.push_back(n);
        n = javaField(n, F.object);
      } else if (k.parenthesized_expression.Has(n) && ts_node_named_child_count(n) > 0) {
        n = firstNamedChild(n);
      } else {
        break;
      }
    }
    // Null means that no lookup was met; it is what ends the outer loop.
    n = TSNode{};
    while (!pending.empty()) {
      const TSNode p = pending.back();
      pending.pop_back();
      if (k.array_access.Has(p)) {
        // An index counts only as a plain identifier: items[order] is reached, items[order.id] is
        // not.
        if (!reached) {
          const TSNode index = javaField(p, F.index);
          reached = k.identifier.Has(index) && reachInScopes(javaText(index, src), scopes);
        }
        continue;
      }
      const std::string_view name = javaText(javaField(p, F.name), src);
      const TSNode first = tsutil::FirstArgument(javaField(p, F.arguments));
      const bool hasArgs = !ts_node_is_null(first);
      // On a reached receiver, arguments end the reach except for filter, map and sorted. This is
      // tested before the lookup rule, so order.get(order) is not reached.
      if (reached) {
        reached = !hasArgs || name == "filter" || name == "map" || name == "sorted";
      } else if ((name == "get" || name == "getOrDefault") && hasArgs) {
        // A lookup keyed by an element: the answer is the first argument's.
        n = first;
        // Whatever is left in pending belongs to calls and accesses further out, and is applied
        // after the argument's own.
        break;
      }
    }
    if (ts_node_is_null(n)) return reached;
  }
}

}  // namespace tarvo::javaextractor
