// Loop classes from syntax alone, element reach through the loop scopes the
// body walk keeps, the names a loop or lambda binds, and the reactive
// contexts in which some collection operations are stream operators.
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/utf8.h"
#include "internal/extractors/kotlinextractor/walker.h"

namespace tarvo::kotlinextractor {

namespace {

// One amortizing scope that binds the name is enough, at whatever depth it sits. A name bound only
// by scopes with the flag unset does not count.
bool loopsInScopes(std::string_view name, const std::vector<kotlinLoopScope>& scopes) {
  for (const kotlinLoopScope& s : scopes) {
    if (s.amortizes && s.has(name)) return true;
  }
  return false;
}

// Counts only what stands in the parentheses. A lambda written after them is not a value argument,
// so `items.map { it.id }` counts 0 and `items.take(5)` counts 1.
int loopsValueArgCount(TSNode call) {
  const kotlinKindSets& k = kotlinK();
  int n = 0;
  for (const TSNode a : kotlinChildren(findChildByKind(call, k.value_arguments))) {
    if (k.value_argument.Has(a)) ++n;
  }
  return n;
}

}  // namespace

const std::unordered_set<std::string_view>& kotlinCollectionBuilders() {
  static const std::unordered_set<std::string_view> names = {
      "listOf",     "listOfNotNull", "mutableListOf", "arrayListOf",  "setOf",         "mutableSetOf",
      "sortedSetOf", "hashSetOf",    "mapOf",         "mutableMapOf", "hashMapOf",     "linkedMapOf",
      "arrayOf",    "sequenceOf",    "intArrayOf",    "longArrayOf",  "shortArrayOf",  "byteArrayOf",
      "floatArrayOf", "doubleArrayOf", "booleanArrayOf", "charArrayOf", "emptyList",   "emptySet",
      "emptyMap",
  };
  return names;
}

// What matters to the constant-bound test is size rather than order: none of these yields more
// elements than its receiver, so a bound on the receiver still holds after them.
const std::unordered_set<std::string_view>& kotlinOrderPreservingViews() {
  static const std::unordered_set<std::string_view> names = {
      "sorted", "sortedDescending", "reversed", "asReversed", "toList",   "toSet",     "toTypedArray",
      "asSequence", "asIterable",   "distinct", "shuffled",   "filterNotNull", "withIndex",
  };
  return names;
}

// Only the first argument of these calls is followed, so the default passed to getOrDefault has no
// say in the answer.
const std::unordered_set<std::string_view>& kotlinElementLookups() {
  static const std::unordered_set<std::string_view> names = {"get", "getValue", "getOrDefault", "getOrElse"};
  return names;
}

// Calls that keep element reach even with an argument in parentheses, such as
// `order.lines.sortedWith(byDate)`. Other calls lose it as soon as they take one.
const std::unordered_set<std::string_view>& kotlinElementOrderings() {
  static const std::unordered_set<std::string_view> names = {"sortedWith", "sortedBy", "filterIsInstance"};
  return names;
}

// The closing "<" or space ends the type name, so "Single<User>" matches and "SingleSource<User>"
// does not. detectReactiveContext strips that ending to accept the bare name as well.
const std::vector<std::string_view>& kotlinReactivePrefixes() {
  static const std::vector<std::string_view> prefixes = {"Single<", "Observable<", "Maybe<",  "Flowable<",
                                                         "Completable", "Flow<",   "Single ", "Completable "};
  return prefixes;
}

// Searched as raw substrings. The leading dot and open parenthesis on names like collect keep
// longer identifiers that merely contain the word from matching.
const std::vector<std::string_view>& kotlinReactiveBodyMarkers() {
  static const std::vector<std::string_view> markers = {
      "subscribeOn",   "observeOn",      "applySchedulers", "andThen",         "blockingGet",
      "flatMapCompletable", "flatMapSingle", "flatMapObservable", "flatMapMaybe", "doOnSuccess",
      "doAfterSuccess", "doOnNext",      "doOnError",       "doOnComplete",    ".subscribe(",
      "toSingle",      "toObservable",   "toFlowable",      "toMaybe",         "flowOn",
      ".collect(",     ".collectLatest(", "stateIn",        "shareIn",         "launchIn",
      "asFlow",
  };
  return markers;
}

// Copies the name, so the scope does not depend on the source text staying alive. Empty and
// repeated names are dropped, which keeps each name in vars once, in binding order.
void kotlinLoopScope::add(std::string_view name) {
  if (name.empty() || has(name)) return;
  vars.emplace_back(name);
}

bool kotlinLoopScope::has(std::string_view name) const {
  for (const std::string& v : vars) {
    if (v == name) return true;
  }
  return false;
}

// Scaling is the default, given whenever a bound cannot be read from the syntax. `for (i in 0
// until 10)` is constant, `for (u in users)` scales and `while (true)` repeats.
kotlinLoopClass kotlinSyntacticLoopClass(TSNode loop, std::string_view src) {
  const kotlinKindSets& k = kotlinK();
  if (k.for_statement.Has(loop)) {
    return kotlinConstantIterable(kotlinForCollection(loop), src) ? kotlinLoopClass::loopConstant
                                                                  : kotlinLoopClass::loopScales;
  }
  if (k.while_statement.Has(loop)) {
    return kotlinIsTrueCondition(firstNamedChild(loop), src) ? kotlinLoopClass::loopRepeats
                                                             : kotlinLoopClass::loopScales;
  }
  if (k.do_while_statement.Has(loop)) {
    // The body comes first in a do-while, so the condition is the last named child, not the first.
    return kotlinIsTrueCondition(lastNamedChild(loop), src) ? kotlinLoopClass::loopRepeats
                                                            : kotlinLoopClass::loopScales;
  }
  return kotlinLoopClass::loopScales;
}

// Takes the first named child that is not the loop variable. Meeting the body block first means
// there is no iterable, and the null node returned then counts as not constant.
TSNode kotlinForCollection(TSNode forStatement) {
  const kotlinKindSets& k = kotlinK();
  for (const TSNode c : kotlinNamedChildren(forStatement)) {
    if (k.variable_declaration.Has(c) || k.multi_variable_declaration.Has(c)) continue;
    if (k.block.Has(c)) return TSNode{};
    return c;
  }
  return TSNode{};
}

bool kotlinIsTrueCondition(TSNode node, std::string_view src) {
  const kotlinKindSets& k = kotlinK();
  if (k.parenthesized_expression.Has(node) && ts_node_named_child_count(node) > 0) node = firstNamedChild(node);
  return !ts_node_is_null(node) && kotlinText(node, src) == "true";
}

bool kotlinIsIntLiteral(TSNode node) { return kotlinK().number_literal.Has(node); }

bool kotlinAllIntLiterals(TSNode node) {
  // A node without operands must fail here, or the loop below would pass it without testing
  // anything.
  const std::vector<TSNode> children = kotlinNamedChildren(node);
  if (children.empty()) return false;
  for (const TSNode c : children) {
    if (!kotlinIsIntLiteral(c)) return false;
  }
  return true;
}

// Follows `0 until 100 step 5` from the outside in: the step 5 is a literal, so the left operand
// `0 until 100` is tested next, and its two literals make it constant. With `0 until n` the answer
// is false.
bool kotlinConstantIterable(TSNode node, std::string_view src) {
  const kotlinKindSets& k = kotlinK();
  // `step` chains nest on the left operand: follow them.
  for (;;) {
    if (ts_node_is_null(node)) return false;
    if (k.infix_expression.Has(node)) {
      const std::vector<TSNode> parts = kotlinNamedChildren(node);
      if (parts.size() != 3) return false;
      const std::string_view fn = kotlinText(parts[1], src);
      if (fn == "until" || fn == "downTo") return kotlinIsIntLiteral(parts[0]) && kotlinIsIntLiteral(parts[2]);
      if (fn != "step" || !kotlinIsIntLiteral(parts[2])) return false;
      node = parts[0];
      continue;
    }
    if (k.range_expression.Has(node)) return kotlinAllIntLiterals(node);
    return kotlinConstantBoundReceiver(node, src);
  }
}

// In `RETRY_DELAYS.reversed()` the call leads to its callee, reversed is a view, and the
// receiver's constant-style name gives true. `users.filter { it.active }` stops at filter, which
// is neither a view nor such a name, and gives false.
bool kotlinConstantBoundReceiver(TSNode node, std::string_view src) {
  const kotlinKindSets& k = kotlinK();
  // Views that keep the order of what they view pass the question on to
  // their receiver: follow the chain.
  for (;;) {
    if (ts_node_is_null(node)) return false;
    // The naming convention alone decides; no declaration is looked up.
    if (k.identifier.Has(node)) return base::is_screaming_snake(kotlinText(node, src));
    if (k.call_expression.Has(node)) {
      const TSNode callee = firstNamedChild(node);
      if (k.navigation_expression.Has(callee)) {
        node = callee;
        continue;
      }
      return kotlinCollectionLiteralCall(node, callee, src);
    }
    if (k.navigation_expression.Has(node)) {
      const std::string_view member = kotlinText(lastNamedChild(node), src);
      if (kotlinOrderPreservingViews().count(member) == 0) return base::is_screaming_snake(member);
      node = firstNamedChild(node);
      continue;
    }
    return false;
  }
}

bool kotlinCollectionLiteralCall(TSNode call, TSNode callee, std::string_view src) {
  const kotlinKindSets& k = kotlinK();
  if (kotlinCollectionBuilders().count(kotlinText(callee, src)) == 0) return false;
  for (const TSNode a : kotlinChildren(findChildByKind(call, k.value_arguments))) {
    // A spread such as `listOf(*items)` hides how many elements there are, so the argument count
    // no longer bounds the size.
    if (k.value_argument.Has(a) && kotlinText(a, src).starts_with("*")) return false;
  }
  return true;
}

// Tells whether the expression is derived from a name bound by an amortizing scope. With order
// bound, `order.lines()` and `byId[order]` are reached, as is `byId.get(order.id)` through its
// argument, while `repo.find(order)` is not.
bool kotlinReachedThroughElement(TSNode node, std::string_view src, const std::vector<kotlinLoopScope>& scopes) {
  if (ts_node_is_null(node) || scopes.empty()) return false;
  const kotlinKindSets& k = kotlinK();
  const kotlinFieldIds& F = kotlinF();
  // The rules follow receivers, operands and lookup arguments down one
  // chain; the tests of the calls and index expressions passed on the way
  // wait on a stack and apply, innermost first, once the chain's answer is
  // known.
  std::vector<TSNode> pending;
  TSNode n = node;
  for (;;) {
    bool reached = false;
    while (!ts_node_is_null(n)) {
      if (k.identifier.Has(n)) {
        reached = loopsInScopes(kotlinText(n, src), scopes);
        break;
      }
      if (k.navigation_expression.Has(n) || k.parenthesized_expression.Has(n)) {
        n = firstNamedChild(n);
      } else if (k.unary_expression.Has(n)) {
        const TSNode arg = kotlinField(n, F.argument);
        n = ts_node_is_null(arg) ? firstNamedChild(n) : arg;
      } else if (k.index_expression.Has(n)) {
        pending.push_back(n);
        n = firstNamedChild(n);
      } else if (k.binary_expression.Has(n)) {
        bool elvis = false;
        for (const TSNode c : kotlinChildren(n)) {
          if (!ts_node_is_named(c) && kindOf(c) == "?:") elvis = true;
        }
        // Only an elvis passes its left operand on. Another operator makes a new value, so the
        // chain ends unreached.
        if (!elvis) break;
        n = kotlinField(n, F.left);
      } else if (k.call_expression.Has(n) && k.navigation_expression.Has(firstNamedChild(n))) {
        pending.push_back(n);
        n = firstNamedChild(firstNamedChild(n));
      } else {
        break;
      }
    }
    // A null n after the loop below means that no lookup opened a new chain, so the answer is
    // final.
    n = TSNode{};
    while (!pending.empty()) {
      const TSNode p = pending.back();
      pending.pop_back();
      if (k.index_expression.Has(p)) {
        // An index rescues an unreached receiver only as a single bare name: `prices[item]`
        // counts, `prices[item.id]` does not. A receiver already reached stays reached when
        // indexed.
        if (!reached && ts_node_named_child_count(p) == 2) {
          const TSNode index = ts_node_named_child(p, 1);
          reached = k.identifier.Has(index) && loopsInScopes(kotlinText(index, src), scopes);
        }
        continue;
      }
      const std::string_view method = kotlinText(lastNamedChild(firstNamedChild(p)), src);
      if (reached) {
        // `order.lines()` stays reached, while `order.lines.take(5)` loses it through its
        // argument.
        reached = loopsValueArgCount(p) == 0 || kotlinElementOrderings().count(method) > 0;
        continue;
      }
      if (kotlinElementLookups().count(method) == 0) continue;
      // A lookup keyed by an element: the answer is its first argument's.
      const TSNode args = findChildByKind(p, k.value_arguments);
      const TSNode first = findChildByKind(args, k.value_argument);
      if (ts_node_is_null(first)) continue;
      // The value is the argument's last named child, also when the argument is written with its
      // name. Calls outside the lookup stay on the stack and are tested against the new chain: in
      // `byId.get(order.id).lines()`, lines is judged after order is found.
      n = lastNamedChild(first);
      break;
    }
    if (ts_node_is_null(n)) return reached;
  }
}

// Walks nested destructuring with an explicit stack. Children are pushed in reverse so that names
// bind in source order, and `_` binds nothing: `(a, _), b` gives a, then b.
void kotlinBindDeclared(TSNode node, std::string_view src, kotlinLoopScope& scope) {
  const kotlinKindSets& k = kotlinK();
  std::vector<TSNode> stack{node};
  while (!stack.empty()) {
    const TSNode n = stack.back();
    stack.pop_back();
    if (k.variable_declaration.Has(n)) {
      const std::string_view name = kotlinText(firstIdentifierChild(n), src);
      if (!name.empty() && name != "_") scope.add(name);
    } else if (k.multi_variable_declaration.Has(n) || k.lambda_parameters.Has(n)) {
      const std::vector<TSNode> children = kotlinNamedChildren(n);
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
  }
}

kotlinLoopScope kotlinForScope(TSNode forStatement, std::string_view src, bool amortizes) {
  const kotlinKindSets& k = kotlinK();
  kotlinLoopScope scope;
  scope.amortizes = amortizes;
  for (const TSNode c : kotlinNamedChildren(forStatement)) {
    if (k.variable_declaration.Has(c) || k.multi_variable_declaration.Has(c)) kotlinBindDeclared(c, src, scope);
  }
  return scope;
}

kotlinLoopScope kotlinLambdaScope(TSNode lambda, std::string_view src, bool amortizes) {
  kotlinLoopScope scope;
  scope.amortizes = amortizes;
  const TSNode params = findChildByKind(lambda, kotlinK().lambda_parameters);
  if (ts_node_is_null(params)) {
    // Kotlin names a lambda's single parameter `it` when no parameter list is written.
    scope.add("it");
  } else {
    kotlinBindDeclared(params, src, scope);
  }
  return scope;
}

// The type is the first named child after the parameter list that is not skipped. Waiting for that
// list matters for extensions: `fun String.load(id: Int): Flow<User>` must give "Flow<User>", not
// the receiver String. Without a declared type the result is empty.
std::string kotlinReturnType(TSNode function, std::string_view src) {
  const kotlinKindSets& k = kotlinK();
  bool afterParams = false;
  for (const TSNode c : kotlinChildren(function)) {
    if (k.modifiers.Has(c) || k.function_body.Has(c) || k.type_parameters.Has(c) || k.type_constraints.Has(c)) {
      continue;
    }
    if (k.function_value_parameters.Has(c)) {
      afterParams = true;
      continue;
    }
    if (afterParams && ts_node_is_named(c)) return std::string(kotlinText(c, src));
  }
  return "";
}

// An empty return type matches no prefix, so the body markers alone decide for functions that
// declare none.
bool detectReactiveContext(std::string_view returnType, std::string_view body) {
  for (const std::string_view prefix : kotlinReactivePrefixes()) {
    if (returnType.starts_with(prefix)) return true;
    std::string_view bare = prefix;
    while (!bare.empty() && (bare.back() == '<' || bare.back() == ' ')) bare.remove_suffix(1);
    if (returnType == bare) return true;
  }
  for (const std::string_view marker : kotlinReactiveBodyMarkers()) {
    if (body.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace tarvo::kotlinextractor
