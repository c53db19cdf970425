// The body pass: calls, metrics and loops of one function body.
//
// One pre-order walk over the body (closures included: their calls count as
// the enclosing function's) gathers the call targets and the loop metrics.
// The walk keeps no exit frames: loops, scopes and one-time blocks close for
// the analysis at the first node that starts at or after their end, so each
// node first pops what it lies after.
#include <tree_sitter/api.h>

#include <algorithm>

#include "internal/extractors/goextractor/services.h"
#include "internal/extractors/goextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::goextractor {
namespace {

// A call's callee and arguments. T(x) with a type the grammar cannot read as
// an expression (a generic or composite type) is a conversion node, which
// is a call like any other here.
TSNode bodyCallee(TSNode call) {
  // Both node kinds feed the same call list, so the type of a conversion plays the part of the
  // callee: in T(x) the resolver gets T as it would get f in f(x).
  return goKind(call) == "type_conversion_expression" ? goField(call, "type") : goField(call, "function");
}
std::vector<TSNode> bodyCallArgs(TSNode call) {
  if (goKind(call) == "type_conversion_expression") {
    TSNode operand = goField(call, "operand");
    // A conversion takes one operand, so the result has at most one element; a null operand gives
    // an empty list instead of a list holding a null node.
    return ts_node_is_null(operand) ? std::vector<TSNode>{} : std::vector<TSNode>{operand};
  }
  return goNamedChildren(goField(call, "arguments"));
}

// A list that remembers what it already holds.
struct bodyDistinct {
  // Not owned: it points at a list inside the metrics being built, which must outlive this object.
  StringList* list;
  StringSet seen;
  // Returns true on the first add of a text. Later adds leave the list alone, so it keeps the
  // order of first appearance in the source.
  bool add(const std::string& s) {
    if (!seen.insert(s).second) return false;
    list->push_back(s);
    return true;
  }
  bool has(const std::string& s) const { return seen.count(s) > 0; }
};

// The kinds the body walk looks at, by symbol: it asks about every node.
struct bodyKinds {
  // Each of these kinds adds one decision by itself, so `case string, bool:` counts once. Binary
  // expressions are held apart because their operator must be read before they count.
  tsutil::KindSet decision = goKinds().Set({"if_statement", "expression_case", "type_case", "communication_case"});
  tsutil::KindSet binary = goKinds().Set({"binary_expression"});
  tsutil::KindSet forStatement = goKinds().Set({"for_statement"});
  tsutil::KindSet compositeLiteral = goKinds().Set({"composite_literal"});
  tsutil::KindSet call = goKinds().Set({"call_expression", "type_conversion_expression"});
  tsutil::KindSet assignment = goKinds().Set({"short_var_declaration", "assignment_statement"});
  tsutil::KindSet typeSwitch = goKinds().Set({"type_switch_statement"});
};

// Built on first use and shared by later walks, so the kind names are looked up once and the walk
// then compares symbols.
const bodyKinds& bodyK() {
  static const bodyKinds k;
  return k;
}

// An assignment's two sides: short variable declarations, assignment
// statements (any operator) and type-switch guards, which bind like :=.
struct bodyAssign {
  TSNode left{};
  TSNode right{};
};
std::optional<bodyAssign> bodyAssignOf(TSNode n) {
  const bodyKinds& K = bodyK();
  const TSSymbol k = ts_node_symbol(n);
  if (K.assignment.Has(k)) return bodyAssign{goField(n, "left"), goField(n, "right")};
  if (K.typeSwitch.Has(k)) {
    TSNode alias = goField(n, "alias");
    // `switch v.(type)` binds no name, so there is nothing to assign; `switch t := v.(type)` gives
    // t on the left and v on the right.
    if (ts_node_is_null(alias)) return std::nullopt;
    return bodyAssign{alias, goField(n, "value")};
  }
  return std::nullopt;
}

// The elements of one side: the expressions of an expression list, or the
// node itself.
std::vector<TSNode> bodySideItems(TSNode side) {
  if (goKind(side) == "expression_list") return goNamedChildren(side);
  if (ts_node_is_null(side)) return {};
  return {side};
}

// Holds the state of one walk: a stack for each sort of open region, plus the metrics under
// construction. visit() first closes finished regions, then sorts the node into a decision, loop,
// literal or call, and last lets an assignment pass loop elements on to new names.
class bodyWalker {
 public:
  // The symbol, parameters and context are kept as views and references, so the caller must keep
  // them alive for the whole walk.
  bodyWalker(std::string_view symbol, const StringSet& params, const resolveCtx& ctx, TSNode body)
      : symbol_(symbol), params_(params), ctx_(ctx), src_(ctx.src), body_(body) {}

  // Moves the metrics out and does not reset the decision count, so a walker serves one run.
  bodyMetrics run(TSNode body) {
    tsutil::Preorder(body, [&](TSNode n) {
      visit(n);
      return tsutil::Visit::kDescend;
    });
    // A body without decisions has one path. `if a && b {} else if c {}` has two ifs and one &&,
    // which makes 3 + 1 = 4.
    m_.cyclomatic = decisions_ + 1;
    return std::move(m_);
  }

 private:
  // Pre-order visits nodes by rising start, and regions nest, so the innermost end is on top and
  // popping from the back is enough. Ends are exclusive: a node that starts exactly at an end
  // already lies outside.
  void close(goPos p) {
    while (!once_.empty() && once_.back() <= p) once_.pop_back();
    while (!loops_.empty() && loops_.back() <= p) {
      // loops_ and heads_ grow and shrink together; call() relies on the top of heads_ belonging
      // to the innermost open loop.
      loops_.pop_back();
      heads_.pop_back();
    }
    while (!scaling_.empty() && scaling_.back() <= p) scaling_.pop_back();
    while (!repeat_.empty() && repeat_.back() <= p) repeat_.pop_back();
    while (!scopes_.empty() && scopes_.back().end <= p) scopes_.pop_back();
  }

  void visit(TSNode n) {
    // Must come before anything reads the stacks, or a call just after a loop would still count as
    // inside it.
    close(ts_node_start_byte(n));
    const bodyKinds& K = bodyK();
    const TSSymbol k = ts_node_symbol(n);
    if (K.decision.Has(k)) {
      ++decisions_;  // default cases are default_case
    } else if (K.binary.Has(k)) {
      // Only the short-circuit operators branch; a + b or a == b leaves the count as it is.
      std::string_view op = goText(goField(n, "operator"), src_);
      if (op == "&&" || op == "||") ++decisions_;
    } else if (K.forStatement.Has(k)) {
      goForParts f = goForPartsOf(n);
      if (ts_node_is_null(f.range)) {
        forLoop(n, f);
      } else {
        rangeLoop(f);
      }
    } else if (K.compositeLiteral.Has(k)) {
      std::string t = compositeLitType(n, ctx_);
      // Literals without a type name and types that isInternalTypeTarget turns down are left out,
      // and a repeated type is listed once.
      if (!t.empty() && isInternalTypeTarget(t, ctx_.pkgDir)) instantiates_.add(t);
    } else if (K.call.Has(k)) {
      call(n);
    }
    // Outside loops there is no element to follow, so assignments matter only while a scope is
    // open. A type switch comes here too, because its guard can bind an element to a new name.
    if (!scopes_.empty()) {
      if (std::optional<bodyAssign> a = bodyAssignOf(n)) assignment(*a);
    }
  }

  // Every loop counts here, constant bounds included. The depth is taken after the push, so a loop
  // inside another one records 2.
  void enterLoop(goPos bodyEnd) {
    ++m_.loopCount;
    ++decisions_;
    loops_.push_back(bodyEnd);
    m_.loopDepth = std::max(m_.loopDepth, static_cast<int>(loops_.size()));
  }

  void pushScaling(goPos bodyEnd) {
    scaling_.push_back(bodyEnd);
    m_.scalingLoopDepth = std::max(m_.scalingLoopDepth, static_cast<int>(scaling_.size()));
  }

  // A loop lands in one of three classes. Constant bounds neither repeat nor scale; an endless
  // loop, one that shares an outer cursor or one that drains a fetched batch repeats without
  // scaling; the remaining loops do both.
  void forLoop(TSNode loop, const goForParts& f) {
    const goPos bodyEnd = ts_node_end_byte(f.body);
    enterLoop(bodyEnd);
    const bool constBounded = goForConstBounded(loop, src_);
    // This test and drainsBatch read scopes_ while it still holds just the enclosing loops.
    // Pushing this loop's own scope earlier would let the loop match itself.
    const bool sharesCursor = goForSharesOuterCursor(loop, scopes_, src_);
    bool scales = false;
    if (!(ts_node_is_null(f.init) && ts_node_is_null(f.cond) && ts_node_is_null(f.post)) && !constBounded &&
        !sharesCursor) {
      scales = !drainsBatch(loop, scopes_, src_);
    }
    if (scales && referencesParam(f.cond, params_, src_)) m_.loopsOverParam = true;
    if (scales) pushScaling(bodyEnd);
    // Anything without constant bounds repeats, so the scaling loops are a subset of the repeating
    // ones.
    if (!constBounded) repeat_.push_back(bodyEnd);
    // Only the init counts as the head. In `for i := start(); i < n; i++` the call to start runs
    // once, while calls in the condition or the post statement run on each pass.
    loopHead head = newLoopHead(f.init, scales, !constBounded);
    // Calls inside these spans are treated like calls in the head: they do not count for this
    // loop, though they still count for the loops around it.
    head.once = terminalBlocks(f.body, src_);
    heads_.push_back(std::move(head));

    loopScope scope;
    if (goKind(f.init) == "short_var_declaration") {
      for (TSNode l : goNamedChildren(goField(f.init, "left"))) {
        if (goKind(l) == "identifier") scope.vars.emplace_back(goText(l, src_));
      }
    }
    scope.cursor = forCursor(loop, src_);
    scope.amortizes = scales;
    scope.end = bodyEnd;
    // A fetching loop hands its batch names to the scope even when the loop itself does not scale.
    // In `for { page, err := c.List(tok); ... }` a later range over page.Items then refers to a
    // loop variable and adds no scaling level.
    if (std::optional<goBatchFetch> fetch = goBatchLoop(loop, ctx_)) {
      scope.fetches = true;
      scope.amortizes = true;
      // With an iterator in charge the calls of the loop still repeat per element; without one,
      // each pass fetches a batch, and call() drops the direct calls from the repeating list.
      scope.batch = !fetch->iterating;
      for (std::string& name : fetch->names) scope.vars.push_back(std::move(name));
    }
    scopes_.push_back(std::move(scope));
  }

  void rangeLoop(const goForParts& f) {
    const goPos bodyEnd = ts_node_end_byte(f.body);
    enterLoop(bodyEnd);
    TSNode ranged = goField(f.range, "right");
    // Ranging over a literal, or over a local whose size the source text fixes, does not grow with
    // the data. Such a loop counts for loop depth but neither repeats nor scales.
    const bool overData =
        goKind(ranged) != "composite_literal" &&
        !(goKind(ranged) == "identifier" && bounded().count(goText(ranged, src_)) > 0);
    bool scales = false;
    if (overData) {
      if (referencesParam(ranged, params_, src_)) m_.loopsOverParam = true;
      // Ranging over a.Orders inside a range over accounts visits the children of the elements, so
      // the total work follows the data once: loop depth 2, scaling depth 1.
      const bool nested = referencesLoopVar(ranged, scopes_, src_);
      if (!nested) pushScaling(bodyEnd);
      repeat_.push_back(bodyEnd);
      scales = !nested;
    }
    // Go evaluates the ranged expression once before the first pass, so a call in it, as in `range
    // load()`, belongs outside this loop.
    loopHead head = newLoopHead(ranged, scales, overData);
    head.once = terminalBlocks(f.body, src_);
    heads_.push_back(std::move(head));

    loopScope scope;
    std::vector<TSNode> left = goNamedChildren(goField(f.range, "left"));
    for (size_t i = 0; i < left.size() && i < 2; ++i) {
      if (goKind(left[i]) == "identifier") scope.vars.emplace_back(goText(left[i], src_));
    }
    // Set for nested loops too, so that a third level ranging over the inner element is again seen
    // as nested.
    scope.amortizes = overData;
    scope.end = bodyEnd;
    scopes_.push_back(std::move(scope));
  }

  // Lets a name inherit the loop element it is assigned from: after `kids := it.Children`, a range
  // over kids counts as nested. The name joins the innermost scope and is forgotten when that loop
  // closes.
  void assignment(const bodyAssign& a) {
    if (!referencesLoopVar(a.right, scopes_, src_)) return;
    for (TSNode l : bodySideItems(a.left)) {
      if (goKind(l) != "identifier") continue;
      std::string_view name = goText(l, src_);
      if (name != "_") scopes_.back().vars.emplace_back(name);
    }
  }

  void call(TSNode n) {
    TSNode callee = bodyCallee(n);
    // f[T](…) of a package function is a call of f. The grammar reads the
    // instantiation as an index, a type instantiation or (with one
    // argument) a conversion to a generic type, by context.
    const std::string_view ck = goKind(callee);
    if (ck == "index_expression" || ck == "type_instantiation_expression" || ck == "generic_type") {
      TSNode base{};
      size_t typeArgs = 0;
      if (ck == "generic_type") {
        base = goField(callee, "type");
        typeArgs = goNamedChildren(goField(callee, "type_arguments")).size();
      } else {
        // The named children of the callee are the base and its type arguments, hence the minus
        // one. With two or more type arguments the callee is left as it stands.
        base = goField(callee, ck == "index_expression" ? "operand" : "type");
        typeArgs = goNamedChildren(callee).size() - 1;
      }
      std::string_view bk = goKind(base);
      // m[k](x) has the same shape as f[T](x), so the base must be a known function of the package
      // before the index is dropped.
      if (typeArgs == 1 && (bk == "identifier" || bk == "type_identifier") && ctx_.pkgFuncs != nullptr &&
          ctx_.pkgFuncs->count(goText(base, src_)) > 0) {
        callee = base;
      }
    }
    const std::string target = callTarget(callee, ctx_);
    // Calls without a resolved target leave no trace in any list, and they open no one-time block.
    if (target.empty()) return;
    calls_.add(target);
    if (once_.empty()) perCall_.add(target);
    // Pushed after the per-call check, so the Do call itself counts as per-call while the nodes
    // inside it, visited later, fall in the one-time block.
    if (isOnceDo(n, target, src_)) once_.push_back(ts_node_end_byte(n));

    const goPos start = ts_node_start_byte(n);
    int inLoop = static_cast<int>(loops_.size());
    int repeating = static_cast<int>(repeat_.size());
    int scaling = static_cast<int>(scaling_.size());
    // A call in the head of the innermost loop runs outside that loop, so its share is taken back.
    // With load() in the head of a loop nested in one other, the loop count goes from 2 to 1; with
    // no outer loop it drops to 0.
    if (!heads_.empty() && heads_.back().contains(start)) {
      --inLoop;
      repeating -= heads_.back().repeats ? 1 : 0;
      scaling -= heads_.back().scales ? 1 : 0;
    }
    if (inLoop > 0) inLoop_.add(target);
    // Clears the whole count, outer loops included, for calls directly in a batch loop. Loops
    // inside it push their own scope on top, so the calls on the items still repeat.
    if (!scopes_.empty() && scopes_.back().batch) repeating = 0;
    if (repeating > 0) {
      if (scaling > 0) {
        if (!m_.scalingCallDepth) m_.scalingCallDepth.emplace();
        int& depth = (*m_.scalingCallDepth)[target];
        // A target called from several places keeps its deepest one. Calls that repeat without
        // scaling get no entry, which is later written as depth 0.
        depth = std::max(depth, scaling);
      }
      inScaling_.add(target);
    }
    // The lookup comes first because the element test walks the arguments, and one hit per target
    // is enough.
    if (scaling > 0 && !onElement_.has(target) && passesLoopElement(n, scopes_, src_)) onElement_.add(target);
    // Compares names, so symbol_ must be spelled the way callTarget spells targets, as in pkg.F.
    if (target == symbol_) m_.recursiveSelf = true;
    if (isModuleLocalCallee(target)) {
      goStatedMethod stated = statedMethod(n, target, src_);
      // One open method anywhere in the body is enough to keep sets_method from being written,
      // whatever the other calls state.
      if (stated.open) {
        m_.requestMethodOpen = true;
      } else if (!stated.method.empty()) {
        m_.statedMethods.insert(stated.method);
      }
      goPathArg path = pathLiteralArg(n, src_);
      if (path.found) {
        // The entry is target, path and method with NUL between them, and the method may be empty.
        // The NULs go in with push_back, since appending "\0" as a C string would add nothing.
        std::string entry = target;
        entry.push_back('\0');
        entry += path.path;
        entry.push_back('\0');
        entry += stated.method;
        m_.clientPathCalls.push_back(std::move(entry));
      }
    }
  }

  std::string_view symbol_;
  const StringSet& params_;
  const resolveCtx& ctx_;
  std::string_view src_;
  // The body's bounded locals (boundedLocals), a walk of their own, read
  // when a loop first ranges over a name: most bodies have no such loop.
  const StringSet& bounded() {
    if (!bounded_) bounded_ = boundedLocals(body_, src_);
    return *bounded_;
  }
  TSNode body_;
  std::optional<StringSet> bounded_;

  // The lists below hold pointers into this member, so a walker must not be copied or moved: the
  // copy would go on writing into the first one's metrics.
  bodyMetrics m_;
  bodyDistinct calls_{&m_.calls, {}};
  bodyDistinct perCall_{&m_.callsPerCall, {}};
  bodyDistinct instantiates_{&m_.instantiates, {}};
  bodyDistinct inLoop_{&m_.callsInLoop, {}};
  bodyDistinct inScaling_{&m_.callsInScalingLoop, {}};
  bodyDistinct onElement_{&m_.callsOnLoopElement, {}};

  std::vector<goPos> loops_;
  std::vector<loopHead> heads_;
  std::vector<goPos> repeat_;
  std::vector<goPos> scaling_;
  std::vector<goPos> once_;
  std::vector<loopScope> scopes_;
  int decisions_ = 0;
};

// A list of texts for a prop; an empty one is written as null (the facts
// file keeps it that way).
base::Value bodyListOrNull(const StringList& list) {
  if (list.empty()) return base::Value(std::shared_ptr<const base::StringList>());
  base::StringList out;
  out.reserve(list.size());
  for (const std::string& s : list) out.emplace_back(s);
  return base::Value(std::move(out));
}

}  // namespace

bool loopHead::contains(goPos p) const {
  // The span is half-open, and without a head expression pos is kNoPos, so just the one-time spans
  // can match.
  if (pos != kNoPos && pos <= p && p < end) return true;
  for (const posSpan& s : once) {
    if (s.pos <= p && p < s.end) return true;
  }
  return false;
}

bodyMetrics analyzeBody(TSNode body, std::string_view symbolName, const StringSet& params,
                        const resolveCtx& ctx) {
  bodyWalker walker(symbolName, params, ctx, body);
  return walker.run(body);
}

// The receiver counts as a parameter. Unnamed and blank ones give no name, and type parameters and
// results are not read.
StringSet funcParamNames(TSNode funcDecl, std::string_view src) {
  StringSet names;
  for (std::string_view list : {"receiver", "parameters"}) {
    for (TSNode decl : goNamedChildren(goField(funcDecl, list))) {
      std::string_view k = goKind(decl);
      if (k != "parameter_declaration" && k != "variadic_parameter_declaration") continue;
      for (TSNode nameNode : goFieldChildren(decl, "name")) {
        std::string_view name = goText(nameNode, src);
        if (!name.empty() && name != "_") names.emplace(name);
      }
    }
  }
  return names;
}

// Finds locals whose element count the source text fixes: assigned from literals, grown only by
// appends at a loop level where a literal is also assigned, and not changed otherwise. Names are
// compared without regard to shadowing, so one unbounded use rules out every variable of that
// name.
StringSet boundedLocals(TSNode body, std::string_view src) {
  std::vector<goPos> loops;
  std::map<std::string, std::set<goPos>, std::less<>> literalLevels;
  std::map<std::string, std::set<goPos>, std::less<>> appendLevels;
  StringSet unbounded;
  tsutil::Preorder(body, [&](TSNode n) {
    const goPos start = ts_node_start_byte(n);
    while (!loops.empty() && loops.back() <= start) loops.pop_back();
    // The end byte of the innermost open loop stands for that loop, and kNoPos for the code
    // outside loops. Nested bodies end at different bytes, so the levels stay distinct.
    const goPos level = loops.empty() ? kNoPos : loops.back();
    if (bodyK().forStatement.Has(n)) {
      goForParts f = goForPartsOf(n);
      if (!ts_node_is_null(f.range)) {
        for (TSNode l : goNamedChildren(goField(f.range, "left"))) {
          if (goKind(l) == "identifier") unbounded.emplace(goText(l, src));
        }
      }
      loops.push_back(ts_node_end_byte(f.body));
      return tsutil::Visit::kDescend;
    }
    std::optional<bodyAssign> a = bodyAssignOf(n);
    if (!a) return tsutil::Visit::kDescend;
    const std::vector<TSNode> left = bodySideItems(a->left);
    const std::vector<TSNode> right = bodySideItems(a->right);
    for (size_t i = 0; i < left.size(); ++i) {
      TSNode l = left[i];
      std::string_view lk = goKind(l);
      if (lk == "identifier") {
        std::string name(goText(l, src));
        // In `a, b := f()` the second name has no partner on the right; the null node matches
        // neither form below, so b becomes unbounded like a.
        TSNode r = i < right.size() ? right[i] : TSNode{};
        std::string_view rk = goKind(r);
        if (rk == "composite_literal") {
          literalLevels[name].insert(level);
          continue;
        }
        if (rk == "call_expression" && goText(goField(r, "function"), src) == "append" &&
            goKind(goField(r, "function")) == "identifier") {
          std::vector<TSNode> args = goNamedChildren(goField(r, "arguments"));
          // Accepts x = append(x, a, b), where the text shows how many elements are added.
          // append(x, xs...) adds an unknown number, and append(ys, 1) starts from another slice.
          if (!args.empty() && goKind(args.back()) != "variadic_argument" && goKind(args[0]) == "identifier" &&
              goText(args[0], src) == name) {
            appendLevels[name].insert(level);
            continue;
          }
        }
        unbounded.insert(std::move(name));
        continue;
      }
      // x[i], x.f, *x, (x): the base identifier is changed in place.
      TSNode base = l;
      // Peels the target down to its variable, so x[0].f = 1 marks x. Anything else, such as a
      // call in the chain, ends the search without a name.
      for (;;) {
        std::string_view bk = goKind(base);
        if (bk == "index_expression" || bk == "selector_expression") {
          base = goField(base, "operand");
        } else if (bk == "unary_expression" && goText(goField(base, "operator"), src) == "*") {
          base = goField(base, "operand");
        } else if (bk == "parenthesized_expression") {
          std::vector<TSNode> kids = goNamedChildren(base);
          base = kids.size() == 1 ? kids[0] : TSNode{};
        } else {
          break;
        }
      }
      if (!ts_node_eq(base, l) && goKind(base) == "identifier") unbounded.emplace(goText(base, src));
    }
    return tsutil::Visit::kDescend;
  });
  StringSet out;
  for (const auto& [name, levels] : literalLevels) {
    if (unbounded.count(name) > 0) continue;
    bool ok = true;
    auto it = appendLevels.find(name);
    if (it != appendLevels.end()) {
      for (goPos lv : it->second) {
        // A literal outside a loop with an append inside it grows on each pass and is rejected.
        // With both in the same loop the variable starts afresh on each pass, so its size stays
        // fixed.
        if (levels.count(lv) == 0) {
          ok = false;
          break;
        }
      }
    }
    if (ok) out.insert(name);
  }
  return out;
}

// A null head, as in a loop without init, leaves the span unset. The caller fills in the one-time
// spans afterwards.
loopHead newLoopHead(TSNode head, bool scales, bool repeats) {
  loopHead h;
  if (!ts_node_is_null(head)) {
    h.pos = ts_node_start_byte(head);
    h.end = ts_node_end_byte(head);
  }
  h.scales = scales;
  h.repeats = repeats;
  return h;
}

bool referencesLoopVar(TSNode expr, const std::vector<loopScope>& scopes, std::string_view src) {
  if (ts_node_is_null(expr)) return false;
  StringSet names;
  for (const loopScope& s : scopes) {
    // Variables of loops that do not amortize, such as the i of a loop to 10, are no data elements
    // and must not make an inner loop look nested.
    if (!s.amortizes) continue;
    for (const std::string& v : s.vars) {
      if (!v.empty() && v != "_") names.insert(v);
    }
  }
  if (names.empty()) return false;
  return goMentionsAny(expr, [&](std::string_view name) { return names.count(name) > 0; }, src);
}

bool referencesParam(TSNode expr, const StringSet& params, std::string_view src) {
  if (ts_node_is_null(expr) || params.empty()) return false;
  return goMentionsAny(expr, [&](std::string_view name) { return params.count(name) > 0; }, src);
}

bool passesLoopElement(TSNode call, const std::vector<loopScope>& scopes, std::string_view src) {
  for (TSNode arg : bodyCallArgs(call)) {
    if (referencesLoopVar(arg, scopes, src)) return true;
  }
  TSNode callee = bodyCallee(call);
  // The receiver counts as an argument: x.Save() works on the element x even though nothing is
  // passed.
  if (goKind(callee) == "selector_expression") return referencesLoopVar(goField(callee, "operand"), scopes, src);
  return false;
}

void writeBodyMetricProps(facts::Fact& fact, const bodyMetrics& m) {
  fact.SetProp("cyclomatic", m.cyclomatic);
  if (m.loopDepth > 0) {
    fact.SetProp("loop_depth", m.loopDepth);
    fact.SetProp("scaling_loop_depth", m.scalingLoopDepth);
  }
  if (m.loopCount > 0) fact.SetProp("loop_count", m.loopCount);
  if (!m.clientPathCalls.empty()) fact.SetProp("client_path_calls", bodyListOrNull(m.clientPathCalls));
  // Two different methods, or one open request, leave it undecided which method the function sets,
  // and the prop is left out.
  if (m.statedMethods.size() == 1 && !m.requestMethodOpen) fact.SetProp("sets_method", *m.statedMethods.begin());
  // The lists below are drawn from calls that are inside a loop, so they are empty when this one
  // is and need no test of their own.
  if (!m.callsInLoop.empty()) {
    fact.SetProp("calls_in_loop", bodyListOrNull(m.callsInLoop));
    fact.SetProp("calls_in_scaling_loop", bodyListOrNull(m.callsInScalingLoop));
    // Runs parallel to calls_in_scaling_loop: entry i is the depth of call i, with 0 for calls
    // that have none. Targets b and a with only a recorded at 2 give [0, 2].
    base::ValueList depths;
    depths.reserve(m.callsInScalingLoop.size());
    for (const std::string& c : m.callsInScalingLoop) {
      int d = 0;
      if (m.scalingCallDepth) {
        auto it = m.scalingCallDepth->find(c);
        if (it != m.scalingCallDepth->end()) d = it->second;
      }
      depths.emplace_back(d);
    }
    fact.SetProp("calls_in_scaling_loop_depth", std::move(depths));
    fact.SetProp("calls_on_loop_element", bodyListOrNull(m.callsOnLoopElement));
  }
  if (m.loopsOverParam) fact.SetProp("loops_over_param", true);
  if (m.recursiveSelf) fact.SetProp("recursive_self", true);
}

void writeCallsOnce(facts::Fact& fact, const bodyMetrics& m) {
  const StringSet perCall(m.callsPerCall.begin(), m.callsPerCall.end());
  StringList once;
  for (const std::string& c : m.calls) {
    // One call outside a one-time block is enough to drop a target; what remains runs solely
    // inside such blocks.
    if (perCall.count(c) == 0) once.push_back(c);
  }
  if (!once.empty()) fact.SetProp("calls_once", bodyListOrNull(once));
}

}  // namespace tarvo::goextractor
