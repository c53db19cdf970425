// The body walk: calls to the class's own methods, instantiations, client
// calls and, inside methods, decisions, loops and stream pseudo-loops with
// the calls they hold, self-recursion and the typed calls resolved later.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/utf8.h"
#include "internal/base/value.h"
#include "internal/extractors/javaextractor/walker.h"

namespace tarvo::javaextractor {

// Walks Java syntax nodes with a stack of steps: each visit pushes its follow-up steps, and the
// last one pushed runs first, so closing steps are pushed before the children they enclose. Loops
// and stream lambdas raise shared nesting counters and push a scope of names bound to the current
// element. Each call found is turned into a relation of the innermost owner, a typed call or an
// entry in the loop lists, judged by the counters at that moment. Metrics are gathered only while
// a metrics object is set, and writeMetrics finally turns them into properties of the method's
// fact.
const std::unordered_set<std::string_view>& javaStreamOps() {
  static const std::unordered_set<std::string_view> ops = {
      "forEach", "forEachOrdered", "map",     "mapToInt",  "mapToLong", "mapToDouble", "mapToObj",
      "flatMap", "filter",         "reduce",  "collect",   "anyMatch",  "allMatch",    "noneMatch",
      "peek",    "sorted",         "removeIf", "replaceAll", "takeWhile", "dropWhile",
  };
  return ops;
}

// Consulted only for calls on a receiver other than this. An own method with one of these names,
// say add, is still listed when called in a loop.
const std::unordered_set<std::string_view>& javaCommonMethods() {
  static const std::unordered_set<std::string_view> names = {
      "toString", "equals",   "hashCode", "get",     "set",      "add",       "remove",  "put",
      "contains", "size",     "isEmpty",  "length",  "name",     "value",     "builder", "build",
      "stream",   "iterator", "getClass", "valueOf", "format",   "append",    "charAt",  "substring",
      "trim",     "forEach",  "map",      "filter",  "collect",  "of",
  };
  return names;
}

void astWalker::walkForCalls(TSNode node) {
  if (!ts_node_is_null(node)) push(javaStep::calls, node);
}

void astWalker::visitCalls(TSNode node) {
  if (ts_node_is_null(node)) return;
  const javaKindSets& k = javaK();
  const javaFieldIds& F = javaF();
  // Every rule below asks for the node's kind: it is read once.
  const TSSymbol sym = ts_node_symbol(node);
  noteDeclaration(node, sym);

  // An alias joins the innermost scope and vanishes with it. With "Customer c = o.getCustomer()"
  // in a loop over o, a later loop over c.getAddresses() counts as repeating, not scaling.
  if (k.variable_declarator.Has(sym) && !loopScopes.empty()) {
    const TSNode name = javaField(node, F.name);
    if (k.identifier.Has(name) && !text(name).empty() &&
        javaReachedThroughElement(javaField(node, F.value), src, loopScopes)) {
      loopScopes.back().add(text(name));
    }
  }

  // A lambda may run later or elsewhere: its calls count as outside every
  // loop around it.
  if (metrics && k.lambda_expression.Has(sym)) {
    // The closing step is pushed before the children so that it runs after them, when the outer
    // counters and scopes are due back. The clear is needed because a moved-from vector has no
    // guaranteed content.
    lambdaFrames.push_back(lambdaFrame{loopNesting, scalingNesting, repeatNesting, std::move(loopScopes)});
    loopScopes.clear();
    loopNesting = scalingNesting = repeatNesting = 0;
    push(javaStep::endPlainLambda);
    pushChildren(javaStep::calls, node);
    return;
  }

  if (metrics) {
    // A switch counts once per label, default included: three cases and a default give four
    // decisions, while "case 2, 3" is one label.
    if (k.if_statement.Has(sym) || k.catch_clause.Has(sym) || k.switch_label.Has(sym) ||
        k.ternary_expression.Has(sym) || (k.binary_expression.Has(sym) && javaBooleanOp(node))) {
      ++metrics->decisions;
    }
  }

  if (k.loop.Has(sym)) {
    walkLoop(node);
    return;
  }
  if (const std::string_view kind = javaClassLikeKind(sym, false); !kind.empty()) {
    handleClassLike(node, kind);
    return;
  }
  if (k.method_invocation.Has(sym)) {
    // Recorded before any pseudo-loop is opened, so the stream call itself counts at the
    // surrounding depth. A lambda on an Optional receiver falls through to the plain-lambda rule
    // above.
    handleInvocation(node);
    if (metrics) {
      const TSNode lambda = javaStreamLambda(node, src);
      if (!ts_node_is_null(lambda) && !optionalReceiver(node)) {
        walkStreamPseudoLoop(node, lambda);
        return;
      }
    }
  } else if (k.object_creation_expression.Has(sym)) {
    const std::string target = targetForType(javaField(node, F.type));
    if (!target.empty() && !owners.empty()) addRelation(owners.back(), javaT().instantiates, target);
  }
  pushChildren(javaStep::calls, node);
}

void astWalker::walkLoop(TSNode loop) {
  const javaKindSets& k = javaK();
  const javaFieldIds& F = javaF();
  javaLoopClass cls = javaSyntacticLoopClass(loop, src);
  javaLoopScope scope;
  TSNode header{};
  if (k.enhanced_for_statement.Has(loop)) {
    header = javaField(loop, F.value);
    // Only the outer loops' scopes are on the stack here, so the loop's own variable cannot
    // influence its class. For o.getItems() inside a loop over orders, the scaling depth stays 1
    // instead of reaching 2.
    if (scales(cls) && javaReachedThroughElement(header, src, loopScopes)) cls = javaLoopClass::loopRepeats;
    scope.add(text(javaField(loop, F.name)));
  } else if (k.for_statement.Has(loop)) {
    header = javaField(loop, F.init);
  }
  const StringList batch = javaBatchLoop(loop, src);
  if (!batch.empty()) {
    // The names of a batch are bound like elements, so iterating over a fetched page repeats
    // without scaling. The batch flag keeps calls made directly in this loop, such as the fetch,
    // out of the scaling list.
    scope.amortizes = true;
    scope.batch = true;
    for (const std::string& v : batch) scope.add(v);
  } else {
    scope.amortizes = repeats(cls);
    scope.batch = false;
  }
  loopScopes.push_back(std::move(scope));

  if (metrics) {
    ++metrics->loopCount;
    ++metrics->decisions;
    metrics->loopDepth = std::max(metrics->loopDepth, loopNesting + 1);
    if (scales(cls)) metrics->scalingLoopDepth = std::max(metrics->scalingLoopDepth, scalingNesting + 1);
  }

  // Run order: the header outside the loop's depth, then the rest inside it.
  push(javaStep::endLoop, {}, {}, cls);
  const std::vector<TSNode> children = javaNamedChildren(loop);
  // Pushed in reverse so that the children run in source order. The header is skipped by its byte
  // range because it is pushed separately below and would otherwise be walked twice.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (!ts_node_is_null(header) && ts_node_start_byte(*it) == ts_node_start_byte(header) &&
        ts_node_end_byte(*it) == ts_node_end_byte(header)) {
      continue;
    }
    push(javaStep::calls, *it);
  }
  push(javaStep::enterLoopBody, {}, {}, cls);
  if (!ts_node_is_null(header)) push(javaStep::calls, header);
}

// A constant loop raises only the plain nesting, an endless one also the repeat nesting, and a
// scaling one all three.
void astWalker::enterLoopBody(javaLoopClass cls) {
  ++loopNesting;
  if (scales(cls)) ++scalingNesting;
  if (repeats(cls)) ++repeatNesting;
}

// Must get the same class as the matching enterLoopBody, or the counters drift; the class
// therefore travels inside the step. It also pops the scope pushed when the loop was opened.
void astWalker::leaveLoop(javaLoopClass cls) {
  --loopNesting;
  if (scales(cls)) --scalingNesting;
  if (repeats(cls)) --repeatNesting;
  loopScopes.pop_back();
}

// Needs metrics to be set, which visitCalls checks. A bounded receiver is tested first, so
// List.of(p, q).forEach(...) adds to the loop depth but not to the scaling depth.
void astWalker::walkStreamPseudoLoop(TSNode invocation, TSNode lambda) {
  const TSNode object = javaField(invocation, javaF().object);
  javaLoopClass cls = javaLoopClass::loopScales;
  if (javaStreamReceiverBounded(invocation, src)) {
    cls = javaLoopClass::loopConstant;
  } else if (javaReachedThroughElement(object, src, loopScopes)) {
    cls = javaLoopClass::loopRepeats;
  }
  ++metrics->loopCount;
  ++metrics->decisions;
  metrics->loopDepth = std::max(metrics->loopDepth, loopNesting + 1);
  if (scales(cls)) metrics->scalingLoopDepth = std::max(metrics->scalingLoopDepth, scalingNesting + 1);
  // The receiver chain and the method name stay outside the pseudo-loop.
  pushAroundLambda(invocation, lambda, cls);
}

// Narrows down from the invocation to the one lambda, recognised by kind and byte range. Pushing
// the lambda's children rather than the lambda keeps it away from the plain-lambda rule, which
// would reset the counters.
void astWalker::visitLambdaSubtree(TSNode node, TSNode lambda, javaLoopClass cls) {
  const javaKindSets& k = javaK();
  if (k.lambda_expression.Has(node) && ts_node_start_byte(node) == ts_node_start_byte(lambda) &&
      ts_node_end_byte(node) == ts_node_end_byte(lambda)) {
    const TSNode params = javaField(node, javaF().parameters);
    javaLoopScope scope;
    // Only a bare parameter is bound. With "(o) -> ..." nothing is, so a nested
    // o.getLines().forEach(...) scales to depth 2 instead of staying at 1.
    if (k.identifier.Has(params)) scope.add(text(params));
    scope.amortizes = repeats(cls);
    scope.batch = false;
    loopScopes.push_back(std::move(scope));
    enterLoopBody(cls);
    push(javaStep::endLambdaScope, {}, {}, cls);
    pushChildren(javaStep::calls, node);
    return;
  }
  // Other arguments of the call stay outside the pseudo-loop.
  pushAroundLambda(node, lambda, cls);
}

void astWalker::handleInvocation(TSNode invocation) {
  const javaFieldIds& F = javaF();
  const TSNode nameNode = javaField(invocation, F.name);
  if (owners.empty() || ts_node_is_null(nameNode)) return;
  const size_t owner = owners.back();
  const std::string_view name = text(nameNode);
  const TSNode receiver = javaField(invocation, F.object);
  // Comes before the checks on receiver and metrics, so calls in field initialisers are examined
  // too.
  detectRestTemplateCall(invocation, name);
  const std::string_view receiverText = text(receiver);
  if (!ts_node_is_null(receiver) && metrics && name == selfSimple && receiverText == "super") {
    metrics->sawSuperSelf = true;
  }
  if (ts_node_is_null(receiver) || receiverText == "this") {
    // Only the innermost class's methods count as own. In class C under src, audit() becomes the
    // target "src.C.audit".
    if (!methodSets.empty() && methodSets.back().count(name) > 0) {
      const std::string target = dir + "." + javaJoinDots(classStack) + "." + std::string(name);
      addRelation(owner, javaT().calls, target);
      recordCallMetrics(target, javaArgCount(invocation));
    } else if (!classStack.empty() && metrics) {
      // A bare name the class does not declare may be inherited, so it is kept as a typed call on
      // the class itself, for example type "com.acme.C" with method "save".
      const std::string path = javaJoinDots(classStack);
      metrics->typedCalls.push_back(typedCall{std::string(name), pkg.empty() ? path : pkg + "." + path,
                                              std::string(name)});
    }
    return;
  }
  if (!metrics) return;
  // The written form holds the whole receiver, so each call of a long
  // chain would copy the calls before it: it is built only for a call that
  // keeps it.
  std::string typ = receiverType(receiver);
  // A common name only loses its place in the loop lists: list.size() in a loop is still kept as a
  // typed call if the type of list is known.
  const bool inLoop = loopNesting >= 1 && javaCommonMethods().count(name) == 0;
  if (typ.empty() && !inLoop) return;
  std::string written = std::string(base::trim_space(receiverText)) + "." + std::string(name);
  if (!typ.empty()) metrics->typedCalls.push_back(typedCall{written, std::move(typ), std::string(name)});
  if (inLoop) recordInLoop(written);
}

void astWalker::recordCallMetrics(std::string_view target, int argCount) {
  if (!metrics || target.empty()) return;
  // The argument count tells overloads apart: fact(n, 1) inside fact(int n) is not recursion.
  if ((target == selfName || target == selfSimple) && argCount == selfParams) metrics->recursive = true;
  recordInLoop(target);
}

void astWalker::recordInLoop(std::string_view name) {
  if (!metrics || name.empty() || loopNesting == 0) return;
  javaBodyMetrics& m = *metrics;
  // The set removes duplicates while the vector keeps the order of first sight.
  if (m.inLoopSeen.emplace(name).second) m.callsInLoop.emplace_back(name);
  if (!loopScopes.empty() && loopScopes.back().batch) return;
  // Under constant loops alone the call stays out of the scaling list.
  if (repeatNesting < 1) return;
  // Keeps the deepest scaling depth: a call seen at depth 1 and again at 2 ends with 2. In a
  // merely endless loop no depth is stored, and writeMetrics reports 0.
  if (scalingNesting > 0) {
    auto it = m.scalingCallDepth.find(name);
    if (it == m.scalingCallDepth.end()) {
      m.scalingCallDepth.emplace(std::string(name), scalingNesting);
    } else if (scalingNesting > it->second) {
      it->second = scalingNesting;
    }
  }
  if (m.inScalingSeen.emplace(name).second) m.callsInScalingLoop.emplace_back(name);
}

void astWalker::writeMetrics(facts::Fact& method, javaBodyMetrics& m) {
  const javaTexts& T = javaT();
  javaSetProp(method, T.cyclomatic, m.decisions + 1);
  if (m.loopDepth > 0) {
    javaSetProp(method, T.loopDepth, m.loopDepth);
    javaSetProp(method, T.scalingLoopDepth, m.scalingLoopDepth);
  }
  if (m.loopCount > 0) javaSetProp(method, T.loopCount, m.loopCount);
  if (!m.callsInLoop.empty()) {
    base::ValueList depths;
    depths.reserve(m.callsInScalingLoop.size());
    // Depths are built in list order, so entry i of the depths belongs to entry i of the scaling
    // calls. Both lists are written even when empty, as long as some call sits in a loop.
    for (const std::string& c : m.callsInScalingLoop) {
      auto it = m.scalingCallDepth.find(c);
      depths.push_back(base::Value(it == m.scalingCallDepth.end() ? 0 : it->second));
    }
    javaSetProp(method, T.callsInLoop, base::StringList(m.callsInLoop.begin(), m.callsInLoop.end()));
    javaSetProp(method, T.callsInScalingLoop,
                base::StringList(m.callsInScalingLoop.begin(), m.callsInScalingLoop.end()));
    javaSetProp(method, T.callsInScalingLoopDepth, base::Value(std::move(depths)));
  }
  // Decided only here because the super call may come before or after the recursive one.
  if (m.recursive && !m.sawSuperSelf) javaSetProp(method, T.recursiveSelf, true);
}

}  // namespace tarvo::javaextractor
