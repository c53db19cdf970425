// The body walk: the calls, value references and loop metrics of what lies
// below a function body (and, without measuring, a class body or a
// parameter list).
//
// walkForCalls keeps an explicit stack of steps instead of recursing, so
// 50,000 nested parentheses or a 20,000-term `or` chain cost heap, not call
// stack. Whatever a node opens (a loop's scope and counters, a nested
// definition's saved state, the loop-header flag) is undone by an exit step
// pushed beneath its children, so it runs after all of them.
#include <algorithm>
#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/pythonextractor/loops.h"
#include "internal/extractors/pythonextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::pythonextractor {

namespace {

// Fetch calls read a result that was already asked for. They still mark a function as doing I/O,
// but recordWrittenIOCall leaves them out of the loop lists.
const StringSet& bodyFetchMethods() {
  static const StringSet set{"fetchone", "fetchmany", "fetchall"};
  return set;
}

// Compared with the first name of the receiver as written, so an import alias is not matched.
const StringSet& bodyHTTPModules() {
  static const StringSet set{"requests", "httpx", "aiohttp", "urllib", "urllib2"};
  return set;
}

// Compares by byte range, and a null node equals nothing. PushChildren relies on that: its default
// skip is a null node and leaves out no child.
bool bodySameNode(TSNode a, TSNode b) {
  return !ts_node_is_null(a) && !ts_node_is_null(b) && ts_node_start_byte(a) == ts_node_start_byte(b) &&
         ts_node_end_byte(a) == ts_node_end_byte(b);
}

// The underscore is the customary name for a value that is not used, so it is not tracked as a
// loop element.
void bodyScopeAdd(pyLoopScope& scope, std::string_view name) {
  if (name.empty() || name == "_") return;
  scope.vars.emplace(name);
}

// Spans are half open: with a span of 10 to 20, offset 10 is inside and offset 20 is not.
bool bodyHoldsTerminal(const pyLoopScope& scope, uint32_t offset) {
  for (const pySpan& span : scope.terminal) {
    if (span.start <= offset && offset < span.end) return true;
  }
  return false;
}

// The children of the node in tree order, appended to out: from the file's
// child index, or from one cursor pass (indexing the children one by one
// costs a walk from the first child each time and makes a wide node
// quadratic).
void bodyChildren(TSNode node, std::vector<TSNode>& out) {
  tsutil::ForEachChild(node, [&](TSNode child) { out.push_back(child); });
}

// Pushes the children so that they pop in tree order.
void bodyPushChildren(TSNode node, std::vector<TSNode>& stack) { tsutil::PushChildren(stack, node); }

template <typename Fn>
void bodyForChildren(TSNode node, Fn&& fn) {
  tsutil::ForEachChild(node, fn);
}

// The kinds the walk tells apart, as symbol sets built once.
struct bodyKinds {
  tsutil::KindSet call, attribute, string, collection, assignment, defaultParam, returnStmt, decision, definition,
      comprehension, forStmt, whileStmt, identifier, keywordArgument, forInClause, decorator, decorated,
      functionDef, classDef, namePathInner;
  // Every kind a visit does more for than walk its children: most nodes
  // (names, operators, punctuation) are none of them and take one test.
  tsutil::KindSet acting;

  static const bodyKinds& Get() {
    static const bodyKinds k = [] {
      const tsutil::KindTable& t = pyKinds();
      bodyKinds b;
      // The kinds Visit acts on, gathered as their sets are made.
      std::vector<std::string_view> actingNames;
      // Builds a set and notes its kinds in one go, so the combined acting set cannot miss a kind
      // that one of these sets holds.
      const auto acting = [&](std::initializer_list<std::string_view> names) {
        actingNames.insert(actingNames.end(), names);
        return t.Set(names);
      };
      b.call = acting({"call"});
      b.attribute = acting({"attribute"});
      b.string = acting({"string"});
      b.collection = acting({"dictionary", "list", "set", "tuple"});
      b.assignment = acting({"assignment"});
      b.defaultParam = acting({"default_parameter", "typed_default_parameter"});
      b.returnStmt = acting({"return_statement"});
      b.decision = acting({"if_statement", "elif_clause", "case_clause", "except_clause", "boolean_operator",
                           "conditional_expression"});
      b.definition = acting({"class_definition", "function_definition", "decorated_definition"});
      b.comprehension =
          acting({"list_comprehension", "set_comprehension", "dictionary_comprehension", "generator_expression"});
      b.forStmt = acting({"for_statement"});
      b.whileStmt = acting({"while_statement"});
      b.acting = t.Set(actingNames);
      // The sets from here on are tested inside handlers and do not feed the acting set. A kind
      // that Visit itself must react to has to be made through acting() above, or Visit will just
      // walk its children.
      b.identifier = t.Set({"identifier"});
      b.keywordArgument = t.Set({"keyword_argument"});
      b.forInClause = t.Set({"for_in_clause"});
      b.decorator = t.Set({"decorator"});
      b.decorated = t.Set({"decorated_definition"});
      b.functionDef = t.Set({"function_definition"});
      b.classDef = t.Set({"class_definition"});
      return b;
    }();
    return k;
  }
};

enum class bodyOp : uint8_t {
  kVisit,
  kEndHeader,      // the for iterable is walked: restore inLoopHeader, raise the loop's counters
  kCloseLoop,      // pop the loop's scope, lower its counters
  kEnterComp,      // the comprehension's iterable is walked: push its scope, raise its counters
  kDecorator,      // a decorator's identifier reference and its route offer
  kDefinition,     // a nested definition: save, set up, walk its children
  kRestoreScope,   // a nested definition is done: restore what it saved
};

// The loop flags travel with the step, so the step that lowers the counters uses the very values
// that raised them.
struct bodyStep {
  TSNode node;
  bodyOp op;
  bool bounded = false;   // loops: not scaling
  bool constant = false;  // loops: not amortising
  bool header = false;    // kEndHeader: the saved inLoopHeader
};

// What a nested definition saved, with the route facts its decorators made.
struct bodySaved {
  // Indexes and not pointers, since the facts vector grows during the walk.
  std::vector<int> routeIdx;
  // Borrowed: the metrics belong to the function being measured, and null means nothing is being
  // measured.
  pyBodyMetrics* metrics = nullptr;
  // Optional, so that "no function scope" is restored as such and not as an empty scope.
  std::optional<StringSet> localBound;
  std::optional<StringMap> localTypes;
  int openLoops = 0;
  int openScalingLoops = 0;
  int openAmortizingLoops = 0;
  // Tells Restore whether Definition pushed an owner that has to be popped.
  bool pushedHandler = false;
};

// Drives the walk over one subtree. The steps live here, while scopes, counters, owners and facts
// live in the walker, so a run must leave the walker's stacks and counters as it found them. The
// closing steps see to that.
class bodyWalk {
 public:
  explicit bodyWalk(pyWalker& w) : w_(w), k_(bodyKinds::Get()) {}

  void Run(TSNode root) {
    if (ts_node_is_null(root)) return;
    stack_.push_back({root, bodyOp::kVisit});
    while (!stack_.empty()) {
      // Copied before the pop, because handling a step pushes more of them and may move the
      // stack's storage.
      const bodyStep step = stack_.back();
      stack_.pop_back();
      switch (step.op) {
        case bodyOp::kVisit:
          Visit(step.node);
          break;
        case bodyOp::kEndHeader:
          w_.inLoopHeader = step.header;
          // The counters rise after the iterable has been walked: in "for x in load():" load runs
          // once, so it must not count as called inside that loop.
          RaiseLoop(step.bounded, step.constant);
          break;
        case bodyOp::kCloseLoop:
          if (!w_.loopScopes.empty()) w_.loopScopes.pop_back();
          LowerLoop(step.bounded, step.constant);
          break;
        case bodyOp::kEnterComp:
          EnterComprehension(step.node, step.bounded, step.constant);
          break;
        case bodyOp::kDecorator:
          Decorator(step.node);
          break;
        case bodyOp::kDefinition:
          Definition(step.node);
          break;
        case bodyOp::kRestoreScope:
          Restore();
          break;
      }
    }
  }

 private:
  std::string_view Text(TSNode node) const { return w_.text(node); }

  // Counts every open loop, then those that scale with input, then those whose length is not
  // constant. A loop that is both bounded and constant raises openLoops alone.
  void RaiseLoop(bool bounded, bool constant) {
    ++w_.openLoops;
    if (!bounded) ++w_.openScalingLoops;
    if (!constant) ++w_.openAmortizingLoops;
  }

  void LowerLoop(bool bounded, bool constant) {
    --w_.openLoops;
    if (!bounded) --w_.openScalingLoops;
    if (!constant) --w_.openAmortizingLoops;
  }

  // Children in tree order, `skip` (an iterable already walked) left out.
  void PushChildren(TSNode node, TSNode skip = TSNode{}) {
    // A leaf (a name, an operator) has nothing to push: asking the tree is
    // cheaper than looking it up in the index.
    if (ts_node_child_count(node) == 0) return;
    if (std::span<const TSNode> kids; tsutil::IndexedChildren(node, kids)) {
      // Pushed last to first, so the first child pops first and facts are made in source order.
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        if (bodySameNode(*it, skip)) continue;
        stack_.push_back({*it, bodyOp::kVisit});
      }
      return;
    }
    // This buffer is shared between calls and bodyChildren appends, so it must be emptied first.
    children_.clear();
    bodyChildren(node, children_);
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
      if (bodySameNode(*it, skip)) continue;
      stack_.push_back({*it, bodyOp::kVisit});
    }
  }

  // Handles one node, then queues its children. What a node itself refers to is recorded before
  // its children are looked at. Definitions, comprehensions and loops return early because they
  // queue their own children; falling through to the last line would walk these twice.
  void Visit(TSNode node) {
    if (ts_node_is_null(node)) return;
    const TSSymbol sym = ts_node_symbol(node);
    if (!k_.acting.Has(sym)) {
      PushChildren(node);
      return;
    }
    if (k_.call.Has(sym)) VisitCall(node);
    if (k_.attribute.Has(sym)) {
      std::string_view attr = Text(pyField(node, "attribute"));
      // Reading x.__module__ or x.__name__ uses x as a value, so x is recorded as a reference.
      if (attr == "__module__" || attr == "__name__") w_.emitNamedValueRef(pyField(node, "object"));
    }
    if (k_.string.Has(sym)) {
      pyValueRef ref = w_.stringRefRelation(node);
      if (ref.found) w_.addValueRelation(ref.kind, ref.target);
    }
    if (k_.collection.Has(sym)) w_.emitCollectionValueRefs(node);
    if (k_.assignment.Has(sym)) VisitAssignment(node);
    if (k_.defaultParam.Has(sym)) w_.emitValueRef(pyField(node, "value"));
    if (k_.returnStmt.Has(sym)) bodyForChildren(node, [&](TSNode child) { w_.emitValueRef(child); });
    // One decision per node of these kinds: "if a and b" adds two, one for the if and one for the
    // boolean operator. Loops and comprehensions add theirs when they are opened.
    if (w_.metrics && k_.decision.Has(sym)) ++w_.metrics->decisions;
    if (k_.definition.Has(sym)) {
      NestedScope(node);
      return;
    }
    if (k_.comprehension.Has(sym)) {
      Comprehension(node);
      return;
    }
    if (k_.forStmt.Has(sym) || k_.whileStmt.Has(sym)) {
      OpenLoop(node, k_.forStmt.Has(sym));
      return;
    }
    PushChildren(node);
  }

  void VisitCall(TSNode call) {
    // Set before anything is emitted, since recordInLoopCall compares this offset with the loop's
    // terminal blocks.
    w_.callStart = ts_node_start_byte(call);
    pyValueRef ref = w_.getattrRefRelation(call);
    if (ref.found && !w_.ownerStack.empty()) AddToOpenFact(ref.kind, ref.target);
    w_.emitCallRoute(call);
    w_.emitHTTPClientRoute(call);
    TSNode function = pyField(call, "function");
    if (!ts_node_is_null(function)) {
      // Cleared first, so that after emitCallEdge it is either this call's target or empty. An
      // empty target makes noteCallOnLoopElement do nothing, where a stale one would credit the
      // previous call.
      w_.lastCallTarget.clear();
      w_.emitCallEdge(function);
      const std::string target = w_.lastCallTarget;
      w_.noteCallOnLoopElement(call, function, target);
      // One direct I/O call settles it for the function, so the test is skipped from then on.
      if (w_.metrics && !w_.metrics->ioDirect && pyIsIODirectCall(function, w_.src)) w_.metrics->ioDirect = true;
    }
    TSNode arguments = pyField(call, "arguments");
    if (!ts_node_is_null(arguments)) {
      RelVec rels = w_.argRefRelations(arguments);
      for (facts::Relation& rel : rels) {
        // Functions passed as arguments are credited to the fact whose body this is. With no owner
        // open they are kept as references of the file.
        if (!w_.ownerStack.empty()) {
          AddToOpenFact(rel.kind, rel.target);
        } else {
          w_.fileRefs.push_back(std::move(rel));
        }
      }
    }
  }

  void AddToOpenFact(std::string_view kind, std::string_view target) {
    // Owners are indexes into facts, and a value outside the list means there is no fact to add
    // to.
    const int owner = w_.ownerStack.back();
    if (owner < 0 || static_cast<size_t>(owner) >= w_.facts.size()) return;
    w_.facts[owner].AddRelation(facts::Str(kind), facts::Str(target));
  }

  // Carries origins through assignments. Within "for order in orders", c = order.customer makes c
  // a loop element too. Likewise rows = data.rows, with data a parameter, gives rows the position
  // of data, so that a later loop over rows counts as a loop over that parameter.
  void VisitAssignment(TSNode node) {
    TSNode left = pyField(node, "left");
    TSNode right = pyField(node, "right");
    w_.emitValueRef(right);
    if (!w_.loopScopes.empty() && !pyElementRoot(right, w_.src, w_.loopScopes).empty()) {
      // Bound in the innermost scope, so the name is forgotten when that loop closes.
      pyBindTargetNames(left, w_.src, w_.loopScopes.back());
    }
    const std::string root = pyElementRoot(right, w_.src, w_.paramScopes);
    if (root.empty() || w_.paramScopes.empty()) return;
    pyLoopScope bound;
    pyBindTargetNames(left, w_.src, bound);
    auto pos = w_.paramIndex.find(root);
    for (const std::string& name : bound.vars) {
      w_.paramScopes.front().vars.insert(name);
      if (pos != w_.paramIndex.end()) w_.paramIndex[name] = pos->second;
    }
  }

  // Works out the loop's flags and depth, pushes its scope, and queues its parts. A loop can be
  // open without being scaling, which keeps fixed or endless loops out of the scaling depth.
  void OpenLoop(TSNode loop, bool isFor) {
    // Outside a measured body (a class body's walk, a parameter list's)
    // nothing below reads a loop's scope or its counters: it is walked in
    // the same order, unmeasured.
    if (!w_.metrics) {
      WalkUnmeasuredLoop(loop, isFor);
      return;
    }
    bool bounded = pyLoopBounded(loop, w_.src, w_.constLocals);
    const bool constant = pyLoopConstant(loop, w_.src, w_.constLocals);
    pyLoopScope scope;
    scope.amortizes = !constant;
    if (pyRoundLoop(loop, w_.src)) {
      scope.round = true;
      // A round loop is treated as bounded, so it adds to loopDepth but not to scalingLoopDepth.
      bounded = true;
    }
    scope.terminal = pyTerminalBlocks(pyField(loop, "body"));
    TSNode right = isFor ? pyField(loop, "right") : TSNode{};
    if (isFor) {
      // Tested before bounded is widened below, so a loop over a part of a parameter is still
      // noted with that parameter's position.
      if (!bounded && w_.metrics) {
        const std::string root = pyElementRoot(right, w_.src, w_.paramScopes);
        auto pos = root.empty() ? w_.paramIndex.end() : w_.paramIndex.find(root);
        if (pos != w_.paramIndex.end()) w_.metrics->loopsOverParam.insert(pos->second);
      }
      // Read before this loop's own scope is pushed. In "for o in orders: for l in o.lines" the
      // inner loop walks parts of the outer element, so together they count as one scaling level
      // and not two.
      const bool elementRooted = !pyElementRoot(right, w_.src, w_.loopScopes).empty();
      pyBindTargetNames(pyField(loop, "left"), w_.src, scope);
      bounded = bounded || elementRooted;
    }
    auto [batchNames, batch] = pyBatchLoop(loop, w_.src);
    if (batch) {
      scope.amortizes = true;
      scope.batch = true;
      // What a batch loop binds each round counts as its elements, so an inner "for row in page"
      // is rooted in them and does not add a scaling level.
      for (const std::string& name : batchNames) bodyScopeAdd(scope, name);
    }
    // The scope goes on before the iterable is walked, while the counters have yet to rise. The
    // inLoopHeader flag makes up for this by having recordInLoopCall look one scope further out.
    w_.loopScopes.push_back(std::move(scope));
    if (w_.metrics) {
      ++w_.metrics->loopCount;
      ++w_.metrics->decisions;
      // The counter has not been raised for this loop yet, hence the one: inside one open loop
      // this gives depth 2.
      w_.metrics->loopDepth = std::max<int64_t>(w_.metrics->loopDepth, w_.openLoops + 1);
      if (!bounded) {
        w_.metrics->scalingLoopDepth = std::max<int64_t>(w_.metrics->scalingLoopDepth, w_.openScalingLoops + 1);
      }
    }
    // Pops in this order: the iterable (header set), the header's end (the
    // counters rise), the other children, the close.
    stack_.push_back({loop, bodyOp::kCloseLoop, bounded, constant});
    // For a while loop there is no iterable to leave out, so its condition is walked with the
    // body. It runs on each round, and calls in it count as inside the loop.
    PushChildren(loop, right);
    stack_.push_back({loop, bodyOp::kEndHeader, bounded, constant, w_.inLoopHeader});
    if (!ts_node_is_null(right)) {
      // Set at once, as the iterable is the next step to pop. The step beneath it holds the former
      // value, which matters when this loop itself sits in another loop's header.
      w_.inLoopHeader = true;
      stack_.push_back({right, bodyOp::kVisit});
    }
  }

  void WalkUnmeasuredLoop(TSNode loop, bool isFor) {
    TSNode right = isFor ? pyField(loop, "right") : TSNode{};
    // An empty scope, there so that the closing step has one to pop. The flags below are true, so
    // openLoops is the one counter that moves.
    w_.loopScopes.emplace_back();
    stack_.push_back({loop, bodyOp::kCloseLoop, true, true});
    PushChildren(loop, right);
    stack_.push_back({loop, bodyOp::kEndHeader, true, true, w_.inLoopHeader});
    if (!ts_node_is_null(right)) {
      w_.inLoopHeader = true;
      stack_.push_back({right, bodyOp::kVisit});
    }
  }

  // The first clause's iterable is evaluated once, before any round. Those of later clauses run
  // again for each outer element, so they are walked inside.
  TSNode ComprehensionIterable(TSNode node) const {
    for (TSNode child : tsutil::NamedChildren(node)) {
      if (k_.forInClause.Has(child)) return pyField(child, "right");
    }
    return TSNode{};
  }

  // Treats a comprehension as a loop. Its steps pop as iterable, scope, the other parts, close, so
  // the element expression is walked after the names of its clauses are bound even though it comes
  // first in the source: in [f(x) for x in load()], load is outside the loop and f inside.
  void Comprehension(TSNode node) {
    TSNode iterable = ComprehensionIterable(node);
    const bool constant = !ts_node_is_null(iterable) && pyConstantIterable(iterable, w_.src, &w_.constLocals);
    // The same note OpenLoop makes: the position of the parameter this iterates over.
    if (!constant && w_.metrics) {
      const std::string root = pyElementRoot(iterable, w_.src, w_.paramScopes);
      auto pos = root.empty() ? w_.paramIndex.end() : w_.paramIndex.find(root);
      if (pos != w_.paramIndex.end()) w_.metrics->loopsOverParam.insert(pos->second);
    }
    const bool elementRooted = !pyElementRoot(iterable, w_.src, w_.loopScopes).empty();
    // Walking a part of an outer loop's element, or a constant, adds to loopDepth but not to
    // scalingLoopDepth.
    const bool scaling = !constant && !elementRooted;
    if (w_.metrics) {
      ++w_.metrics->loopCount;
      ++w_.metrics->decisions;
      w_.metrics->loopDepth = std::max<int64_t>(w_.metrics->loopDepth, w_.openLoops + 1);
      if (scaling) {
        w_.metrics->scalingLoopDepth = std::max<int64_t>(w_.metrics->scalingLoopDepth, w_.openScalingLoops + 1);
      }
    }
    stack_.push_back({node, bodyOp::kCloseLoop, !scaling, constant});
    // Every child but the first clause's iterable, inside the comprehension.
    std::vector<TSNode> parts;
    // A vector of its own and not children_, which PushChildren may empty while this loop is still
    // going through the parts.
    bodyChildren(node, parts);
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
      if (k_.forInClause.Has(*it)) {
        // The for clause is opened up here so that the iterable can be left out. In later clauses
        // no child matches it, and everything is pushed.
        PushChildren(*it, iterable);
      } else {
        stack_.push_back({*it, bodyOp::kVisit});
      }
    }
    stack_.push_back({node, bodyOp::kEnterComp, !scaling, constant});
    if (!ts_node_is_null(iterable)) stack_.push_back({iterable, bodyOp::kVisit});
  }

  void EnterComprehension(TSNode node, bool bounded, bool constant) {
    pyLoopScope scope;
    scope.amortizes = !constant;
    // Binds the targets of every clause at once. The scope is pushed here, after the iterable, so
    // no header flag is needed as it is for a for loop.
    for (TSNode child : tsutil::NamedChildren(node)) {
      if (k_.forInClause.Has(child)) pyBindTargetNames(pyField(child, "left"), w_.src, scope);
    }
    RaiseLoop(bounded, constant);
    w_.loopScopes.push_back(std::move(scope));
  }

  void NestedScope(TSNode node) {
    // The entry must exist before the decorators run: Decorator adds route indexes to it and
    // Definition reads them.
    saved_.emplace_back();
    if (!k_.decorated.Has(node)) {
      Definition(node);
      return;
    }
    // Pushed first, so the definition pops after all its decorators.
    stack_.push_back({pyField(node, "definition"), bodyOp::kDefinition});
    const std::vector<TSNode> named = tsutil::NamedChildren(node);
    for (auto it = named.rbegin(); it != named.rend(); ++it) {
      TSNode dec = *it;
      if (!k_.decorator.Has(dec)) continue;
      // The decorator's call, pushed after this step, pops before it. Its call edge is therefore
      // recorded ahead of the route.
      stack_.push_back({dec, bodyOp::kDecorator});
      TSNode call = firstChildOfKind(dec, "call");
      if (!ts_node_is_null(call)) stack_.push_back({call, bodyOp::kVisit});
    }
  }

  void Decorator(TSNode dec) {
    // A bare name such as @cached is recorded as a value reference. A decorator written as a call
    // has had that call visited already.
    if (ts_node_is_null(firstChildOfKind(dec, "call"))) {
      TSNode ident = firstChildOfKind(dec, "identifier");
      if (!ts_node_is_null(ident)) w_.emitValueRef(ident);
    }
    if (!saved_.empty()) w_.emitDecoratorRoute(dec, Text(dec), saved_.back().routeIdx);
  }

  void Definition(TSNode def) {
    // With no definition there will be no restoring step, so the entry NestedScope made is dropped
    // here.
    if (ts_node_is_null(def)) {
      saved_.pop_back();
      return;
    }
    bodySaved& s = saved_.back();
    s.metrics = w_.metrics;
    s.localBound = w_.localBound;
    s.localTypes = w_.localTypes;
    s.openLoops = w_.openLoops;
    s.openScalingLoops = w_.openScalingLoops;
    s.openAmortizingLoops = w_.openAmortizingLoops;
    // Defining a function does not run it, so nothing in its body counts towards the function
    // around it, and the loop counters start again from zero.
    w_.metrics = nullptr;
    w_.openLoops = 0;
    w_.openScalingLoops = 0;
    w_.openAmortizingLoops = 0;

    // Starts from the enclosing names, since a nested function sees them, and adds the
    // definition's own name. A class body adds nothing beyond that.
    StringSet bound = w_.localBound ? *w_.localBound : StringSet{};
    pyBindTargets(pyField(def, "name"), w_.src, bound);
    if (k_.functionDef.Has(def)) {
      TSNode params = pyField(def, "parameters");
      TSNode body = pyField(def, "body");
      pyParamBoundNames(params, w_.src, bound);
      if (!ts_node_is_null(body)) {
        w_.addBoundInBody(body, bound);
        // Imports inside a function body are deferred ones.
        const bool savedDefer = w_.deferImports;
        w_.deferImports = true;
        // Must come before types are collected, as both collectors below look names up in the
        // imports.
        w_.registerBodyImports(body);
        w_.deferImports = savedDefer;
      }
      StringMap types = w_.localTypes ? *w_.localTypes : StringMap{};
      for (auto& [name, type] : collectParamTypes(params, w_.src, &w_.imports, w_.modPath)) {
        // A parameter replaces an outer variable of the same name, and typed assignments in the
        // body then replace the parameter's type.
        types.insert_or_assign(name, type);
      }
      w_.addLocalTypesInBody(body, types);
      w_.localTypes = std::move(types);
    }
    w_.localBound = std::move(bound);

    // A function decorated as a route gets a fact of its own, and calls in its body are credited
    // to it. Those of other nested functions go to the enclosing owner.
    if (!s.routeIdx.empty() && k_.functionDef.Has(def)) {
      const int handler = w_.emitNestedRouteHandler(def, s.routeIdx);
      if (handler >= 0) {
        w_.ownerStack.push_back(handler);
        s.pushedHandler = true;
      }
    }
    // Pushed beneath the children, so the enclosing state comes back after the last of them.
    stack_.push_back({def, bodyOp::kRestoreScope});
    PushChildren(def);
  }

  // Puts back what Definition saved. Entries close innermost first, so the last one is always the
  // right one, and it can be moved from as it is dropped at the end.
  void Restore() {
    bodySaved& s = saved_.back();
    if (s.pushedHandler && !w_.ownerStack.empty()) w_.ownerStack.pop_back();
    w_.metrics = s.metrics;
    w_.localBound = std::move(s.localBound);
    w_.localTypes = std::move(s.localTypes);
    w_.openLoops = s.openLoops;
    w_.openScalingLoops = s.openScalingLoops;
    w_.openAmortizingLoops = s.openAmortizingLoops;
    saved_.pop_back();
  }

  pyWalker& w_;
  const bodyKinds& k_;
  std::vector<bodyStep> stack_;
  // One entry per nested definition that is open, the innermost last.
  std::vector<bodySaved> saved_;
  std::vector<TSNode> children_;
};

// The names of the current class's methods, or null outside a class.
const StringSet* bodyClassMethods(const pyWalker& w) { return w.methodSets.empty() ? nullptr : &w.methodSets.back(); }

bool bodyIsClassMethod(const pyWalker& w, std::string_view name) {
  const StringSet* methods = bodyClassMethods(w);
  return methods && methods->count(name) != 0;
}

// Joins the module, the open classes from the outside in, and the name: module app.svc, class
// Order and method total give app.svc.Order.total.
std::string bodyClassPath(const pyWalker& w, std::string_view name) {
  std::string out = w.modPath;
  for (const std::string& cls : w.classStack) {
    out += '.';
    out += cls;
  }
  out += '.';
  out.append(name);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Tables.

const StringSet& pyBuiltins() {
  // A bare call to one of these makes no edge. The exception names are here so that raising
  // ValueError(...) is not recorded as constructing a project class.
  static const StringSet set{
      "print",          "len",          "range",       "enumerate",      "zip",           "map",
      "filter",         "sorted",       "reversed",    "list",           "dict",          "set",
      "tuple",          "str",          "int",         "float",          "bool",          "bytes",
      "type",           "isinstance",   "issubclass",  "hasattr",        "getattr",       "setattr",
      "delattr",        "callable",     "repr",        "hash",           "id",            "abs",
      "round",          "min",          "max",         "sum",            "any",           "all",
      "next",           "iter",         "open",        "super",          "object",        "property",
      "staticmethod",   "classmethod",  "vars",        "dir",            "globals",       "locals",
      "exec",           "eval",         "compile",     "input",          "format",        "chr",
      "ord",            "hex",          "oct",         "bin",            "pow",           "divmod",
      "slice",          "NotImplemented", "Exception", "ValueError",     "TypeError",     "KeyError",
      "IndexError",     "AttributeError", "RuntimeError", "StopIteration", "GeneratorExit", "SystemExit",
      "KeyboardInterrupt"};
  return set;
}

const StringSet& pyIOMethodNames() {
  // Matched by method name alone, whatever the receiver, so a name used widely for other purposes
  // would mark many functions as doing I/O.
  static const StringSet set{"execute",
                             "executemany",
                             "scalars",
                             "scalar",
                             "fetchone",
                             "fetchall",
                             "fetchmany",
                             "commit",
                             "flush",
                             "bulk_create",
                             "bulk_update",
                             "bulk_save_objects",
                             "bulk_insert_mappings",
                             "add_all",
                             "get_or_create",
                             "update_or_create",
                             "urlopen",
                             "upload_fileobj",
                             "upload_file",
                             "download_fileobj",
                             "download_file",
                             "put_object",
                             "get_object",
                             "delete_object",
                             "delete_objects",
                             "head_object",
                             "copy_object",
                             "list_objects_v2",
                             "upload_from_filename",
                             "upload_from_file",
                             "upload_from_string",
                             "download_to_filename",
                             "download_to_file",
                             "download_as_bytes"};
  return set;
}

// ---------------------------------------------------------------------------
// The walk.

void pyWalker::walkBody(TSNode block) {
  bodyForChildren(block, [&](TSNode child) { walkStatement(child); });
}

// The three entry points start the same walk, and the kind of the root node decides how it is
// handled.
void pyWalker::walkForCalls(TSNode node) { bodyWalk(*this).Run(node); }

void pyWalker::walkNestedScope(TSNode node) { bodyWalk(*this).Run(node); }

void pyWalker::walkComprehension(TSNode node) { bodyWalk(*this).Run(node); }

// Names the callee of a call and credits it to the open owner. Methods on self, receivers whose
// type is known and resolvable bare names give "calls", a capitalised bare name gives
// "instantiates". Other calls make no edge, though an I/O call on an unknown receiver may still
// enter the loop lists.
void pyWalker::emitCallEdge(TSNode function) {
  if (ownerStack.empty() || ts_node_is_null(function)) return;
  const int owner = ownerStack.back();
  if (owner < 0 || static_cast<size_t>(owner) >= facts.size()) return;
  const bodyKinds& k = bodyKinds::Get();
  auto recordCall = [&](const std::string& target) {
    if (!metrics || target.empty()) return;
    // A function is recursive when a call resolves to its own full name.
    if (target == funcSymbol) metrics->recursive = true;
    recordInLoopCall(target);
  };
  if (k.attribute.Has(function)) {
    TSNode object = pyField(function, "object");
    TSNode attr = pyField(function, "attribute");
    if (ts_node_is_null(object) || ts_node_is_null(attr)) return;
    const std::string o(text(object));
    const std::string n(text(attr));
    if (o == "self" || o == "cls") {
      // A method the current class does not define itself, such as an inherited one, gets no edge.
      if (!bodyIsClassMethod(*this, n)) return;
      const std::string target = bodyClassPath(*this, n);
      facts[owner].AddRelation("calls", facts::Str(target));
      recordCall(target);
      return;
    }
    std::string type;
    if (localTypes) {
      auto it = localTypes->find(o);
      if (it != localTypes->end()) type = it->second;
    }
    // A name present in the local types hides an import of the same name, even when its type there
    // is empty.
    if (type.empty() && !(localTypes && localTypes->count(o))) {
      auto it = imports.find(o);
      if (it != imports.end()) type = it->second;
    }
    // What is left is tried in turn: the type of an attribute on self, then the result type of a
    // call such as make().run().
    if (type.empty()) type = selfAttrType(object);
    if (type.empty() && bodyKinds::Get().call.Has(object)) type = callResultType(object);
    if (type.empty()) {
      recordWrittenIOCall(object, o, n);
      return;
    }
    const std::string target = type + "." + n;
    facts[owner].AddRelation("calls", facts::Str(target));
    recordCall(target);
    // The type may be an interface, so the same method on the classes implementing it is added
    // too.
    emitImplementorCalls(owner, n, type);
    return;
  }
  if (k.identifier.Has(function)) {
    const std::string n(text(function));
    if (pyBuiltins().count(n) || (localBound && localBound->count(n))) return;
    // By Python's naming custom a capitalised name is a class. It is recorded as written, without
    // going through the imports.
    if (pyCapitalized(n)) {
      facts[owner].AddRelation("instantiates", facts::Str(n));
      return;
    }
    const std::string target = resolveCall(n);
    if (target.empty()) return;
    facts[owner].AddRelation("calls", facts::Str(target));
    // Inside a class, resolveCall maps a bare name to the method of that name, but a bare call in
    // Python does not reach the method, so it is not taken as recursion.
    if (metrics && !bodyIsClassMethod(*this, n) && target == funcSymbol) metrics->recursive = true;
    recordInLoopCall(target);
  }
}

// Tries local names, methods of the class, imports, then the module itself; the first match wins,
// and a local name gives "" because its target is unknown. In module app.svc an unimported load
// becomes app.svc.load, provided the index lists it. Without an index that is assumed.
std::string pyWalker::resolveCall(std::string_view name) const {
  if (localBound && localBound->count(name)) return "";
  if (bodyIsClassMethod(*this, name)) return bodyClassPath(*this, name);
  auto it = imports.find(name);
  if (it != imports.end()) return it->second;
  std::string local = modPath + "." + std::string(name);
  if (!index) return local;
  auto defs = index->moduleDefs.find(modPath);
  if (defs != index->moduleDefs.end() && defs->second.count(name)) return local;
  return "";
}

// Feeds two lists. Any open loop puts the target in callsInLoop, while the scaling list takes it
// after the exemptions below. The target is also left in lastCallTarget for VisitCall, even
// outside loops.
void pyWalker::recordInLoopCall(std::string_view target) {
  if (!metrics || target.empty()) return;
  lastCallTarget.assign(target);
  if (openLoops > 0 && metrics->inLoopSeen.emplace(target).second) metrics->callsInLoop.emplace_back(target);
  const pyLoopScope* scope = nullptr;
  // In a header the top scope is the loop about to start, which the call is not yet in, so the
  // scope beneath it is the one that applies.
  const size_t depth = inLoopHeader ? 2 : 1;
  if (loopScopes.size() >= depth) scope = &loopScopes[loopScopes.size() - depth];
  if (scope) {
    // A call made once per chunk or page is what batching is for, so it is not listed as scaling.
    if (scope->batch) return;
    // A round loop on its own does not make its calls scale, but inside a scaling loop they do.
    if (scope->round && openScalingLoops == 0) return;
    if (bodyHoldsTerminal(*scope, callStart)) return;
  }
  // When each open loop has a constant length, the number of calls is fixed too.
  if (openAmortizingLoops < 1) return;
  auto [it, added] = metrics->scalingCallDepth.try_emplace(std::string(target), 0);
  // Keeps the deepest level seen: a target called at depths 1 and 2 ends at 2. One called where no
  // scaling loop is open stays at 0.
  if (it->second < openScalingLoops) it->second = openScalingLoops;
  if (metrics->inScalingSeen.emplace(target).second) metrics->callsInScalingLoop.emplace_back(target);
}

// Notes how a call uses the loop's element: -1 when it is the receiver, as in order.save(), else
// its place among the positional arguments, so save(db, order) gives 1. Each target is noted once,
// at the first call where an element is found.
void pyWalker::noteCallOnLoopElement(TSNode call, TSNode function, std::string_view target) {
  if (!metrics || target.empty() || openScalingLoops <= 0 || loopScopes.empty()) return;
  if (metrics->onElementSeen.count(target)) return;
  const bodyKinds& k = bodyKinds::Get();
  std::optional<int64_t> position;
  if (k.attribute.Has(function) && !pyElementRoot(pyField(function, "object"), src, loopScopes).empty()) {
    position = -1;
  } else {
    std::vector<TSNode> args;
    bodyChildren(pyField(call, "arguments"), args);
    int64_t i = 0;
    for (TSNode arg : args) {
      // Commas and brackets are children too and must not advance the position.
      if (!ts_node_is_named(arg)) continue;
      // Keyword arguments have no position, so the search ends at the first one.
      if (k.keywordArgument.Has(arg)) break;
      if (!pyElementRoot(arg, src, loopScopes).empty()) {
        position = i;
        break;
      }
      ++i;
    }
  }
  if (!position) return;
  metrics->onElementSeen.emplace(target);
  metrics->callsOnLoopElement.emplace_back(target);
  // Runs parallel to callsOnLoopElement: the two lists must grow together, as entries are matched
  // by index.
  metrics->callsOnLoopElementArg.push_back(*position);
}

// Covers I/O calls in loops whose receiver has no known type. The target is the text as written,
// for example session.execute, and no edge is made for it.
void pyWalker::recordWrittenIOCall(TSNode receiver, std::string_view receiverText, std::string_view method) {
  if (!metrics || openLoops <= 0) return;
  if (!pyIOMethodNames().count(method) || bodyFetchMethods().count(method)) return;
  // The receiver must be plain dotted names, as the text of get_db().execute would not work as a
  // name.
  if (!pyIsNamePath(receiver)) return;
  std::string_view first = receiverText.substr(0, receiverText.find('.'));
  // A receiver starting with a standard library module is left out, unless a local variable has
  // taken that name.
  if (pyStdlibModules().count(first) && !(localBound && localBound->count(first))) return;
  std::string key(receiverText);
  key += '.';
  key.append(method);
  // Marks the key as source text, to tell it from resolved targets in the same lists.
  metrics->written.insert(key);
  recordInLoopCall(key);
  // recordInLoopCall has just set this. Clearing it keeps the written key out of the loop element
  // lists.
  lastCallTarget.clear();
}

void pyWalker::emitImplementorCalls(int owner, std::string_view method, std::string_view receiverType) {
  if (owner < 0) return;
  if (deferImpl) {
    // Kept by index for applyPendingImplementors, so facts must not be reordered or removed before
    // that runs.
    pending.push_back(pyImplCall{owner, std::string(method), std::string(receiverType)});
    return;
  }
  if (index && static_cast<size_t>(owner) < facts.size()) {
    addImplementorCalls(facts[owner], method, receiverType, *index);
  }
}

// Makes a fact for a route handler defined inside a function and links each route to it. Returns
// the fact's index, which Definition pushes as owner, or -1 when there is no owner or no name.
int pyWalker::emitNestedRouteHandler(TSNode function, const std::vector<int>& routeIdx) {
  if (ownerStack.empty()) return -1;
  const int owner = ownerStack.back();
  if (owner < 0 || static_cast<size_t>(owner) >= facts.size()) return -1;
  if (ts_node_is_null(pyField(function, "name"))) return -1;
  // Named below the enclosing fact: index inside app.main.create_app becomes
  // app.main.create_app.index. The string is a copy, so it outlasts the push_back that may move
  // the facts.
  const std::string name = std::string(facts[owner].name) + "." + pyFuncName(function, src);
  facts::Fact fact;
  fact.kind = "symbol";
  fact.name = facts::Str(name);
  fact.file = facts::Str(relFile);
  fact.line = pyLine(function);
  fact.SetProp("symbol_kind", "function");
  fact.SetProp("exported", false);
  fact.SetProp("language", "python");
  fact.SetProp("web_component", "route_handler");
  std::string_view whole = text(function);
  const size_t b = whole.find_first_not_of(" \t\r\n\f\v");
  const size_t e = whole.find_last_not_of(" \t\r\n\f\v");
  std::string_view trimmed = b == std::string_view::npos ? std::string_view{} : whole.substr(b, e - b + 1);
  // The node's text begins with the keyword for "async def", so no search for a child node is
  // needed.
  if (trimmed.size() > 5 && trimmed.starts_with("async ")) fact.SetProp("async", true);
  fact.AddRelation("declares", facts::Str(dir));
  facts.push_back(std::move(fact));
  const int idx = static_cast<int>(facts.size()) - 1;
  for (int r : routeIdx) {
    if (r < 0 || static_cast<size_t>(r) >= facts.size()) continue;
    facts[r].SetProp("handler", name);
    facts[r].AddRelation("handled_by", facts::Str(name));
  }
  return idx;
}

// ---------------------------------------------------------------------------
// Free helpers.

bool pyIsNamePath(TSNode node) {
  const bodyKinds& k = bodyKinds::Get();
  while (k.attribute.Has(node)) node = pyField(node, "object");
  // a.b.c peels down to the identifier a and passes, while a().b ends on a call and fails.
  return k.identifier.Has(node);
}

// Judges the call as written, without resolving types: a known I/O method on any receiver,
// anything reached through an HTTP module such as requests.get(url), or a bare open or urlopen.
bool pyIsIODirectCall(TSNode function, std::string_view src) {
  const bodyKinds& k = bodyKinds::Get();
  if (k.attribute.Has(function)) {
    if (pyIOMethodNames().count(pyText(pyField(function, "attribute"), src))) return true;
    std::string_view object = pyText(pyField(function, "object"), src);
    // Cutting at the first dot lets httpx.Client().get(url) match through httpx.
    return bodyHTTPModules().count(object.substr(0, object.find('.'))) != 0;
  }
  if (k.identifier.Has(function)) {
    std::string_view name = pyText(function, src);
    return name == "open" || name == "urlopen";
  }
  return false;
}

bool pyLoopConstant(TSNode loop, std::string_view src, const StringSet& constLocals) {
  // A while loop has no iterable, so it is never constant.
  if (!bodyKinds::Get().forStmt.Has(loop)) return false;
  TSNode right = pyField(loop, "right");
  return !ts_node_is_null(right) && pyConstantIterable(right, src, &constLocals);
}

// Looks at the literal condition alone: "while True" and "while 1" qualify, "while 0" does not,
// and a break in the body makes no difference.
bool pyLoopInfinite(TSNode loop, std::string_view src) {
  if (!bodyKinds::Get().whileStmt.Has(loop)) return false;
  TSNode cond = pyField(loop, "condition");
  std::string_view kind = pyKind(cond);
  if (kind == "true") return true;
  return kind == "integer" && pyText(cond, src) != "0";
}

// The length of such a loop does not follow from the size of a collection, so it adds no scaling
// level.
bool pyLoopBounded(TSNode loop, std::string_view src, const StringSet& constLocals) {
  return pyLoopConstant(loop, src, constLocals) || pyLoopInfinite(loop, src);
}

void addImplementorCalls(facts::Fact& fact, std::string_view method, std::string_view receiverType,
                         const pySymbolIndex& index) {
  StringSet handled;
  const size_t dot = receiverType.rfind('.');
  // Implementors may be listed under the short or the full name, so app.ports.Store is looked up
  // as Store too. A type without a dot gives the same key twice, and the handled set keeps its
  // classes from being added again.
  const std::string_view keys[2] = {
      dot == std::string_view::npos ? receiverType : receiverType.substr(dot + 1), receiverType};
  for (std::string_view key : keys) {
    auto impls = index.implMap.find(key);
    if (impls == index.implMap.end()) continue;
    for (const std::string& cls : impls->second) {
      if (!handled.insert(cls).second) continue;
      auto info = index.classes.find(cls);
      // A class that does not define the method itself is passed over, so no edge leads to a
      // method that is not there.
      if (info == index.classes.end() || !info->second || !info->second->methods.count(method)) continue;
      fact.AddRelation("calls", facts::Str(cls + "." + std::string(method)));
    }
  }
}

void applyPendingImplementors(FactVec& ff, const std::vector<pyImplCall>& pending, const pySymbolIndex& index) {
  for (const pyImplCall& call : pending) {
    // The owner is an index into this very list, so ff must be the list the calls were collected
    // with.
    if (call.owner < 0 || static_cast<size_t>(call.owner) >= ff.size()) continue;
    addImplementorCalls(ff[call.owner], call.method, call.qualType, index);
  }
}

// Collects the names a target binds: "a, (b, *rest)" gives a, b and rest. Targets such as obj.x or
// d[k] bind no name and add nothing.
void pyBindTargets(TSNode target, std::string_view src, StringSet& names) {
  static const tsutil::KindSet patterns = pyKinds().Set(
      {"pattern_list", "tuple_pattern", "list_pattern", "list_splat_pattern", "dictionary_splat_pattern"});
  const bodyKinds& k = bodyKinds::Get();
  std::vector<TSNode> stack{target};
  while (!stack.empty()) {
    TSNode node = stack.back();
    stack.pop_back();
    if (ts_node_is_null(node)) continue;
    if (k.identifier.Has(node)) {
      names.emplace(pyText(node, src));
    } else if (patterns.Has(node)) {
      bodyPushChildren(node, stack);
    }
  }
}

void pyParamBoundNames(TSNode parameters, std::string_view src, StringSet& names) {
  if (ts_node_is_null(parameters)) return;
  static const tsutil::KindSet direct =
      pyKinds().Set({"identifier", "list_splat_pattern", "dictionary_splat_pattern"});
  static const tsutil::KindSet typed = pyKinds().Set({"typed_parameter"});
  static const tsutil::KindSet defaulted = pyKinds().Set({"default_parameter", "typed_default_parameter"});
  bodyForChildren(parameters, [&](TSNode child) {
    if (direct.Has(child)) {
      pyBindTargets(child, src, names);
    } else if (typed.Has(child)) {
      // A typed parameter's name has no field of its own, so each child is tried. The annotation
      // is wrapped in a node of another kind and binds nothing.
      bodyForChildren(child, [&](TSNode part) { pyBindTargets(part, src, names); });
    } else if (defaulted.Has(child)) {
      pyBindTargets(pyField(child, "name"), src, names);
    }
  });
}

// Gathers the names a function body binds, which hide imports and module functions of the same
// name. A nested definition contributes its name but not its contents, lambdas are skipped, and
// comprehension targets are left out since they live in their own scope.
void walkLocalBoundNames(TSNode node, std::string_view src, StringSet& names) {
  static const tsutil::KindSet lambda = pyKinds().Set({"lambda"});
  static const tsutil::KindSet defs = pyKinds().Set({"class_definition", "function_definition"});
  static const tsutil::KindSet decorated = pyKinds().Set({"decorated_definition"});
  static const tsutil::KindSet leftBinders =
      pyKinds().Set({"assignment", "augmented_assignment", "for_statement"});
  static const tsutil::KindSet named = pyKinds().Set({"named_expression"});
  static const tsutil::KindSet withItem = pyKinds().Set({"with_item"});
  static const tsutil::KindSet asPattern = pyKinds().Set({"as_pattern"});
  std::vector<TSNode> stack{node};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    if (ts_node_is_null(n)) continue;
    const TSSymbol sym = ts_node_symbol(n);
    if (lambda.Has(sym)) continue;
    if (defs.Has(sym)) {
      pyBindTargets(pyField(n, "name"), src, names);
      continue;
    }
    if (decorated.Has(sym)) {
      pyBindTargets(pyField(pyField(n, "definition"), "name"), src, names);
      continue;
    }
    if (leftBinders.Has(sym)) {
      // No continue here: the children still have to be walked, for a loop's body or a walrus on
      // the right-hand side.
      pyBindTargets(pyField(n, "left"), src, names);
    } else if (named.Has(sym)) {
      pyBindTargets(pyField(n, "name"), src, names);
    } else if (withItem.Has(sym)) {
      TSNode value = pyField(n, "value");
      if (asPattern.Has(value)) {
        TSNode alias = pyField(value, "alias");
        // The alias node wraps the target, so its children are tried, which also covers "with f()
        // as (a, b)".
        bodyForChildren(alias, [&](TSNode part) { pyBindTargets(part, src, names); });
      }
    }
    if (ts_node_child_count(n) != 0) bodyPushChildren(n, stack);
  }
}

void pyWalker::addBoundInBody(TSNode body, StringSet& names) {
  if (ts_node_is_null(body)) return;
  // Cached by node id, which is unique within one tree, so the cache must not outlive the tree.
  // Names are merged into what the caller already has.
  auto [it, added] = boundInBody.try_emplace(body.id);
  if (added) walkLocalBoundNames(body, src, it->second);
  names.insert(it->second.begin(), it->second.end());
}

void pyWalker::addLocalTypesInBody(TSNode body, StringMap& types) {
  if (ts_node_is_null(body)) return;
  auto [it, added] = localTypesInBody.try_emplace(body.id);
  // Types depend on the imports known at the time, so the cached ones are dropped once the imports
  // have changed since.
  if (added || it->second.importsVersion != importsVersion) {
    it->second.importsVersion = importsVersion;
    it->second.types.clear();
    collectLocalTypesNode(body, src, &imports, modPath, it->second.types);
  }
  // The same as reading the body into types: a name takes the type of its
  // last typed assignment.
  for (const auto& [name, type] : it->second.types) types.insert_or_assign(name, type);
}

// Parameters and body names together, worked out afresh on each call, unlike addBoundInBody.
StringSet collectLocalBoundNames(TSNode parameters, TSNode body, std::string_view src) {
  StringSet names;
  pyParamBoundNames(parameters, src, names);
  walkLocalBoundNames(body, src, names);
  return names;
}

}  // namespace tarvo::pythonextractor
