// The walk of executable C# code: member bodies, field initialisers and
// top-level statements. It adds the "calls" and "instantiates" relations of
// the enclosing symbol and, per member body, the metric props the analyses
// read (cyclomatic complexity, loop depths and counts, calls inside loops,
// direct recursion and IO) plus the transient typed calls that the
// cross-file pass resolves.
//
// Nothing here recurses: every sub-walk is a work item pushed on the
// walker's stack, and what a recursive walk would do after its children (the
// end of a loop, the restore around a lambda or a member body) is pushed
// first as an action, so it runs once those children are done.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/dotnetextractor/walker.h"

namespace tarvo::dotnetextractor {

// Names matched by noteDIRegistration against the bare name of a generic call, without its
// receiver or type arguments. A match turns the call's type arguments into "instantiates"
// relations, so a name added here creates such edges wherever a generic method of that name is
// called.
const StringSet& csDIRegistrationMethods() {
  static const StringSet names = {
      "AddScoped",        "AddSingleton",      "AddTransient",        "TryAddScoped",
      "TryAddSingleton",  "TryAddTransient",   "TryAddEnumerable",    "AddHostedService",
      "AddDbContext",     "AddDbContextPool",  "AddDbContextFactory", "AddHttpClient",
      "AddGrpcClient",    "AddSingletonAlias", "Decorate",            "UseMiddleware",
      "AddAuthenticationScheme", "AddOptions", "Configure",           "AddHub",
      "MapHub"};
  return names;
}

namespace {

// The kinds the body walk tests on every node, as bit sets built once.
struct bodyKindSets {
  tsutil::KindSet loop;
  tsutil::KindSet typeDecl;
  tsutil::KindSet function;  // lambdas and anonymous methods
  // Tells the two kinds of function literal apart when the body of an iterator call's literal is
  // fetched: a lambda has a body field, an anonymous method a block child.
  tsutil::KindSet lambda;
  tsutil::KindSet decision;  // decision points besides && || ??
  // Kept apart from the decision kinds because only some operators count, and the operator's text
  // has to be read to know.
  tsutil::KindSet binary;
  tsutil::KindSet invocation;
  tsutil::KindSet memberAccess;
  tsutil::KindSet creation;
  tsutil::KindSet declarator;
  tsutil::KindSet identifier;
  tsutil::KindSet bareCallee;  // identifier, generic_name
  tsutil::KindSet genericName;
  tsutil::KindSet forStatement;
  tsutil::KindSet foreachStatement;
};

// Every child of the node under the field, in order (csField gives only the
// first: a for loop files each of its comma-separated initializers under one
// field).
std::vector<TSNode> bodyFieldChildren(TSNode node, TSFieldId field) {
  std::vector<TSNode> out;
  // Field id 0 is also what the cursor reports for a child without a field, so letting it through
  // would return all of those children.
  if (field == 0 || ts_node_is_null(node)) return out;
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      if (ts_tree_cursor_current_field_id(&cursor) == field) out.push_back(ts_tree_cursor_current_node(&cursor));
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  return out;
}

const bodyKindSets& bodyKinds() {
  static const bodyKindSets k = [] {
    const tsutil::KindTable& t = csKinds();
    bodyKindSets s;
    s.loop = t.Set({"for_statement", "foreach_statement", "while_statement", "do_statement"});
    s.typeDecl = t.Set({"class_declaration", "struct_declaration", "interface_declaration", "record_declaration"});
    s.function = t.Set({"lambda_expression", "anonymous_method_expression"});
    s.lambda = t.Set({"lambda_expression"});
    // Loops are not in this set: enterLoop adds their decision itself, and listing them here would
    // count each one twice.
    s.decision = t.Set({"if_statement", "switch_section", "switch_expression_arm", "conditional_expression",
                        "catch_clause", "when_clause", "catch_filter_clause"});
    s.binary = t.Set({"binary_expression"});
    s.invocation = t.Set({"invocation_expression"});
    s.memberAccess = t.Set({"member_access_expression"});
    s.creation = t.Set({"object_creation_expression"});
    s.declarator = t.Set({"variable_declarator"});
    s.identifier = t.Set({"identifier"});
    s.bareCallee = t.Set({"identifier", "generic_name"});
    s.genericName = t.Set({"generic_name"});
    s.forStatement = t.Set({"for_statement"});
    s.foreachStatement = t.Set({"foreach_statement"});
    return s;
  }();
  return k;
}

// The walker state a member body sets aside and puts back when it ends.
struct bodySavedState {
  std::optional<bodyMetrics> metrics;
  int loopNesting = 0;
  int scalingNesting = 0;
  int nonConstantNesting = 0;
  std::vector<csLoopScope> loopScopes;
  std::optional<StringMap> localTypes;
  std::string currentSymbol;
  std::string currentMember;
  int currentParams = 0;
  std::vector<writtenParam> currentParamTypes;
};

// Turns the collected metrics into props of the member's fact. Except for the cyclomatic number, a
// value that is zero, false or empty is mostly left out, so a missing prop means that nothing was
// found.
void bodyWriteMetricProps(facts::Fact& fact, const bodyMetrics& m) {
  if (!m.typedCalls.empty()) fact.SetProp(kTypedCallsProp, typedCallsValue(m.typedCalls));
  // A body without branches has complexity 1; one "if" whose condition holds one "&&" has two
  // decisions and gets 3.
  fact.SetProp("cyclomatic", m.decisions + 1);
  if (m.loopDepth > 0) {
    fact.SetProp("loop_depth", m.loopDepth);
    fact.SetProp("scaling_loop_depth", m.scalingLoopDepth);
  }
  if (m.loopCount > 0) fact.SetProp("loop_count", m.loopCount);
  if (!m.callsInLoop.empty()) {
    base::StringList inLoop(m.callsInLoop.begin(), m.callsInLoop.end());
    base::StringList inScaling(m.callsInScalingLoop.begin(), m.callsInScalingLoop.end());
    // Runs parallel to calls_in_scaling_loop: entry i is the depth of call i, so both must be
    // built in the same order. The depth is 0 for a call met only in loops that are neither
    // constant nor scaling.
    base::ValueList depths;
    depths.reserve(m.callsInScalingLoop.size());
    for (const std::string& key : m.callsInScalingLoop) {
      auto it = m.scalingCallDepth.find(key);
      depths.emplace_back(it == m.scalingCallDepth.end() ? 0 : it->second);
    }
    fact.SetProp("calls_in_loop", std::move(inLoop));
    fact.SetProp("calls_in_scaling_loop", std::move(inScaling));
    fact.SetProp("calls_in_scaling_loop_depth", std::move(depths));
  }
  if (m.recursive) fact.SetProp("recursive_self", true);
  if (m.ioDirect) fact.SetProp("io_direct", true);
}

std::string bodyJoin(std::string_view a, std::string_view b) {
  std::string out;
  out.reserve(a.size() + 1 + b.size());
  out.append(a).push_back('.');
  out.append(b);
  return out;
}

}  // namespace

// Starts a fresh set of metrics, loop counters and local types for one member and queues its body.
// The walk itself happens after this method has returned, so the outer state is kept in a shared
// object that the closing action holds.
void astWalker::walkBodyWithMetrics(TSNode member, int factIndex, std::string_view name, int paramCount) {
  auto saved = std::make_shared<bodySavedState>();
  saved->metrics = std::move(memberMetrics);
  saved->loopNesting = loopNesting;
  saved->scalingNesting = scalingNesting;
  saved->nonConstantNesting = nonConstantNesting;
  saved->loopScopes = std::move(loopScopes);
  saved->localTypes = std::move(localTypes);
  saved->currentSymbol = std::move(currentSymbol);
  saved->currentMember = std::move(currentMember);
  saved->currentParams = currentParams;
  saved->currentParamTypes = std::move(currentParamTypes);

  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  loopScopes.clear();
  memberMetrics.emplace();
  localTypes.emplace();
  TSNode params = findChildByKind(member, "parameter_list");
  // Parameters are bound before the body is queued, so calls made on them can already be given a
  // type.
  if (!ts_node_is_null(params)) bindParameterList(*localTypes, params);
  loopNesting = scalingNesting = nonConstantNesting = 0;
  currentSymbol = std::string(facts[static_cast<size_t>(factIndex)].name);
  currentMember = std::string(name);
  currentParams = paramCount;
  currentParamTypes = writtenParams(params, src);

  // Pushed before the body, so it runs after everything the body queues. The props must be written
  // first, since the next statement replaces the member's metrics with those of the outer body.
  pushRun([this, saved, factIndex] {
    if (memberMetrics) bodyWriteMetricProps(facts[static_cast<size_t>(factIndex)], *memberMetrics);
    memberMetrics = std::move(saved->metrics);
    loopNesting = saved->loopNesting;
    scalingNesting = saved->scalingNesting;
    nonConstantNesting = saved->nonConstantNesting;
    loopScopes = std::move(saved->loopScopes);
    localTypes = std::move(saved->localTypes);
    currentSymbol = std::move(saved->currentSymbol);
    currentMember = std::move(saved->currentMember);
    currentParams = saved->currentParams;
    currentParamTypes = std::move(saved->currentParamTypes);
  });

  // An expression body is both the arrow clause and the body or value field:
  // walk each distinct node once.
  TSNode parts[4] = {csField(member, "body"), findChildByKind(member, "arrow_expression_clause"),
                     csField(member, "accessors"), csField(member, "value")};
  std::vector<TSNode> distinct;
  for (TSNode p : parts) {
    if (ts_node_is_null(p)) continue;
    bool seen = false;
    for (TSNode d : distinct) seen = seen || sameNode(d, p);
    if (!seen) distinct.push_back(p);
  }
  // Pushed in reverse, so that the stack hands the parts back in the order body, arrow clause,
  // accessors, value.
  for (size_t i = distinct.size(); i > 0; --i) walkForCalls(distinct[i - 1]);
}

// Only queues the node. Whatever the caller does after this call still happens before the node is
// visited, and what it pushes later is visited earlier.
void astWalker::walkForCalls(TSNode node) {
  if (ts_node_is_null(node)) return;
  push(csVisit::calls, node);
}

void astWalker::walkChildren(TSNode node) {
  if (ts_node_is_null(node)) return;
  pushChildren(csVisit::calls, node);
}

void astWalker::walkChildrenExcept(TSNode node, TSNode excluded) {
  if (ts_node_is_null(node)) return;
  push(csVisit::childrenExcept, node, excluded);
}

// Queues all code below the node except one subtree, which may lie several levels down. A child
// that contains the excluded node is opened again in the same way, and the others are walked
// whole. For items.Select(x => F(x)) without its lambda, items.Select is walked normally while the
// argument list and the argument are only opened.
void astWalker::visitChildrenExcept(TSNode node, TSNode excluded) {
  std::vector<TSNode> children = csChildren(node);
  for (size_t i = children.size(); i > 0; --i) {
    TSNode child = children[i - 1];
    if (sameNode(child, excluded)) continue;
    if (contains(child, excluded)) {
      push(csVisit::childrenExcept, child, excluded);
    } else {
      push(csVisit::calls, child);
    }
  }
}

// Handles one node and queues what lies below it. Each branch that returns has already queued the
// children it wants or handed the node over whole; the last line serves the remaining kinds,
// including the decision points, which are only counted on the way.
void astWalker::visitCalls(TSNode node) {
  if (ts_node_is_null(node)) return;
  const bodyKindSets& k = bodyKinds();
  std::string_view kind = csKind(node);
  noteDeclaration(node, kind);

  // A local initialised from a part of a loop's element stands for the
  // element from here on.
  if (!loopScopes.empty() && k.declarator.Has(node) && ts_node_named_child_count(node) > 1) {
    TSNode name = csField(node, "name");
    if (k.identifier.Has(name)) {
      TSNode init = ts_node_named_child(node, ts_node_named_child_count(node) - 1);
      if (csReachedThroughElement(init, src, loopScopes)) loopScopes.back().add(text(name));
    }
  }

  // A lambda's code never counts as inside the loops around it.
  if (memberMetrics && k.function.Has(node)) {
    // Sets the loop state aside for the length of the literal, so a loop inside it starts again at
    // depth 1. memberMetrics is left in place: the literal's decisions, loops and calls still
    // count for the member around it.
    auto scopes = std::make_shared<std::vector<csLoopScope>>(std::move(loopScopes));
    loopScopes.clear();
    int ln = loopNesting, sn = scalingNesting, nn = nonConstantNesting;
    loopNesting = scalingNesting = nonConstantNesting = 0;
    // Pushed before the children so that the counters return only when the literal has been
    // walked.
    pushRun([this, scopes, ln, sn, nn] {
      loopNesting = ln;
      scalingNesting = sn;
      nonConstantNesting = nn;
      loopScopes = std::move(*scopes);
    });
    walkChildren(node);
    return;
  }

  if (memberMetrics) {
    if (k.decision.Has(node)) {
      memberMetrics->decisions++;
    } else if (k.binary.Has(node)) {
      std::string op = operatorText(node, src);
      if (op == "&&" || op == "||" || op == "??") memberMetrics->decisions++;
    }
  }

  if (k.loop.Has(node)) {
    csLoopClass cls = syntacticLoopClass(node, src);
    bool isForeach = k.foreachStatement.Has(node);
    // A foreach over a part of an outer loop's element is not counted as a further scaling level.
    // If the inner of two nested loops runs over such a part, loop_depth is 2 but
    // scaling_loop_depth stays 1.
    if (isForeach && cls == csLoopClass::scaling &&
        csReachedThroughElement(csField(node, "right"), src, loopScopes)) {
      cls = csLoopClass::unbounded;
    }
    csLoopScope scope;
    scope.amortizes = cls != csLoopClass::constant;
    if (isForeach) csBindIdentifiers(csField(node, "left"), src, scope);
    // Walked before the loop, outside it: every initializer of a for loop
    // (the grammar files each comma-separated one under the field), the
    // collection of a foreach.
    std::vector<TSNode> outside;
    if (k.forStatement.Has(node)) outside = bodyFieldChildren(node, csFieldId("initializer"));
    if (isForeach) outside.push_back(csField(node, "right"));
    // Marks the children that are queued separately, so that they are not walked a second time as
    // part of the loop. The condition and update of a for loop are not among them and count as
    // inside.
    auto isOutside = [&outside](TSNode child) {
      for (TSNode o : outside)
        if (sameNode(child, o)) return true;
      return false;
    };

    // The four groups are pushed in the reverse of their running order: leave the loop, its
    // contents, enter the loop, the parts outside. What runs is therefore outside parts, entry,
    // contents, exit. The decrements here must mirror the increments in enterLoop for the same
    // class.
    pushRun([this, cls] {
      if (!loopScopes.empty()) loopScopes.pop_back();
      loopNesting--;
      if (cls == csLoopClass::scaling) scalingNesting--;
      if (cls != csLoopClass::constant) nonConstantNesting--;
    });
    std::vector<TSNode> children = csChildren(node);
    for (size_t i = children.size(); i > 0; --i) {
      if (isOutside(children[i - 1])) continue;
      push(csVisit::calls, children[i - 1]);
    }
    auto held = std::make_shared<csLoopScope>(std::move(scope));
    // Entering is itself a queued action: raising the counters right here would already place the
    // initializers and the collection inside the loop.
    pushRun([this, cls, held] {
      enterLoop(cls);
      loopScopes.push_back(std::move(*held));
    });
    for (size_t i = outside.size(); i > 0; --i) walkForCalls(outside[i - 1]);
    return;
  }

  // A type declared amid executable code is handed over whole, and its members are not walked as
  // part of the surrounding body.
  if (k.typeDecl.Has(node)) {
    std::string symbolKind;
    if (kind == "class_declaration") {
      symbolKind = "class";
    } else if (kind == "struct_declaration") {
      symbolKind = "struct";
    } else if (kind == "interface_declaration") {
      symbolKind = "interface";
    } else {
      // A record may be a class or a struct, which the node kind alone does not tell.
      symbolKind = recordSymbolKind(node, src);
    }
    handleTypeDecl(node, symbolKind);
    return;
  }

  if (k.invocation.Has(node)) {
    handleInvocation(node);
    noteDIRegistration(node);
    // Iterator literals matter only for metrics, so outside a member body the call is walked like
    // any other.
    TSNode fn = memberMetrics ? iteratorLambda(node, src) : TSNode{};
    if (!ts_node_is_null(fn)) {
      // The function literal of an iterator call runs once per element: its
      // body is walked as a loop, after the rest of the call.
      bool bounded = iteratorReceiverBounded(node, src);
      TSNode fnBody = k.lambda.Has(fn) ? csField(fn, "body") : findChildByKind(fn, "block");
      // Pushed in reverse again: the rest of the call runs first, then the entry, the literal's
      // body and this exit. A bounded receiver makes the loop constant, for which enterLoop raises
      // only loopNesting, so only that counter is lowered.
      pushRun([this, bounded] {
        loopNesting--;
        if (!bounded) {
          scalingNesting--;
          nonConstantNesting--;
        }
      });
      // The body is queued, not the literal itself: visiting the literal would reach the branch
      // above that resets the loop counters, and the loop just entered would be lost.
      walkForCalls(fnBody);
      pushRun([this, bounded] { enterLoop(bounded ? csLoopClass::constant : csLoopClass::scaling); });
      walkChildrenExcept(node, fn);
      return;
    }
    walkChildren(node);
    return;
  }

  // A member read from something shaped like a type name, such as Status.Active, becomes a "calls"
  // relation even when nothing is invoked. The callee of an invocation passes through here too, by
  // way of walkChildren.
  if (k.memberAccess.Has(node)) {
    TSNode expr = csField(node, "expression");
    TSNode name = csField(node, "name");
    if (!ts_node_is_null(expr) && !ts_node_is_null(name)) {
      std::string_view exprText = text(expr);
      if (isTypeNameShaped(expr, exprText)) addQualifiedRef(exprText, simpleTypeName(text(name)));
    }
    walkChildren(node);
    return;
  }

  if (k.creation.Has(node)) {
    TSNode type = csField(node, "type");
    int arity = 0;
    std::string target = targetForType(type, &arity);
    if (!target.empty()) addEdge("instantiates", target, arity);
    // Constructing one of the listed types is enough to mark the member as doing IO, whatever is
    // later called on the object.
    if (memberMetrics && !ts_node_is_null(type) &&
        csIOConstructedTypes().count(simpleTypeName(typeFullName(type, src))) > 0) {
      memberMetrics->ioDirect = true;
    }
    walkChildren(node);
    return;
  }

  walkChildren(node);
}

// Counts a loop and goes one level deeper. The maxima are compared before the counters rise, hence
// the + 1. The counters move even without metrics, because the matching exit action always lowers
// them.
void astWalker::enterLoop(csLoopClass cls) {
  if (memberMetrics) {
    bodyMetrics& m = *memberMetrics;
    m.loopCount++;
    m.decisions++;
    if (loopNesting + 1 > m.loopDepth) m.loopDepth = loopNesting + 1;
    if (cls == csLoopClass::scaling && scalingNesting + 1 > m.scalingLoopDepth) {
      m.scalingLoopDepth = scalingNesting + 1;
    }
  }
  loopNesting++;
  if (cls == csLoopClass::scaling) scalingNesting++;
  if (cls != csLoopClass::constant) nonConstantNesting++;
}

// Records the relation and metrics of one call, by the shape of its callee: this or base, a name
// shaped like a type, any other receiver, or a bare name. Arguments and receiver are not followed
// here; the visitor queues them, so in a.B().C() the call of B gets its own visit.
void astWalker::handleInvocation(TSNode invocation) {
  const bodyKindSets& k = bodyKinds();
  TSNode fn = csField(invocation, "function");
  if (ts_node_is_null(fn)) return;
  int args = argCount(invocation);
  // A call of the member's own name whose arguments its parameters cannot
  // take (Challenge(props, scheme) inside Challenge(string, string))
  // reaches a base class's overload: no recursion. Beside an overload of as
  // many parameters, only arguments shown to fit this one make it recursion.
  if (memberMetrics && args == currentParams &&
      (argumentsMissOwnParams(invocation) || (ownNameHasSameArityOverload() && !argumentsFitOwnParams(invocation)))) {
    // No member has -1 parameters, so recordCallMetrics cannot take the call for recursion but
    // still notes it inside loops.
    args = -1;
  }

  if (k.memberAccess.Has(fn)) {
    TSNode nameNode = csField(fn, "name");
    if (ts_node_is_null(nameNode)) return;
    std::string method = simpleTypeName(text(nameNode));
    TSNode receiver = csField(fn, "expression");
    std::string_view receiverText = text(receiver);
    if (memberMetrics && (csIOMethodNames().count(method) > 0 || csIOStaticTypes().count(receiverText) > 0)) {
      memberMetrics->ioDirect = true;
    }
    std::string typ = receiverType(receiver);

    if (receiverText == "this" || receiverText == "base") {
      bool isBase = receiverText == "base";
      if (isBase && memberMetrics) {
        // Recorded before the member is looked up, because the method may be declared only in a
        // base class, where the lookup below finds nothing.
        memberMetrics->typedCalls.push_back(typedCall{"base." + method, "", method, true});
      }
      auto [symbol, found] = resolveOwnMember(method);
      if (!found) return;
      addEdge("calls", symbol);
      // A base call reaches another member of the hierarchy: never recursion.
      recordCallMetrics(symbol, method, isBase ? -1 : args);
      return;
    }

    // With no known type, a receiver that reads like a type name is taken for one, and the call
    // gets a qualified target. The metrics keep the name as written, while the relation may
    // replace an alias.
    if (typ.empty() && !ts_node_is_null(receiver) && isTypeNameShaped(receiver, receiverText)) {
      addQualifiedRef(receiverText, method);
      recordCallMetrics(bodyJoin(receiverText, method), method, args);
      return;
    }

    // For any other receiver the relation carries the method name alone. The text of the receiver
    // survives in the loop metrics, and its type, where known, in the typed call.
    addEdge("calls", method);
    recordInLoop(receiverText, method);
    if (memberMetrics && !typ.empty()) {
      memberMetrics->typedCalls.push_back(typedCall{bodyJoin(receiverText, method), std::move(typ), method, false});
    }
    return;
  }

  if (k.bareCallee.Has(fn)) {
    std::string name = simpleTypeName(text(fn));
    // Noted before the lookup, so a listed IO name counts even when the call yields no relation.
    if (memberMetrics && csIOMethodNames().count(name) > 0) memberMetrics->ioDirect = true;
    auto [symbol, found] = resolveOwnMember(name);
    if (!found) return;
    addEdge("calls", symbol);
    recordCallMetrics(symbol, name, args);
  }
}

// Builds the full symbol of a member of the innermost type: directory "Core", types Outer and
// Inner and the name Run give "Core.Outer.Inner.Run". A partial type accepts a name it does not
// declare here, since another part may declare it. Members of the outer types are not considered,
// and code outside a type finds nothing.
std::pair<std::string, bool> astWalker::resolveOwnMember(std::string_view name) const {
  if (typeStack.empty()) return {std::string(), false};
  bool declared = !memberNames.empty() && memberNames.back().count(name) > 0;
  bool partial = !partialStack.empty() && partialStack.back();
  if (!declared && !partial) return {std::string(), false};
  std::string out = dir;
  for (const std::string& t : typeStack) {
    out.push_back('.');
    out.append(t);
  }
  out.push_back('.');
  out.append(name);
  return {std::move(out), true};
}

void astWalker::addQualifiedRef(std::string_view qualifier, std::string_view member) {
  auto it = aliases.find(qualifier);
  std::string_view q = it != aliases.end() ? std::string_view(it->second) : qualifier;
  addEdge("calls", bodyJoin(q, member));
}

void astWalker::recordCallMetrics(std::string_view key, std::string_view method, int args) {
  if (!memberMetrics) return;
  // Recursion needs both the same full symbol and the same number of arguments; a call of an
  // overload with another count is none.
  if (key == currentSymbol && args == currentParams) memberMetrics->recursive = true;
  if (loopNesting > 0 && csTrivialCalls().count(method) == 0) noteInLoop(key);
}

// The variant for calls without a resolved symbol: it notes them under their written receiver and
// does not test for recursion.
void astWalker::recordInLoop(std::string_view receiverText, std::string_view method) {
  if (!memberMetrics || loopNesting == 0 || csTrivialCalls().count(method) > 0) return;
  if (receiverText.empty()) {
    noteInLoop(method);
  } else {
    noteInLoop(bodyJoin(receiverText, method));
  }
}

// The sets keep each call to one entry, while the lists keep the order in which calls were first
// met.
void astWalker::noteInLoop(std::string_view key) {
  if (!memberMetrics) return;
  bodyMetrics& m = *memberMetrics;
  std::string k(key);
  if (m.inLoopSeen.insert(k).second) m.callsInLoop.push_back(k);
  // A loop that is not constant is enough for the scaling list, but a depth is stored only when a
  // scaling loop is around. The deepest one wins: a call met at depth 1 and later at depth 2 ends
  // with 2.
  if (nonConstantNesting > 0) {
    auto it = m.scalingCallDepth.find(k);
    int have = it == m.scalingCallDepth.end() ? 0 : it->second;
    if (scalingNesting > have) m.scalingCallDepth[k] = scalingNesting;
    if (m.inScalingSeen.insert(k).second) m.callsInScalingLoop.push_back(std::move(k));
  }
}

// Reads registrations that name their types as type arguments: services.AddScoped<IStore, Store>()
// can give a relation to both. A call without type arguments is ignored.
void astWalker::noteDIRegistration(TSNode invocation) {
  const bodyKindSets& k = bodyKinds();
  TSNode fn = csField(invocation, "function");
  // With a receiver, the generic name is the right-hand part of the member access.
  if (k.memberAccess.Has(fn)) fn = csField(fn, "name");
  if (!k.genericName.Has(fn)) return;
  if (csDIRegistrationMethods().count(text(firstNamedChild(fn))) == 0) return;
  TSNode args = findChildByKind(fn, "type_argument_list");
  if (ts_node_is_null(args)) return;
  for (TSNode arg : csNamedChildren(args)) {
    int arity = 0;
    std::string target = targetForType(arg, &arity);
    // An argument for which no target can be named is passed over, and the rest are still read.
    if (!target.empty()) addEdge("instantiates", target, arity);
  }
}

}  // namespace tarvo::dotnetextractor
