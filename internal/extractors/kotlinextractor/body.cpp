// The body walk: calls and instantiations on the current owner, and inside
// functions decisions, loops and collection-operation lambdas with the
// calls they hold, self-recursion and the typed calls resolved later.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/value.h"
#include "internal/extractors/kotlinextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::kotlinextractor {

// visitCall treats a call to one of these with a trailing lambda as a loop. The match is on the
// simple name alone; the type of the receiver is not asked.
const std::unordered_set<std::string_view>& kotlinCollectionOps() {
  static const std::unordered_set<std::string_view> names = {
      "map",         "mapNotNull",  "mapIndexed", "flatMap",     "forEach",    "forEachIndexed",
      "onEach",      "filter",      "filterNot",  "filterIndexed", "fold",     "reduce",
      "sumOf",       "count",       "any",        "all",         "none",       "find",
      "first",       "firstOrNull", "last",       "lastOrNull",  "single",     "sortedBy",
      "sortedByDescending", "groupBy", "associate", "associateBy", "associateWith", "partition",
      "maxByOrNull", "minByOrNull", "maxOfOrNull", "minOfOrNull", "takeWhile", "dropWhile",
  };
  return names;
}

// Every name here is also a collection operation. When the walker's reactive flag is set,
// visitCall does not count these as loops, while the others, such as forEach, still count.
const std::unordered_set<std::string_view>& kotlinReactiveOps() {
  static const std::unordered_set<std::string_view> names = {"map",  "mapNotNull", "flatMap", "filter",
                                                            "filterNot", "fold", "reduce",  "onEach"};
  return names;
}

// Consulted only for calls on a receiver other than this or super, to keep them out of the in-loop
// lists. Their calls relations are not affected.
const std::unordered_set<std::string_view>& kotlinTrivialMethods() {
  static const std::unordered_set<std::string_view> names = {
      "toString", "let",     "also",    "apply",    "run",       "with",       "takeIf",   "takeUnless", "size",
      "count",    "isEmpty", "isNotEmpty", "length", "first",    "last",       "keys",     "values",     "trim",
      "trimEnd",  "trimStart", "uppercase", "lowercase", "toInt", "toLong",    "toDouble", "toFloat",    "add",
      "append",   "contains", "plus",    "joinToString", "indexOf", "hashCode", "equals",
  };
  return names;
}

// resolveCall asks this after the class's own methods and the imports, so a method named check in
// the current class still resolves to that method.
const std::unordered_set<std::string_view>& kotlinBuiltinFunctions() {
  static const std::unordered_set<std::string_view> names = {
      "let",         "run",          "with",          "apply",         "also",        "takeIf",
      "takeUnless",  "repeat",       "synchronized",  "lazy",          "lazyOf",      "require",
      "requireNotNull", "check",     "checkNotNull",  "error",         "TODO",        "assert",
      "runCatching", "print",        "println",       "readLine",      "readln",      "readlnOrNull",
      "listOf",      "listOfNotNull", "mutableListOf", "arrayListOf",  "setOf",       "setOfNotNull",
      "mutableSetOf", "hashSetOf",   "linkedSetOf",   "sortedSetOf",   "mapOf",       "mutableMapOf",
      "hashMapOf",   "linkedMapOf",  "sortedMapOf",   "emptyList",     "emptySet",    "emptyMap",
      "emptyArray",  "emptySequence", "arrayOf",      "arrayOfNulls",  "booleanArrayOf", "byteArrayOf",
      "charArrayOf", "doubleArrayOf", "floatArrayOf", "intArrayOf",    "longArrayOf", "shortArrayOf",
      "sequenceOf",  "buildList",    "buildMap",      "buildSet",      "buildString", "maxOf",
      "minOf",
  };
  return names;
}

const std::unordered_set<std::string_view>& kotlinIOAnnotations() {
  static const std::unordered_set<std::string_view> names = {
      "GET", "POST", "PUT", "DELETE", "PATCH", "HEAD", "OPTIONS", "HTTP",
      "Query", "Insert", "Update", "Upsert", "RawQuery", "Delete",
  };
  return names;
}

// The flag tells whether there is a receiver: "load" gives {load, false} and "a.b.load" gives
// {load, true}. Any other callee, such as the call in f()(), gives an empty name, on which
// visitCall gives up.
std::pair<std::string_view, bool> calleeName(TSNode callee, std::string_view src) {
  const kotlinKindSets& k = kotlinK();
  if (k.identifier.Has(callee)) return {kotlinName(callee, src), false};
  if (k.navigation_expression.Has(callee)) return {kotlinName(lastNamedChild(callee), src), true};
  return {{}, false};
}

// Compares the whole receiver text, so this.load() qualifies but this.repo.load() does not: its
// receiver is "this.repo".
bool navReceiverIsThis(TSNode callee, std::string_view src) {
  return kotlinK().navigation_expression.Has(callee) && kotlinText(firstNamedChild(callee), src) == "this";
}

bool navReceiverIsSuper(TSNode callee, std::string_view src) {
  return kotlinK().navigation_expression.Has(callee) && kotlinText(firstNamedChild(callee), src) == "super";
}

// Counts the arguments between the parentheses only. A trailing lambda is a separate node, so f(1,
// 2) { } has 2.
int kotlinCallArgCount(TSNode call) {
  const kotlinKindSets& k = kotlinK();
  int n = 0;
  for (const TSNode a : kotlinChildren(findChildByKind(call, k.value_arguments))) {
    if (k.value_argument.Has(a)) ++n;
  }
  return n;
}

// Tells a call to another overload from recursion: inside a function whose only parameter is name,
// load(id = 1) names a foreign parameter and gives true.
bool kotlinCallNamesForeignParam(TSNode call, const HashSet& paramNames, std::string_view src) {
  const kotlinKindSets& k = kotlinK();
  for (const TSNode a : kotlinChildren(findChildByKind(call, k.value_arguments))) {
    if (!k.value_argument.Has(a)) continue;
    const std::vector<TSNode> parts = kotlinChildren(a);
    // Looks for an identifier directly followed by the "=" token. Writing the bound as i + 1 keeps
    // an empty list from wrapping around, which size() - 1 would do.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      if (!k.identifier.Has(parts[i]) || ts_node_is_named(parts[i + 1]) || kindOf(parts[i + 1]) != "=") continue;
      if (paramNames.count(kotlinText(parts[i], src)) == 0) return true;
      // An argument has one label, so once it is known the rest of the argument is not searched.
      break;
    }
  }
  return false;
}

// Parameters with default values are counted like the others.
int kotlinParamCount(TSNode function) {
  const kotlinKindSets& k = kotlinK();
  int n = 0;
  for (const TSNode p : kotlinChildren(findChildByKind(function, k.function_value_parameters))) {
    if (k.parameter.Has(p)) ++n;
  }
  return n;
}

HashSet kotlinParamNames(TSNode function, std::string_view src) {
  const kotlinKindSets& k = kotlinK();
  HashSet names;
  for (const TSNode p : kotlinChildren(findChildByKind(function, k.function_value_parameters))) {
    if (k.parameter.Has(p)) names.emplace(kotlinText(firstIdentifierChild(p), src));
  }
  return names;
}

// Looks at the operator of this node only. In a && b || c the outer and the inner expression are
// separate nodes, each visited and counted once.
bool kotlinBooleanOp(TSNode node) {
  for (const TSNode c : kotlinChildren(node)) {
    if (ts_node_is_named(c)) continue;
    const std::string_view kind = kindOf(c);
    if (kind == "&&" || kind == "||" || kind == "?:") return true;
  }
  return false;
}

void astWalker::walkChild(TSNode node) {
  // The visit is put on the step stack instead of recursing, so deep nesting does not use up the
  // call stack. Code after this call still runs before the node is visited.
  if (!ts_node_is_null(node)) push(kotlinStep::child, node);
}

void astWalker::walkForCalls(TSNode node) {
  if (!ts_node_is_null(node)) push(kotlinStep::calls, node);
}

// Declarations go to their handlers and everything else is searched for calls.
void astWalker::visitChild(TSNode node) {
  const kotlinKindSets& k = kotlinK();
  const TSSymbol sym = ts_node_symbol(node);
  if (k.class_declaration.Has(sym)) {
    handleClassDeclaration(node);
  } else if (k.object_declaration.Has(sym)) {
    handleObjectDeclaration(node);
  } else if (k.function_declaration.Has(sym)) {
    handleFunctionDeclaration(node);
  } else {
    visitCalls(node);
  }
}

void astWalker::visitCalls(TSNode node) {
  if (ts_node_is_null(node)) return;
  const kotlinKindSets& k = kotlinK();
  const kotlinTexts& T = kotlinT();
  // Every rule below asks for the node's kind: it is read once.
  const TSSymbol sym = ts_node_symbol(node);

  if (k.property_declaration.Has(sym)) {
    if (locals) bindProperty(*locals, node);
    // More than one named child means there is something besides the declared name, normally the
    // initial value. If that value is reached through an element of an enclosing loop, the
    // declared names join the innermost scope, so a later loop over them is recognised too.
    if (!loopScopes.empty() && ts_node_named_child_count(node) > 1 &&
        kotlinReachedThroughElement(lastNamedChild(node), src, loopScopes)) {
      for (const TSNode c : kotlinNamedChildren(node)) kotlinBindDeclared(c, src, loopScopes.back());
    }
  }

  if (metrics) {
    // A lambda may run later or elsewhere: its calls count as outside every
    // loop around it.
    if (k.lambda_literal.Has(sym)) {
      // The frame keeps the counters and scopes of the surrounding code until endPlainLambda. The
      // scopes are moved out, and the clear gives the moved-from vector a known empty state.
      lambdaFrames.push_back(lambdaFrame{loopNesting, scalingNesting, repeatNesting, std::move(loopScopes)});
      loopScopes.clear();
      loopNesting = scalingNesting = repeatNesting = 0;
      // Pushed before the children so that it runs after them.
      push(kotlinStep::endPlainLambda);
      pushChildren(kotlinStep::calls, node, true);
      return;
    }
    // Each when entry, catch block, if and short-circuit operator adds one. A when with three
    // entries alone brings the complexity to 4, as writeMetrics adds the base of 1.
    if (k.when_entry.Has(sym) || k.catch_block.Has(sym) || k.if_expression.Has(sym) ||
        (k.binary_expression.Has(sym) && kotlinBooleanOp(node))) {
      ++metrics->decisions;
    }
  }

  if (k.loop.Has(sym)) {
    walkLoop(node);
    return;
  }
  // True means visitCall has pushed the children itself. Going on would visit them twice.
  if (k.call_expression.Has(sym) && visitCall(node)) return;
  // This also covers calls on a receiver: visitCall adds no relation for repo.find(id), but the
  // walk then reaches the callee repo.find and adds the one to find here.
  if (k.navigation_expression.Has(sym) || k.callable_reference.Has(sym)) {
    addRelation(T.calls, name(lastNamedChild(node)));
  }
  pushChildren(kotlinStep::child, node, true);
}

// Classifies the loop, records its metrics, then schedules its parts as steps instead of walking
// them directly.
void astWalker::walkLoop(TSNode loop) {
  const kotlinKindSets& k = kotlinK();
  kotlinLoopClass cls = kotlinSyntacticLoopClass(loop, src);
  const bool isFor = k.for_statement.Has(loop);
  const TSNode iterated = isFor ? kotlinForCollection(loop) : TSNode{};
  // Only a loop still classed as scaling is changed, so one already found to be bounded keeps its
  // class. The check needs the scopes of the enclosing loops, hence it comes before this loop adds
  // its own.
  if (isFor && scales(cls) && kotlinReachedThroughElement(iterated, src, loopScopes)) {
    cls = kotlinLoopClass::loopRepeats;
  }
  kotlinLoopScope scope;
  if (isFor) {
    scope = kotlinForScope(loop, src, repeats(cls));
  } else {
    scope.amortizes = repeats(cls);
  }
  if (metrics) {
    ++metrics->loopCount;
    ++metrics->decisions;
    // The nesting counter rises only when the enterLoop step runs, so this loop is added by hand:
    // the outermost one gives 0 + 1.
    metrics->loopDepth = std::max(metrics->loopDepth, loopNesting + 1);
    if (scales(cls)) metrics->scalingLoopDepth = std::max(metrics->scalingLoopDepth, scalingNesting + 1);
  }
  // Run order: the iterated expression outside the loop, then the loop's
  // scope and counters, the rest of the loop, and their undoing.
  push(kotlinStep::endLoop, {}, {}, cls);
  const std::vector<TSNode> children = kotlinNamedChildren(loop);
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (!sameRange(*it, iterated)) walkChild(*it);
  }
  // The scope waits here until its enterLoop step. Placed in loopScopes now, it would already be
  // active while the iterated expression is walked, which belongs outside the loop.
  pendingScopes.push_back(std::move(scope));
  push(kotlinStep::enterLoop, {}, {}, cls);
  if (!ts_node_is_null(iterated)) walkChild(iterated);
}

// Handles what the call itself means, then returns false if the caller should walk the children as
// usual, or true if they are already pushed.
bool astWalker::visitCall(TSNode call) {
  const kotlinKindSets& k = kotlinK();
  const kotlinTexts& T = kotlinT();
  // The grammar reads f(args) { ... } as a call with the lambda whose callee
  // is the call with the arguments: the two are one call, whose arguments
  // are the inner one's and whose trailing lambda is the outer one's.
  TSNode callee = firstNamedChild(call);
  TSNode argumentsCall = call;
  TSNode adopted{};
  // Merges only when the outer call has a trailing lambda and the inner one has none. In f { } { }
  // the inner call already has its own, so the two stay separate.
  if (k.call_expression.Has(callee) && !ts_node_is_null(findChildByKind(call, k.annotated_lambda)) &&
      ts_node_is_null(findChildByKind(callee, k.annotated_lambda))) {
    adopted = callee;
    argumentsCall = callee;
    callee = firstNamedChild(callee);
  }
  const int argCount = kotlinCallArgCount(argumentsCall);
  // The value -1 can never equal a parameter count, so a call naming a foreign parameter is not
  // taken for recursion, even when the number of arguments agrees.
  const int arity = kotlinCallNamesForeignParam(argumentsCall, paramNames, src) ? -1 : argCount;
  const auto [name, qualified] = calleeName(callee, src);
  if (name.empty()) return false;
  const TSNode receiver = qualified ? firstNamedChild(callee) : TSNode{};
  const bool capitalized = isCapitalized(name);
  // The written form holds the whole receiver, so each call of a long chain
  // would copy the calls before it: it is built only for a call that keeps
  // it.
  const auto written = [&] { return std::string(tsutil::WithoutBackticks(text(receiver))) + "." + std::string(name); };

  // Typed calls are collected with or without a loop. A receiver whose type is not known is left
  // out, since there would be nothing to resolve later.
  if (qualified && !capitalized && !ts_node_is_null(receiver) && metrics) {
    std::string typ = receiverType(receiver);
    if (!typ.empty()) metrics->typedCalls.push_back(typedCall{written(), std::move(typ), std::string(name)});
  }

  // Relations need a declaration to hang on, so without an owner only the loop and child handling
  // below applies.
  if (!owners.empty()) {
    if (capitalized) {
      addRelation(T.instantiates, name);
    } else if (!qualified) {
      // `getTopics(id)` where getTopics is a value of a known type (an
      // injected use case) calls that type's operator invoke, found once
      // every file is read; a method of the class of that name still wins.
      std::string holder = methodSets.empty() || methodSets.back().count(name) == 0 ? boundType(name) : "";
      if (!holder.empty()) {
        if (metrics) metrics->typedCalls.push_back(typedCall{std::string(name), std::move(holder), "invoke"});
        // The target is not known yet, so the loop lists keep the bare name as it is written.
        recordInLoopCall(name);
      } else if (const std::string target = resolveCall(name); !target.empty()) {
        addRelation(T.calls, target);
        recordCallMetrics(target, arity);
      }
    } else if (navReceiverIsThis(callee, src)) {
      // Only methods known for the current class get the class-qualified target. For others on
      // this, nothing is recorded in this branch.
      if (!methodSets.empty() && methodSets.back().count(name) > 0) {
        const std::string target = dir + "." + kotlinJoinDots(classStack) + "." + std::string(name);
        addRelation(T.calls, target);
        recordCallMetrics(target, arity);
      }
    } else if (!navReceiverIsSuper(callee, src)) {
      // A call such as repo.find(id) is kept as "repo.find" for the loop lists. Recursion is not
      // considered, since the receiver is another object.
      if (loopNesting > 0 && kotlinTrivialMethods().count(name) == 0) {
        recordInLoopCall(text(receiver).empty() ? std::string(name) : written());
      }
    } else if (metrics && name == selfSimple) {
      metrics->sawSuperSelf = true;
    }
  }

  TSNode lambda{};
  kotlinLoopClass cls = kotlinLoopClass::loopScales;
  // Only a trailing lambda makes a loop here: list.map { } counts, list.map(::f) does not.
  if (metrics && kotlinCollectionOps().count(name) > 0 && !(reactive && kotlinReactiveOps().count(name) > 0)) {
    lambda = findChildByKind(call, k.annotated_lambda);
  }
  if (!ts_node_is_null(lambda)) {
    // A receiver with a constant bound is tested first, so it stays constant even when it is also
    // reached through an element.
    if (qualified && kotlinConstantBoundReceiver(receiver, src)) {
      cls = kotlinLoopClass::loopConstant;
    } else if (qualified && kotlinReachedThroughElement(receiver, src, loopScopes)) {
      cls = kotlinLoopClass::loopRepeats;
    }
    ++metrics->loopCount;
    ++metrics->decisions;
    metrics->loopDepth = std::max(metrics->loopDepth, loopNesting + 1);
    if (scales(cls)) metrics->scalingLoopDepth = std::max(metrics->scalingLoopDepth, scalingNesting + 1);
  } else if (ts_node_is_null(adopted)) {
    return false;
  }
  // The children, the adopted call's own instead of it (it is this call),
  // and a collection lambda as the loop's body.
  const std::vector<TSNode> children = kotlinNamedChildren(call);
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (!ts_node_is_null(lambda) && byteContains(*it, lambda)) {
      push(kotlinStep::lambdaSubtree, *it, lambda, cls);
    } else if (sameRange(*it, adopted)) {
      pushChildren(kotlinStep::child, adopted, true);
    } else {
      walkChild(*it);
    }
  }
  return true;
}

// Walks down from the child that holds the lambda to the lambda itself. Siblings on the way are
// visited outside the loop, and only the lambda's body is inside.
void astWalker::visitLambdaSubtree(TSNode node, TSNode lambda, kotlinLoopClass cls) {
  if (sameRange(node, lambda)) {
    TSNode body = findChildByKind(node, kotlinK().lambda_literal);
    if (ts_node_is_null(body)) body = node;
    // Counters and scope can be raised at once, because this step runs only when the lambda is
    // reached, after the receiver pushed above it.
    enterLoop(cls);
    loopScopes.push_back(kotlinLambdaScope(body, src, repeats(cls)));
    push(kotlinStep::endLoop, {}, {}, cls);
    pushChildren(kotlinStep::child, body, true);
    return;
  }
  const std::vector<TSNode> children = kotlinNamedChildren(node);
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (byteContains(*it, lambda)) {
      push(kotlinStep::lambdaSubtree, *it, lambda, cls);
    } else {
      walkChild(*it);
    }
  }
}

// Pushes no scope: the caller has to add one to loopScopes for each call, because leaveLoop
// removes one.
void astWalker::enterLoop(kotlinLoopClass cls) {
  ++loopNesting;
  if (scales(cls)) ++scalingNesting;
  if (repeats(cls)) ++repeatNesting;
}

// Must get the same class as the matching enterLoop, or the scaling and repeat counters no longer
// return to their earlier values.
void astWalker::leaveLoop(kotlinLoopClass cls) {
  --loopNesting;
  if (scales(cls)) --scalingNesting;
  if (repeats(cls)) --repeatNesting;
  loopScopes.pop_back();
}

// Tries the class's own methods, then imports, then builtins, and last assumes the same directory.
// With dir "d" and classes Outer and Inner, a known method load becomes "d.Outer.Inner.load" and
// an unknown one "d.load". An empty result means a builtin, which the caller skips.
std::string astWalker::resolveCall(std::string_view name) const {
  if (!methodSets.empty() && methodSets.back().count(name) > 0) {
    return dir + "." + kotlinJoinDots(classStack) + "." + std::string(name);
  }
  if (auto it = imports.find(name); it != imports.end()) return it->second;
  if (kotlinBuiltinFunctions().count(name) > 0) return "";
  return dir + "." + std::string(name);
}

void astWalker::recordCallMetrics(std::string_view target, int arity) {
  if (!metrics || target.empty()) return;
  const bool self = target == selfSimple || target == selfName ||
                    (target.starts_with("this.") && target.substr(5) == selfSimple);
  // The name alone is not enough: the number of arguments must match as well, so a call to an
  // overload with more parameters is not recursion. The -1 from visitCall fails here.
  if (self && arity == selfParams) metrics->recursive = true;
  recordInLoopCall(target);
}

void astWalker::recordInLoopCall(std::string_view name) {
  if (!metrics || name.empty() || loopNesting == 0) return;
  kotlinBodyMetrics& m = *metrics;
  // The set decides whether the name is new and the vector keeps the order of first appearance,
  // without duplicates.
  if (m.inLoopSeen.emplace(name).second) m.callsInLoop.emplace_back(name);
  // Calls that are only inside loops of constant bound stop here and stay out of the scaling list.
  if (repeatNesting <= 0) return;
  // Keeps the deepest nesting seen for each name: a call met at depth 1 and later at depth 2 ends
  // with 2, and a later one at depth 1 changes nothing.
  auto it = m.scalingCallDepth.find(name);
  if (it == m.scalingCallDepth.end()) {
    m.scalingCallDepth.emplace(std::string(name), scalingNesting);
  } else if (scalingNesting > it->second) {
    it->second = scalingNesting;
  }
  if (m.inScalingSeen.emplace(name).second) m.callsInScalingLoop.emplace_back(name);
}

void astWalker::writeMetrics(facts::Fact& fn, kotlinBodyMetrics& m) {
  const kotlinTexts& T = kotlinT();
  // Straight code has complexity 1. One if whose condition holds a single && gives 2 decisions and
  // so 3.
  kotlinSetProp(fn, T.cyclomatic, m.decisions + 1);
  // Within a loop the scaling depth is written even when it is 0, which tells a function with only
  // bounded loops from one without loops.
  if (m.loopDepth > 0) {
    kotlinSetProp(fn, T.loopDepth, m.loopDepth);
    kotlinSetProp(fn, T.scalingLoopDepth, m.scalingLoopDepth);
  }
  if (m.loopCount > 0) kotlinSetProp(fn, T.loopCount, m.loopCount);
  if (!m.callsInLoop.empty()) {
    base::ValueList depths;
    depths.reserve(m.callsInScalingLoop.size());
    // Depths are built in the order of callsInScalingLoop, so entry i of one list belongs to entry
    // i of the other. Sorting or filtering just one of them would break the pairing.
    for (const std::string& c : m.callsInScalingLoop) {
      auto it = m.scalingCallDepth.find(c);
      depths.push_back(base::Value(it == m.scalingCallDepth.end() ? 0 : it->second));
    }
    kotlinSetProp(fn, T.callsInLoop, base::StringList(m.callsInLoop.begin(), m.callsInLoop.end()));
    kotlinSetProp(fn, T.callsInScalingLoop,
                  base::StringList(m.callsInScalingLoop.begin(), m.callsInScalingLoop.end()));
    kotlinSetProp(fn, T.callsInScalingLoopDepth, base::Value(std::move(depths)));
  }
  // Decided at the end because the super call may come before or after the recursive one in the
  // body.
  if (m.recursive && !m.sawSuperSelf) kotlinSetProp(fn, T.recursiveSelf, true);
}

}  // namespace tarvo::kotlinextractor
