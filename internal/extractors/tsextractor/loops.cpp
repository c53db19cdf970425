/*
 * Answers questions about loops in a TypeScript syntax tree by reading nodes and source text,
 * without keeping state between calls. One group of functions builds scopes that record which
 * names a loop, callback or parameter list binds to an element or to its position. tsElementRoot
 * takes those scopes and walks an expression back to the bound name its value comes from, and
 * tsForBoundRoot applies it to a loop's length or size bound. Another group classifies loops, with
 * tsLoopBounded joining the constant and the infinite cases. Locals that hold array or object
 * literals count as constant only if the caller first runs tsConstLiteralLocals and passes its
 * result on.
 */
#include "internal/extractors/tsextractor/loops.h"

#include <algorithm>
#include <array>
#include <vector>

#include "internal/extractors/tsextractor/bodykinds.h"
#include "internal/extractors/tsextractor/name_table.h"
#include "internal/extractors/tsutil/arguments.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::tsextractor {

namespace {

using tsutil::TextView;

// Functions that return an iterable over their first argument's contents,
// compared with the whole text of a call's callee.
constexpr std::array<std::string_view, 4> kIterableWrappers = {"Object.keys", "Object.values", "Object.entries",
                                                               "Array.from"};
// Methods whose result still consists of the receiver's elements.
constexpr std::array<std::string_view, 12> kElementPreservingMethods = {
    "filter", "map", "flatMap", "slice", "sort", "toSorted", "reverse", "toReversed", "concat", "values", "keys",
    "entries"};
// Methods that call a callback once per element.
constexpr std::array<std::string_view, 16> kIteratorMethods = {
    "map",  "forEach",   "filter",   "flatMap",       "reduce", "reduceRight", "some",  "every",
    "find", "findIndex", "findLast", "findLastIndex", "sort",   "flat",        "group", "partition"};
// Texts that show a local collection being changed.
constexpr std::array<std::string_view, 9> kMutationMarkers = {".push(", ".unshift(", ".splice(", ".add(", ".set(",
                                                              ".pop(",  ".shift(",   ".delete(", ".length ="};

// Looks the name up in one set per scope: positions and keys when indexes is true, elements
// otherwise. Scopes that do not amortize are skipped, so a name bound only there counts as
// unbound.
bool InAmortizing(std::span<const tsLoopScope> scopes, std::string_view name, bool indexes) {
  for (const tsLoopScope& scope : scopes) {
    if (!scope.amortizes) continue;
    const NameSet& set = indexes ? scope.indexes : scope.elems;
    if (set.find(name) != set.end()) return true;
  }
  return false;
}

// Steps into single named children until a binary expression (or a node
// with no or several named children) is reached.
TSNode ConditionCore(const tsBodyKinds& k, TSNode condition) {
  // The walk goes through every node with exactly one named child, not just parentheses, so "(i <
  // 10)" ends at "i < 10". It stops at the outermost binary expression and does not enter its
  // operands. The result may be any kind of node or null, so callers test the kind again.
  TSNode node = condition;
  while (!ts_node_is_null(node) && !k.Is(k.binary_expression, node) && ts_node_named_child_count(node) == 1) {
    node = ts_node_named_child(node, 0);
  }
  return node;
}

// Calls bind once for each name, in source order. Wrapper nodes with no case of their own, such as
// object, array and rest patterns, are opened and their named children visited.
template <class F>
void BindPattern(const tsBodyKinds& k, TSNode pattern, std::string_view source, F&& bind) {
  // Explicit stack: patterns may nest arbitrarily deep in odd input.
  std::vector<TSNode> stack;
  stack.push_back(pattern);
  while (!stack.empty()) {
    TSNode node = stack.back();
    stack.pop_back();
    if (ts_node_is_null(node)) continue;
    if (k.Is(k.identifier, node) || k.Is(k.shorthand_property_identifier_pattern, node)) {
      bind(TextView(node, source));
    } else if (k.Is(k.pair_pattern, node)) {
      // In "{ key: value }" the key only selects a property; the name introduced is on the value
      // side, which may itself be a pattern.
      stack.push_back(k.Field(node, k.f_value));
    } else if (k.Is(k.assignment_pattern, node) || k.Is(k.object_assignment_pattern, node)) {
      // The default value binds nothing.
      stack.push_back(k.Field(node, k.f_left));
    } else if (k.Is(k.type_annotation, node)) {
      // Identifiers inside a type are not bindings, so the whole annotation is dropped.
      continue;
    } else {
      // The stack pops its last entry first, so children are pushed in source order and then
      // reversed. For "[a, b]" the stack becomes b, a and a is bound first. Reversing starts at
      // base so that siblings still waiting below keep their order.
      size_t base = stack.size();
      tsForEachChild(node, [&](TSNode child) {
        if (ts_node_is_named(child)) stack.push_back(child);
      });
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end());
    }
  }
}

// The parameter nodes of a list, comments left out so that positions count
// parameters only.
template <class F>
void ForEachParameter(const tsBodyKinds& k, TSNode parameters, F&& f) {
  int position = 0;
  tsForEachChild(parameters, [&](TSNode child) {
    if (!ts_node_is_named(child) || k.Is(k.comment, child)) return;
    f(child, position++);
  });
}

}  // namespace

// Rejects at the first character outside the permitted set, so "Max" fails at "a" and "MAX-1" at
// "-". The separate capital flag is what turns away "42", "_" and the empty text.
bool tsConstantStyle(std::string_view text) {
  bool capital = false;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') {
      capital = true;
    } else if (!(c >= '0' && c <= '9') && c != '_') {
      return false;
    }
  }
  return capital;
}

// The sets hold a repeated name once. Ignoring "_" here means a callback such as "_ => 1" leaves
// its scope without elements.
void tsLoopScope::addElem(std::string_view name) {
  if (name.empty() || name == "_") return;
  elems.emplace(name);
}

void tsLoopScope::addIndex(std::string_view name) {
  if (name.empty() || name == "_") return;
  indexes.emplace(name);
}

void tsBindPattern(const tsutil::KindTable&, TSNode pattern, std::string_view source,
                   const std::function<void(std::string_view)>& bind) {
  // The kinds are looked up from the node itself, so null has to be dealt with before Of is
  // called. The other functions here keep the same order.
  if (ts_node_is_null(pattern)) return;
  BindPattern(tsBodyKinds::Of(pattern), pattern, source, bind);
}

// Puts every variable the initializer declares among the indexes, so "let i = 0, j = 0" gives both
// i and j. A plain assignment such as "i = 0" has no declarator and adds nothing. The scope
// amortizes even when it is empty.
tsLoopScope tsForScope(const tsutil::KindTable&, TSNode for_statement, std::string_view source) {
  tsLoopScope scope;
  scope.amortizes = true;
  if (ts_node_is_null(for_statement)) return scope;
  const tsBodyKinds& k = tsBodyKinds::Of(for_statement);
  TSNode init = k.Field(for_statement, k.f_initializer);
  tsForEachChild(init, [&](TSNode child) {
    if (!k.Is(k.variable_declarator, child)) return;
    BindPattern(k, k.Field(child, k.f_name), source, [&](std::string_view name) { scope.addIndex(name); });
  });
  return scope;
}

// One node kind covers both "for ... of" and "for ... in", so the keyword decides the set. "for
// (const [k, v] of m)" makes k and v elements, while "for (const k in o)" makes k an index.
tsLoopScope tsForInScope(const tsutil::KindTable&, TSNode for_in_statement, std::string_view source,
                         bool amortizes) {
  tsLoopScope scope;
  scope.amortizes = amortizes;
  if (ts_node_is_null(for_in_statement)) return scope;
  const tsBodyKinds& k = tsBodyKinds::Of(for_in_statement);
  bool of = false;
  tsForEachChild(for_in_statement, [&](TSNode child) {
    if (k.tok_of.Has(child)) of = true;
    // Returning false ends the walk over the children once "of" has been seen.
    return !of;
  });
  BindPattern(k, k.Field(for_in_statement, k.f_left), source, [&](std::string_view name) {
    if (of) {
      scope.addElem(name);
    } else {
      scope.addIndex(name);
    }
  });
  return scope;
}

// Binds the parameter at element_at as the element and the next one as its index; others are left
// out. With element_at 1, "(acc, item, idx)" gives element item and index idx, and acc is skipped.
// The caller gets element_at from tsCallbackElementAt.
tsLoopScope tsCallbackScope(const tsutil::KindTable&, TSNode callback, std::string_view source, bool amortizes,
                            int element_at) {
  tsLoopScope scope;
  scope.amortizes = amortizes;
  if (ts_node_is_null(callback)) return scope;
  const tsBodyKinds& k = tsBodyKinds::Of(callback);
  TSNode single = k.Field(callback, k.f_parameter);
  if (!ts_node_is_null(single)) {
    // An arrow function without parentheses, such as "x => x", has one parameter at position 0.
    // When the element is expected at position 1, that parameter is the accumulator and nothing is
    // bound.
    if (element_at == 0) scope.addElem(TextView(single, source));
    return scope;
  }
  ForEachParameter(k, k.Field(callback, k.f_parameters), [&](TSNode param, int i) {
    if (i != element_at && i != element_at + 1) return;
    // Where a parameter node keeps its pattern in a field of its own, only that field is read.
    // Walking the whole node would also bind identifiers in its default value. Without the field,
    // the node is itself the pattern.
    TSNode pattern = k.Field(param, k.f_pattern);
    if (ts_node_is_null(pattern)) pattern = param;
    BindPattern(k, pattern, source, [&](std::string_view name) {
      if (i == element_at) {
        scope.addElem(name);
      } else {
        scope.addIndex(name);
      }
    });
  });
  return scope;
}

// Treats a function's parameters like loop elements, so that tsElementRoot can trace a value back
// to a parameter or to "this". All names from one destructured parameter share its position: "(a,
// { b, c })" gives a 0, and b and c both 1.
tsParamScopeResult tsParamScope(const tsutil::KindTable&, TSNode function, std::string_view source) {
  tsParamScopeResult result;
  result.scope.amortizes = true;
  result.scope.elems.emplace("this");
  result.index.emplace("this", -1);
  if (ts_node_is_null(function)) return result;
  const tsBodyKinds& k = tsBodyKinds::Of(function);
  auto add = [&](std::string_view name, int position) {
    result.scope.addElem(name);
    // If a name occurs twice, the last position wins. "_" gets a position here although addElem
    // keeps it out of the elements.
    if (!name.empty()) result.index.insert_or_assign(std::string(name), position);
  };
  TSNode single = k.Field(function, k.f_parameter);
  if (!ts_node_is_null(single)) {
    BindPattern(k, single, source, [&](std::string_view name) { add(name, 0); });
    return result;
  }
  ForEachParameter(k, k.Field(function, k.f_parameters), [&](TSNode param, int i) {
    TSNode pattern = k.Field(param, k.f_pattern);
    if (ts_node_is_null(pattern)) pattern = param;
    BindPattern(k, pattern, source, [&](std::string_view name) { add(name, i); });
  });
  return result;
}

// What counts as a function is any node with a parameters or parameter field. The node itself is
// tried first, then its ancestors from the inside out; its descendants are never considered.
TSNode tsEnclosingFunction(const tsutil::KindTable&, TSNode node) {
  if (ts_node_is_null(node)) return TSNode{};
  const tsBodyKinds& k = tsBodyKinds::Of(node);
  auto has_parameters = [&](TSNode n) {
    return !ts_node_is_null(k.Field(n, k.f_parameters)) || !ts_node_is_null(k.Field(n, k.f_parameter));
  };
  if (has_parameters(node)) return node;
  // The ancestors, found in one pass down from the root: asking for each
  // parent in turn would search down from the root every time.
  std::vector<TSNode> ancestors;
  TSNode cur = ts_tree_root_node(node.tree);
  while (!ts_node_is_null(cur) && !ts_node_eq(cur, node)) {
    ancestors.push_back(cur);
    // Moves to the child that contains the node, so ancestors ends up ordered from the root down
    // to the node's parent. A null child means that the path was lost, and the result is null.
    cur = ts_node_child_with_descendant(cur, node);
  }
  if (ts_node_is_null(cur)) return TSNode{};
  // The path was collected from the root down, so it is read backwards to meet the nearest
  // function first. For x.y in "xs.map(x => x.y)" that is the arrow function, not the function
  // around it.
  for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
    if (has_parameters(*it)) return *it;
  }
  return TSNode{};
}

// Works in two alternating phases: descend to the innermost object and look it up, then settle the
// waiting subscripts and method calls from the inside out. For "rows[i].cells" the descent ends at
// rows, which is not bound, and the waiting subscript then yields "i". An empty result means that
// no bound name was found.
std::string_view tsElementRoot(const tsutil::KindTable&, TSNode expr, std::string_view source,
                               std::span<const tsLoopScope> scopes) {
  if (ts_node_is_null(expr) || scopes.empty()) return {};
  const tsBodyKinds& k = tsBodyKinds::Of(expr);

  // The root is found by descending through the expression; a subscript and
  // a method call decide on their result only after their object's root is
  // known, so they leave a continuation on an explicit stack (chains of any
  // length stay off the call stack).
  struct Continuation {
    TSNode node;     // the subscript, or the "get" lookup key (may be null)
    bool subscript;  // else a method call
    bool keep;       // method call: an element root of the object survives it
  };
  std::vector<Continuation> pending;
  TSNode cur = expr;
  for (;;) {
    std::string_view root;
    for (;;) {
      if (ts_node_is_null(cur)) break;
      if (k.Is(k.this_kind, cur) || k.Is(k.identifier, cur)) {
        std::string_view text = TextView(cur, source);
        // The result is the view into the source, not the string stored in the scope, so it does
        // not depend on how long the scopes live.
        if (InAmortizing(scopes, text, false)) root = text;
        break;
      }
      if (k.Is(k.element_wrapper, cur)) {
        cur = tsFirstNamedChild(cur);
      } else if (k.Is(k.member_expression, cur)) {
        cur = k.Field(cur, k.f_object);
      } else if (k.Is(k.subscript_expression, cur)) {
        pending.push_back({cur, true, false});
        cur = k.Field(cur, k.f_object);
      } else if (k.Is(k.binary_expression, cur)) {
        std::string_view op = TextView(k.Field(cur, k.f_operator), source);
        if (op != "??" && op != "||") break;
        cur = k.Field(cur, k.f_left);
      } else if (k.Is(k.call_expression, cur)) {
        TSNode fn = k.Field(cur, k.f_function);
        if (ts_node_is_null(fn)) break;
        TSNode first = tsutil::FirstArgument(k.Field(cur, k.f_arguments));
        if (inNameTable(kIterableWrappers, TextView(fn, source))) {
          // Wrapper functions are named by their whole callee text, so the value comes from the
          // first argument and not from the receiver "Object" or "Array". Without an argument cur
          // becomes null and the descent ends with no root.
          cur = first;
        } else if (k.Is(k.member_expression, fn)) {
          std::string_view prop = TextView(k.Field(fn, k.f_property), source);
          // A call without arguments is taken to read from its receiver, so "item.getChildren()"
          // keeps item. With arguments, only the listed methods do: "item.filter(f)" keeps the
          // root and "item.find(f)" loses it.
          bool keep = ts_node_is_null(first) || inNameTable(kElementPreservingMethods, prop);
          // The key is kept only for "get", so that "cache.get(item)" can fall back on item when
          // cache has no root. For other methods the null node means there is no fallback.
          pending.push_back({prop == "get" ? first : TSNode{}, false, keep});
          cur = k.Field(fn, k.f_object);
        } else {
          break;
        }
      } else {
        break;
      }
    }

    bool restarted = false;
    // The last entry pushed belongs to the innermost operation, so taking entries from the back
    // applies them in evaluation order. A root that one call clears can still be set by a
    // subscript or lookup further out.
    while (!pending.empty()) {
      Continuation c = pending.back();
      pending.pop_back();
      if (c.subscript) {
        // A subscript of something already traced to an element keeps that root; the index matters
        // only when the object has none.
        if (!root.empty()) continue;
        TSNode index = k.Field(c.node, k.f_index);
        // Only a bare identifier counts as an index, so "rows[i + 1]" gets no root from i.
        if (!k.Is(k.identifier, index)) continue;
        std::string_view text = TextView(index, source);
        // An index variable subscripting any array stands for the element.
        if (InAmortizing(scopes, text, true) || InAmortizing(scopes, text, false)) root = text;
      } else if (!root.empty()) {
        if (!c.keep) root = {};
      } else if (!ts_node_is_null(c.node)) {
        // A lookup keyed by an element: the root of the key.
        cur = c.node;
        // The descent starts again inside the key, and the entries still pending then apply to the
        // key's root. Each restart moves to a node strictly inside the previous expression, so the
        // outer loop ends.
        restarted = true;
        break;
      }
    }
    if (!restarted) return root;
  }
}

// Tries the left side of the condition and then the right, so both "i < o.lines.length" and
// "o.set.size > i" give o. A length or size without an element root does not end the search, since
// the other side may still have one.
std::string_view tsForBoundRoot(const tsutil::KindTable& kinds, TSNode for_statement, std::string_view source,
                                std::span<const tsLoopScope> scopes) {
  if (ts_node_is_null(for_statement)) return {};
  const tsBodyKinds& k = tsBodyKinds::Of(for_statement);
  TSNode node = ConditionCore(k, k.Field(for_statement, k.f_condition));
  if (!k.Is(k.binary_expression, node)) return {};
  for (TSNode side : {k.Field(node, k.f_left), k.Field(node, k.f_right)}) {
    if (!k.Is(k.member_expression, side)) continue;
    std::string_view prop = TextView(k.Field(side, k.f_property), source);
    if (prop != "length" && prop != "size") continue;
    std::string_view root = tsElementRoot(kinds, k.Field(side, k.f_object), source, scopes);
    if (!root.empty()) return root;
  }
  return {};
}

// Selects by method name alone, whatever the receiver is. A plain call such as "run(x => x)" fails
// because its callee is not a member expression.
TSNode tsIteratorCallback(const tsutil::KindTable&, TSNode call, std::string_view source) {
  if (ts_node_is_null(call)) return TSNode{};
  const tsBodyKinds& k = tsBodyKinds::Of(call);
  TSNode fn = k.Field(call, k.f_function);
  if (!k.Is(k.member_expression, fn)) return TSNode{};
  if (!inNameTable(kIteratorMethods, TextView(k.Field(fn, k.f_property), source))) return TSNode{};
  TSNode callback{};
  tsForEachChild(k.Field(call, k.f_arguments), [&](TSNode child) {
    if (k.Is(k.callback_function, child)) callback = child;
    // Continues only while nothing has been found, so the first function among the arguments is
    // taken, even if another argument comes before it.
    return ts_node_is_null(callback);
  });
  return callback;
}

int tsCallbackElementAt(const tsutil::KindTable&, TSNode call, std::string_view source) {
  if (ts_node_is_null(call)) return 0;
  const tsBodyKinds& k = tsBodyKinds::Of(call);
  std::string_view prop = TextView(k.Field(k.Field(call, k.f_function), k.f_property), source);
  return prop == "reduce" || prop == "reduceRight" ? 1 : 0;
}

// Accepts numbers and constant-style names joined by "+", "-", "*" or "/", with parentheses
// allowed. For "Config.LIMIT * 2" both operands go on the stack, each passes, and the emptied
// stack means true. Any other kind of node makes the whole expression non-constant.
bool tsConstantExpr(const tsutil::KindTable&, TSNode expr, std::string_view source) {
  if (ts_node_is_null(expr)) return false;
  const tsBodyKinds& k = tsBodyKinds::Of(expr);
  // Every node reached must be constant; binary chains can be long.
  std::vector<TSNode> stack{expr};
  while (!stack.empty()) {
    TSNode node = stack.back();
    stack.pop_back();
    // Also reached when a binary expression lacks an operand.
    if (ts_node_is_null(node)) return false;
    // TypeScript has "number" as a type keyword too, so the named node is asked for.
    if (k.IsNamed(k.number, node)) continue;
    if (k.Is(k.identifier, node)) {
      std::string_view text = TextView(node, source);
      // A single capital such as "N" is not accepted as a constant here, although tsConstantStyle
      // allows it.
      if (text.size() > 1 && tsConstantStyle(text)) continue;
      return false;
    }
    if (k.Is(k.binary_expression, node)) {
      std::string_view op = TextView(k.Field(node, k.f_operator), source);
      if (op != "+" && op != "-" && op != "*" && op != "/") return false;
      stack.push_back(k.Field(node, k.f_right));
      stack.push_back(k.Field(node, k.f_left));
      continue;
    }
    if (k.Is(k.member_expression, node)) {
      // Only the property name is judged, so "Config.LIMIT" passes whatever the object is called.
      std::string_view prop = TextView(k.Field(node, k.f_property), source);
      if (prop.size() > 1 && tsConstantStyle(prop)) continue;
      return false;
    }
    if (k.Is(k.parenthesized_expression, node) && ts_node_named_child_count(node) > 0) {
      stack.push_back(tsFirstNamedChild(node));
      continue;
    }
    return false;
  }
  return true;
}

// Requires exactly one declared variable with a constant start value. A declarator without a value
// fails because tsConstantExpr rejects null.
bool tsForStartsAtConstant(const tsutil::KindTable& kinds, TSNode for_statement, std::string_view source) {
  if (ts_node_is_null(for_statement)) return false;
  const tsBodyKinds& k = tsBodyKinds::Of(for_statement);
  TSNode init = k.Field(for_statement, k.f_initializer);
  if (ts_node_is_null(init)) return false;
  int declarators = 0;
  bool constant = true;
  tsForEachChild(init, [&](TSNode child) {
    if (!k.Is(k.variable_declarator, child)) return;
    ++declarators;
    if (!tsConstantExpr(kinds, k.Field(child, k.f_value), source)) constant = false;
  });
  // The flag starts out true and stays so when there are no declarators, as in "i = 0", so the
  // count has to be tested as well.
  return constant && declarators == 1;
}

// Needs a constant start, an increment clause, and a comparison between a variable and a constant.
// "for (let i = 0; i < 10;) {}" fails for want of an increment.
bool tsForConstBounded(const tsutil::KindTable& kinds, TSNode for_statement, std::string_view source) {
  if (!tsForStartsAtConstant(kinds, for_statement, source)) return false;
  const tsBodyKinds& k = tsBodyKinds::Of(for_statement);
  TSNode cond = ConditionCore(k, k.Field(for_statement, k.f_condition));
  if (!k.Is(k.binary_expression, cond) || ts_node_is_null(k.Field(for_statement, k.f_increment))) return false;
  std::string_view op = TextView(k.Field(cond, k.f_operator), source);
  // Equality tests are left out: "i === 10" states when to go on, not a limit to run up to.
  if (op != "<" && op != ">" && op != "<=" && op != ">=" && op != "!=" && op != "!==") return false;
  TSNode left = k.Field(cond, k.f_left);
  TSNode right = k.Field(cond, k.f_right);
  if (ts_node_is_null(left) || ts_node_is_null(right)) return false;
  auto loop_variable = [&](TSNode side) {
    if (!k.Is(k.identifier, side)) return false;
    std::string_view text = TextView(side, source);
    // This is the exact opposite of the identifier test in tsConstantExpr, so an identifier is
    // either a variable or a constant and never both. The two must change together.
    return text.size() < 2 || !tsConstantStyle(text);
  };
  // The constant may stand on either side: in "0 < i" the left side is no identifier, so the
  // second half accepts it.
  return (loop_variable(left) && tsConstantExpr(kinds, right, source)) ||
         (loop_variable(right) && tsConstantExpr(kinds, left, source));
}

// Peels off wrappers until a literal or a name decides. "Object.values(CONFIG)" moves to its first
// argument, CONFIG, which passes by its style. With locals null, a lower-case name such as "steps"
// never passes.
bool tsConstantIterable(const tsutil::KindTable&, TSNode expr, std::string_view source, const NameSet* locals) {
  if (ts_node_is_null(expr)) return false;
  const tsBodyKinds& k = tsBodyKinds::Of(expr);
  TSNode node = expr;
  for (;;) {
    if (ts_node_is_null(node)) return false;
    if (k.Is(k.array, node) || k.IsNamed(k.object, node)) return true;
    if (k.Is(k.identifier, node)) {
      std::string_view text = TextView(node, source);
      if (text.size() >= 2 && tsConstantStyle(text)) return true;
      return locals != nullptr && locals->find(text) != locals->end();
    }
    if (k.Is(k.iterable_wrapper, node)) {
      node = tsFirstNamedChild(node);
      continue;
    }
    if (k.Is(k.call_expression, node)) {
      TSNode args = k.Field(node, k.f_arguments);
      if (!inNameTable(kIterableWrappers, TextView(k.Field(node, k.f_function), source))) return false;
      node = tsutil::FirstArgument(args);
      if (ts_node_is_null(node)) return false;
      continue;
    }
    if (k.Is(k.member_expression, node)) {
      std::string_view prop = TextView(k.Field(node, k.f_property), source);
      return prop.size() >= 2 && tsConstantStyle(prop);
    }
    return false;
  }
}

// Returns nullopt when no const local holds a literal, but an empty set when there were some and
// all were dropped. Names are pooled over the whole body, nested functions included, without
// regard to scope.
std::optional<NameSet> tsConstLiteralLocals(const tsutil::KindTable&, TSNode body, std::string_view source) {
  if (ts_node_is_null(body)) return std::nullopt;
  std::string_view text = TextView(body, source);
  // Without the keyword there is no const declaration to look for.
  if (text.find("const") == std::string_view::npos) return std::nullopt;
  const tsBodyKinds& k = tsBodyKinds::Of(body);
  NameSet names;
  // Every declaration that begins with "const" has the keyword at its start,
  // and it is the smallest named node around those five bytes; so looking
  // up each occurrence of the word finds them all without visiting the
  // whole subtree.
  const uint32_t base = ts_node_start_byte(body);
  // Moving on by five bytes loses nothing, because the word cannot overlap itself.
  for (size_t at = text.find("const"); at != std::string_view::npos; at = text.find("const", at + 5)) {
    const uint32_t pos = base + static_cast<uint32_t>(at);
    TSNode node = ts_node_named_descendant_for_byte_range(body, pos, pos + 5);
    // Filters out other uses of the letters, such as an identifier "constant" or the word within a
    // string, whose smallest node is no declaration.
    if (!k.Is(k.lexical_declaration, node) || ts_node_start_byte(node) != pos) continue;
    tsForEachChild(node, [&](TSNode child) {
      if (!k.Is(k.variable_declarator, child)) return;
      TSNode name = k.Field(child, k.f_name);
      TSNode value = k.Field(child, k.f_value);
      // Destructured names are passed over, since the literal is then not what each name holds.
      if (k.Is(k.identifier, name) && (k.Is(k.array, value) || k.IsNamed(k.object, value))) {
        names.emplace(TextView(name, source));
      }
    });
  }
  if (names.empty()) return std::nullopt;

  // A plain text search over the body, comments and strings included.
  std::string probe;
  for (auto it = names.begin(); it != names.end();) {
    bool mutated = false;
    probe.assign(*it).push_back('[');
    // Any "name[" drops the name, including a plain read such as "steps[0]". A longer name that
    // ends in the same letters also matches. Either way the only effect is that loops over the
    // name no longer count as constant.
    if (text.find(probe) != std::string_view::npos) mutated = true;
    for (size_t i = 0; i < kMutationMarkers.size() && !mutated; ++i) {
      probe.assign(*it).append(kMutationMarkers[i]);
      if (text.find(probe) != std::string_view::npos) mutated = true;
    }
    // Erasing invalidates the current iterator, so the loop goes on from the one erase returns.
    it = mutated ? names.erase(it) : std::next(it);
  }
  return names;
}

// While and do loops always give false here; tsLoopInfinite handles them. The locals matter only
// for loops over an iterable.
bool tsLoopConstant(const tsutil::KindTable& kinds, TSNode loop, std::string_view source, const NameSet* locals) {
  if (ts_node_is_null(loop)) return false;
  const tsBodyKinds& k = tsBodyKinds::Of(loop);
  if (k.Is(k.for_statement, loop)) return tsForConstBounded(kinds, loop, source);
  if (k.Is(k.for_in_statement, loop)) return tsConstantIterable(kinds, k.Field(loop, k.f_right), source, locals);
  return false;
}

bool tsIsTrueCondition(const tsutil::KindTable&, TSNode condition, std::string_view source) {
  if (ts_node_is_null(condition)) return false;
  const tsBodyKinds& k = tsBodyKinds::Of(condition);
  TSNode node = condition;
  // Removes one pair of parentheses, the one that belongs to the loop's own syntax. "while
  // ((true))" still has a pair left and is not recognised.
  if (k.Is(k.parenthesized_expression, node) && ts_node_named_child_count(node) > 0) node = tsFirstNamedChild(node);
  if (k.Is(k.true_kind, node)) return true;
  return k.IsNamed(k.number, node) && TextView(node, source) != "0";
}

// Judges the condition alone, so a loop left by "break" still counts. "for (;;)" is not covered,
// as only while and do loops are looked at.
bool tsLoopInfinite(const tsutil::KindTable& kinds, TSNode loop, std::string_view source) {
  if (ts_node_is_null(loop)) return false;
  const tsBodyKinds& k = tsBodyKinds::Of(loop);
  if (!k.Is(k.while_statement, loop) && !k.Is(k.do_statement, loop)) return false;
  TSNode cond = k.Field(loop, k.f_condition);
  return !ts_node_is_null(cond) && tsIsTrueCondition(kinds, cond, source);
}

// True for endless conditions as well, so callers must not read it as proof that the loop ends.
bool tsLoopBounded(const tsutil::KindTable& kinds, TSNode loop, std::string_view source, const NameSet* locals) {
  return tsLoopConstant(kinds, loop, source, locals) || tsLoopInfinite(kinds, loop, source);
}

// Looks only at the receiver and does not check which method is called; tsIteratorCallback answers
// that.
bool tsIteratorReceiverBounded(const tsutil::KindTable& kinds, TSNode call, std::string_view source,
                               const NameSet* locals) {
  if (ts_node_is_null(call)) return false;
  const tsBodyKinds& k = tsBodyKinds::Of(call);
  TSNode fn = k.Field(call, k.f_function);
  if (!k.Is(k.member_expression, fn)) return false;
  return tsConstantIterable(kinds, k.Field(fn, k.f_object), source, locals);
}

}  // namespace tarvo::tsextractor
