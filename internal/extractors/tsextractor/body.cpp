/*
 * Walks the syntax tree of a function body once and collects the calls it makes together with
 * loop, recursion, I/O and field-write metrics. collectCallsWithMetrics runs a tsBodyWalker, which
 * writes into a tsBodyMetrics and a relation list owned by the result; applyTSMetrics later copies
 * the metrics onto a symbol fact as properties. The walker keeps three loop counters and a stack
 * of loop scopes, and tasks on its own stack raise and restore them in matching pairs. Most
 * results are deduplicated in first-seen order, and some lists run parallel to each other, so
 * their order matters. declaresParameters is a separate query on a node and shares no state with
 * the walk.
 */
#include "internal/extractors/tsextractor/body.h"

#include <algorithm>
#include <array>
#include <span>

#include "internal/extractors/tsextractor/bodykinds.h"
#include "internal/extractors/tsextractor/calls.h"
#include "internal/extractors/tsextractor/io.h"
#include "internal/extractors/tsextractor/loops.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::tsextractor {

namespace {

using tsutil::TextView;

// Method names an unresolved call inside a loop is not recorded under: the
// everyday methods of arrays, strings, maps, promises and dates.
constexpr std::array<std::string_view, 56> kBuiltinMethods = {
    "toString",    "push",       "pop",          "shift",       "unshift",           "slice",
    "splice",      "join",       "concat",       "includes",    "indexOf",           "length",
    "trim",        "split",      "replace",      "keys",        "values",            "entries",
    "then",        "catch",      "finally",      "bind",        "call",              "apply",
    "has",         "get",        "set",          "add",         "delete",            "toFixed",
    "map",         "forEach",    "filter",       "reduce",      "sort",              "toLowerCase",
    "toUpperCase", "toLocaleLowerCase", "toLocaleUpperCase", "startsWith", "endsWith", "charAt",
    "padStart",    "padEnd",     "repeat",       "toLocaleDateString", "toLocaleString", "toLocaleTimeString",
    "toISOString", "getTime",    "getFullYear",  "getMonth",    "getDate",           "getHours",
    "getMinutes",  "getDay"};

bool IsBuiltinMethod(std::string_view name) {
  return std::find(kBuiltinMethods.begin(), kBuiltinMethods.end(), name) != kBuiltinMethods.end();
}

// Stands in for a null map in the call context, so the walker can hold plain references. It is
// allocated once and never freed, which keeps the reference valid even during program shutdown.
const NameMap& EmptyMap() {
  static const NameMap* empty = new NameMap();
  return *empty;
}

const NameSet& EmptySet() {
  static const NameSet* empty = new NameSet();
  return *empty;
}

// Compares positions, not node identity: a wrapper node that spans exactly the same bytes as its
// only child counts as the same.
bool SameRange(TSNode a, TSNode b) {
  return ts_node_start_byte(a) == ts_node_start_byte(b) && ts_node_end_byte(a) == ts_node_end_byte(b);
}

}  // namespace

// The state of one body walk. The walk visits nodes in the order of a
// recursive pre-order walk, but keeps its pending work on an explicit stack
// so that deeply nested input cannot overflow the call stack: every step
// that would run after a subtree (leaving a loop, a nested function or a
// callback) is itself a task pushed beneath that subtree's tasks.
class tsBodyWalker {
 public:
  // The walker keeps only references and views, so the source text, the context and both output
  // objects must outlive it.
  tsBodyWalker(const tsutil::KindTable& kinds, const tsBodyKinds& k, std::string_view source, std::string_view dir,
               std::string_view class_name, const tsCallContext& ctx, tsBodyMetrics& metrics,
               std::vector<facts::Relation>& relations)
      : kinds_(kinds),
        k_(k),
        source_(source),
        dir_(dir),
        class_name_(class_name),
        ctx_(ctx),
        imports_(ctx.imports ? *ctx.imports : EmptyMap()),
        member_roots_(ctx.member_roots ? *ctx.member_roots : EmptyMap()),
        return_types_(ctx.return_types ? *ctx.return_types : EmptyMap()),
        io_imports_(ctx.io_imports ? *ctx.io_imports : EmptySet()),
        m_(metrics),
        relations_(relations) {}

  // The cursor is created lazily by pushChildren and owned here; a copied walker would delete it
  // twice, hence the deleted copy operations.
  ~tsBodyWalker() {
    if (has_cursor_) ts_tree_cursor_delete(&cursor_);
  }
  tsBodyWalker(const tsBodyWalker&) = delete;
  tsBodyWalker& operator=(const tsBodyWalker&) = delete;

  // The parameter scope has to be ready before the first visit, because loops and declarators look
  // names up in it. node_ is kept for locals(), which may be asked much later.
  void run(TSNode node) {
    node_ = node;
    setupParamScope(node);
    tasks_.reserve(64);
    walk(node);
  }

 private:
  static constexpr uint32_t kIndexedChildren = 8;

  enum class Op : uint8_t { Walk, CallbackSubtree, EnterLoop, ExitLoop, ExitFunction, ExitCallback };

  struct Task {
    Op op;
    TSNode node;
    TSNode cb{};                        // CallbackSubtree: the callback
    int d = 0, u = 0, n = 0, base = 0;  // ExitFunction: the saved state
    int element_at = 0;                 // CallbackSubtree
    bool bounded = false;               // CallbackSubtree
    bool on_element = false;            // CallbackSubtree
    bool adds_u = false;                // EnterLoop, ExitLoop, ExitCallback
    bool adds_n = false;                // EnterLoop, ExitLoop, ExitCallback
  };

  void setupParamScope(TSNode node) {
    tsParamScopeResult params = tsParamScope(kinds_, tsEnclosingFunction(kinds_, node), source_);
    param_scope_ = std::move(params.scope);
    param_index_ = std::move(params.index);
  }

  // Scopes below base_ belong to enclosing functions and are hidden. With two outer loops and one
  // loop in a nested function, base_ is 2 and the span holds one scope. The span points into
  // scopes_, so it must not be kept across a push.
  std::span<const tsLoopScope> visibleScopes() const {
    return std::span<const tsLoopScope>(scopes_.data() + base_, scopes_.size() - base_);
  }
  // Wraps the single parameter scope as a span, so that tsElementRoot can trace an expression to a
  // parameter the same way it traces one to a loop element.
  std::span<const tsLoopScope> paramScopes() const { return std::span<const tsLoopScope>(&param_scope_, 1); }
  // The constant literal locals of the walked node, computed when the first
  // loop asks (most bodies have none).
  const NameSet* locals() {
    // A separate flag is needed because an empty optional is also a valid answer; testing locals_
    // alone would repeat the computation for each loop.
    if (!locals_done_) {
      locals_ = tsConstLiteralLocals(kinds_, node_, source_);
      locals_done_ = true;
    }
    return locals_ ? &*locals_ : nullptr;
  }

  // Walks one node and its subtree.
  void walk(TSNode root) {
    if (ts_node_is_null(root)) return;
    tasks_.push_back(Task{Op::Walk, root});
    while (!tasks_.empty()) {
      // Copied before the pop because the handlers push onto tasks_, which may reallocate and
      // would leave a reference dangling.
      Task t = tasks_.back();
      tasks_.pop_back();
      switch (t.op) {
        case Op::Walk:
          visit(t.node);
          break;
        case Op::CallbackSubtree:
          walkCallbackSubtree(t);
          break;
        case Op::EnterLoop:
          enterLoop(t);
          break;
        case Op::ExitLoop:
        case Op::ExitCallback:
          // Undoes exactly what entering did. Each entry pushes one scope, and the flags in the
          // task say which of the two optional counters were raised.
          scopes_.pop_back();
          --d_;
          if (t.adds_u) --u_;
          if (t.adds_n) --n_;
          break;
        case Op::ExitFunction:
          // The loops inside the function have already popped their own scopes by now, so only the
          // counters and base_ need restoring.
          d_ = t.d;
          u_ = t.u;
          n_ = t.n;
          base_ = static_cast<size_t>(t.base);
          break;
      }
    }
  }

  // Pushes the node's children so that the first is taken next. A child
  // with the range of `except` is left out; one whose range contains `cb`
  // becomes a callback-subtree task copied from `proto`.
  void pushChildren(TSNode node, TSNode except = TSNode{}, const Task* proto = nullptr) {
    const uint32_t count = ts_node_named_child_count(node);
    if (count == 0) return;
    // Tokens have nothing to look at: only named children are pushed.
    auto push = [&](TSNode child) {
      if (!ts_node_is_null(except) && SameRange(child, except)) return;
      // proto points to a task held in a local variable of the caller, not to an entry of tasks_,
      // so it stays valid while the pushes below grow the stack.
      if (proto != nullptr && tsByteContains(child, proto->cb)) {
        Task t = *proto;
        t.node = child;
        tasks_.push_back(t);
      } else {
        tasks_.push_back(Task{Op::Walk, child});
      }
    };
    if (count <= kIndexedChildren) {
      // Indexing costs a scan from the first child, cheaper than a cursor
      // for the few children most nodes have. Last first, so that the
      // first is taken next.
      for (uint32_t i = count; i > 0; --i) push(ts_node_named_child(node, i - 1));
      return;
    }
    if (!has_cursor_) {
      cursor_ = ts_tree_cursor_new(node);
      has_cursor_ = true;
    } else {
      ts_tree_cursor_reset(&cursor_, node);
    }
    // The cursor delivers children first to last, the wrong order for a stack. Only the part
    // pushed here is reversed; the tasks below it belong to ancestors and must stay in place. For
    // a node with many children one cursor pass is linear, where indexing each child would be
    // quadratic.
    size_t first = tasks_.size();
    if (ts_tree_cursor_goto_first_child(&cursor_)) {
      do {
        TSNode child = ts_tree_cursor_current_node(&cursor_);
        if (ts_node_is_named(child)) push(child);
      } while (ts_tree_cursor_goto_next_sibling(&cursor_));
    }
    std::reverse(tasks_.begin() + static_cast<std::ptrdiff_t>(first), tasks_.end());
  }

  // Records what the node itself contributes, then schedules its children. Branches that return
  // early have already scheduled them; falling through as well would visit the subtree twice and
  // count it twice.
  void visit(TSNode node) {
    const tsBodyKinds& k = k_;
    if (k.Is(k.function_boundary, node)) {
      // A nested function's loops start again at depth 0, and the outer
      // loops' elements are no longer elements inside it.
      Task exit{Op::ExitFunction, node};
      exit.d = d_;
      exit.u = u_;
      exit.n = n_;
      exit.base = static_cast<int>(base_);
      tasks_.push_back(exit);
      // Only the loop state is reset. Decisions, calls and maximum depths of a nested function
      // still go into the metrics of the walked body.
      d_ = u_ = n_ = 0;
      base_ = scopes_.size();
      pushChildren(node);
      return;
    }
    if (k.Is(k.variable_declarator, node)) {
      // Runs before the subtree is scheduled, so the new names are already known when later
      // siblings, such as a loop over the variable, are visited.
      variableDeclarator(node);
    } else if (k.Is(k.decision, node)) {
      ++m_.decisions;
    } else if (k.Is(k.binary_expression, node)) {
      if (tsBooleanOp(kinds_, node)) ++m_.decisions;
    } else if (k.Is(k.assignment, node)) {
      m_.noteFieldWrite(kinds_, node, source_);
    } else if (k.Is(k.loop, node)) {
      loop(node);
      return;
    } else if (k.Is(k.call_expression, node)) {
      if (call(node)) return;
    } else if (k.Is(k.new_expression, node)) {
      if (!m_.io_direct && tsIsIOConstructor(TextView(k.Field(node, k.f_constructor), source_))) {
        m_.io_direct = true;
      }
    } else if (k.Is(k.member_expression, node)) {
      thisMember(node);
    }
    pushChildren(node);
  }

  void variableDeclarator(TSNode node) {
    const tsBodyKinds& k = k_;
    TSNode value = k.Field(node, k.f_value);
    if (ts_node_is_null(value)) return;
    TSNode name = k.Field(node, k.f_name);
    // A variable taken from an element is an element too.
    if (scopes_.size() > base_ && !tsElementRoot(kinds_, value, source_, visibleScopes()).empty()) {
      tsLoopScope& inner = scopes_.back();
      tsBindPattern(kinds_, name, source_, [&](std::string_view n) { inner.addElem(n); });
    }
    // A variable taken from a parameter stands for that parameter.
    std::string_view root = tsElementRoot(kinds_, value, source_, paramScopes());
    if (root.empty()) return;
    auto it = param_index_.find(root);
    if (it == param_index_.end()) return;
    int index = it->second;
    tsBindPattern(kinds_, name, source_, [&](std::string_view n) {
      if (n.empty() || n == "_") return;
      param_scope_.elems.emplace(n);
      param_index_.insert_or_assign(std::string(n), index);
    });
  }

  // A root that is empty or not a known parameter name is ignored, so callers can pass the result
  // of a lookup without checking it.
  void markParam(std::string_view root) {
    if (root.empty()) return;
    auto it = param_index_.find(root);
    if (it != param_index_.end()) m_.loops_over_param.insert(it->second);
  }

  void loop(TSNode node) {
    const tsBodyKinds& k = k_;
    // The two properties feed different counters: a constant loop raises neither u_ nor n_, while
    // an infinite loop that is not constant raises n_ but not u_. A `for...of` over a parameter
    // inside a loop with a constant bound therefore has d_ 2, u_ 1 and n_ 1.
    const bool constant = tsLoopConstant(kinds_, node, source_, locals());
    bool bounded = constant || tsLoopInfinite(kinds_, node, source_);
    TSNode head{};
    if (k.Is(k.for_statement, node)) {
      // The parameter is marked before the element check below can set bounded, so a loop whose
      // source traces to both a parameter and an outer element is still reported for the
      // parameter.
      if (!bounded) markParam(tsForBoundRoot(kinds_, node, source_, paramScopes()));
      // A counted loop over the sub-collection of an outer loop's element
      // is not an unbounded loop.
      if (!tsForBoundRoot(kinds_, node, source_, visibleScopes()).empty()) bounded = true;
      head = k.Field(node, k.f_initializer);
    } else if (k.Is(k.for_in_statement, node)) {
      TSNode right = k.Field(node, k.f_right);
      if (!bounded) markParam(tsElementRoot(kinds_, right, source_, paramScopes()));
      if (!tsElementRoot(kinds_, right, source_, visibleScopes()).empty()) bounded = true;
      head = right;
    }
    ++m_.loop_count;
    ++m_.decisions;
    // The counters are raised only when the EnterLoop task runs, so the depth of this loop is the
    // current value plus one.
    m_.loop_depth = std::max(m_.loop_depth, d_ + 1);
    if (!bounded) m_.scaling_loop_depth = std::max(m_.scaling_loop_depth, u_ + 1);

    Task exit{Op::ExitLoop, node};
    exit.adds_u = !bounded;
    exit.adds_n = !constant;
    // Tasks run in reverse order of pushing: head, EnterLoop, the remaining children, ExitLoop.
    // Other loop kinds have no head here, so their condition is walked inside the loop, as are the
    // condition and increment of a `for`.
    tasks_.push_back(exit);
    pushChildren(node, head);
    Task enter = exit;
    enter.op = Op::EnterLoop;
    tasks_.push_back(enter);
    // The head runs at the outer depths: the call that produces the
    // iterated collection is not inside the loop.
    if (!ts_node_is_null(head)) tasks_.push_back(Task{Op::Walk, head});
  }

  void enterLoop(const Task& t) {
    const tsBodyKinds& k = k_;
    ++d_;
    if (t.adds_u) ++u_;
    if (t.adds_n) ++n_;
    if (k.Is(k.for_statement, t.node)) {
      scopes_.push_back(tsForScope(kinds_, t.node, source_));
    } else if (k.Is(k.for_in_statement, t.node)) {
      scopes_.push_back(tsForInScope(kinds_, t.node, source_, t.adds_n));
    } else {
      // Loops that bind no element still push an empty scope, because ExitLoop pops one without
      // asking which kind of loop it leaves.
      scopes_.push_back(tsLoopScope{});
    }
  }

  // The call procedure; true when the call carries an iteration callback
  // (its children are then already scheduled).
  bool call(TSNode node) {
    const tsBodyKinds& k = k_;
    if (!m_.io_direct && (tsIsIOCall(kinds_, node, source_, io_imports_) ||
                          tsPassesFetch(kinds_, node, source_, imports_))) {
      m_.io_direct = true;
    }
    // An empty result means the call could not be resolved. Such a call gives no relation and is
    // noted by its source text only, and only inside a loop.
    std::string target = resolveTSCall(kinds_, node, source_, dir_, class_name_, imports_, ctx_.field_types,
                                       member_roots_, return_types_);
    if (!target.empty()) {
      if (tsIsAngularHTTPTarget(target)) {
        m_.io_direct = true;
        if (std::find(m_.io_calls.begin(), m_.io_calls.end(), target) == m_.io_calls.end()) {
          m_.io_calls.push_back(target);
        }
      }
      // The relation is added once per target, but recordCall runs on each call, because a later
      // call may sit in a deeper loop and raise the recorded depth.
      relate(target);
      recordCall(target);
      noteCallOnLoopElement(node, target);
    } else if (d_ > 0) {
      auto [receiver, method] = tsMemberCall(kinds_, node, source_);
      // An unresolved `api.load()` in a loop is recorded as "api.load", while `list.push(x)` is
      // dropped because push is in the table.
      if (!method.empty() && !IsBuiltinMethod(method)) {
        if (receiver.empty()) {
          recordInLoop(method);
        } else {
          scratch_.assign(receiver).push_back('.');
          scratch_.append(method);
          recordInLoop(scratch_);
        }
      }
    }

    TSNode cb = tsIteratorCallback(kinds_, node, source_);
    if (ts_node_is_null(cb)) return false;
    bool bounded = tsIteratorReceiverBounded(kinds_, node, source_, locals());
    TSNode receiver = k.Field(k.Field(node, k.f_function), k.f_object);
    if (!bounded) markParam(tsElementRoot(kinds_, receiver, source_, paramScopes()));
    // Iterating over part of an outer element adds no scaling level. In `users.map(u =>
    // u.tags.forEach(t => save(t)))` the inner callback runs at d_ 2 and n_ 2, but u_ stays 1.
    bool on_element = !tsElementRoot(kinds_, receiver, source_, visibleScopes()).empty();
    ++m_.loop_count;
    ++m_.decisions;
    m_.loop_depth = std::max(m_.loop_depth, d_ + 1);
    if (!bounded && !on_element) m_.scaling_loop_depth = std::max(m_.scaling_loop_depth, u_ + 1);

    // The receiver expression is walked outside the loop.
    Task proto{Op::CallbackSubtree, node};
    // Only the child that contains the callback becomes a callback task; the others are walked at
    // the current depth. In a chain such as `a.filter(x => x.ok).map(y => y.id)` the filter call
    // belongs to the receiver of map, so the two loops count as neighbours with depth 1, not as
    // nested.
    proto.cb = cb;
    proto.bounded = bounded;
    proto.on_element = on_element;
    proto.element_at = tsCallbackElementAt(kinds_, node, source_);
    pushChildren(node, TSNode{}, &proto);
    return true;
  }

  void walkCallbackSubtree(const Task& t) {
    if (ts_node_is_null(t.node)) return;
    // Descends one level at a time towards the callback. Siblings met on the way, such as the
    // start value of a reduce, are walked as ordinary nodes outside the loop.
    if (!SameRange(t.node, t.cb)) {
      pushChildren(t.node, TSNode{}, &t);
      return;
    }
    // The callback itself: its body runs once per element. It is no
    // function boundary here.
    Task exit{Op::ExitCallback, t.node};
    exit.adds_u = !t.bounded && !t.on_element;
    exit.adds_n = !t.bounded;
    // The counters can go up at once, without an enter task, because nothing that belongs outside
    // the loop is left to walk in this subtree.
    ++d_;
    if (exit.adds_u) ++u_;
    if (exit.adds_n) ++n_;
    scopes_.push_back(tsCallbackScope(kinds_, t.cb, source_, !t.bounded, t.element_at));
    tasks_.push_back(exit);
    // Schedules the callback's children rather than the callback itself: visiting it would take
    // the function-boundary branch and reset the loop depths to 0.
    pushChildren(t.cb);
  }

  // Turns `this.total` in class Cart of directory src/app into the target "src/app.Cart.total". A
  // plain read of a field gives a "calls" relation too. For `this.save()` the member expression is
  // visited after the call, and relate drops the target if the call already resolved to the same
  // name.
  void thisMember(TSNode node) {
    const tsBodyKinds& k = k_;
    if (class_name_.empty()) return;
    if (!k.Is(k.this_kind, k.Field(node, k.f_object))) return;
    TSNode prop = k.Field(node, k.f_property);
    if (ts_node_is_null(prop)) return;
    scratch_.assign(dir_).push_back('.');
    scratch_.append(class_name_).push_back('.');
    scratch_.append(TextView(prop, source_));
    relate(scratch_);
  }

  // Keeps the first occurrence only, so the relations follow the order in which the walk first
  // meets their targets.
  void relate(std::string_view target) {
    if (targets_.find(target) != targets_.end()) return;
    targets_.emplace(target);
    relations_.push_back(facts::Relation{CallsKind(), facts::Str(target)});
  }

  static const facts::Str& CallsKind() {
    static const facts::Str* calls = new facts::Str("calls");
    return *calls;
  }

  void recordCall(std::string_view target) {
    // Checked outside loops as well. The target is never empty here, so a self name left empty in
    // the context cannot match.
    if (target == ctx_.self_name || target == ctx_.self_short) m_.recursive = true;
    recordInLoop(target);
  }

  // Keeps two lists: names called in any loop, and names called under at least one loop that is
  // not constant-bounded. The name is copied when stored, so callers may pass the reused scratch_
  // buffer.
  void recordInLoop(std::string_view name) {
    if (name.empty() || d_ == 0) return;
    if (m_.in_loop_seen.find(name) == m_.in_loop_seen.end()) {
      m_.in_loop_seen.emplace(name);
      m_.calls_in_loop.emplace_back(name);
    }
    if (n_ < 1) return;
    auto it = m_.scaling_call_depth.find(name);
    int current = it == m_.scaling_call_depth.end() ? 0 : it->second;
    // Keeps the deepest value over all calls: a name seen at u_ 1 and later at 2 ends at 2. Under
    // an infinite loop alone u_ is 0 and no entry is made, though the name still joins the scaling
    // list.
    if (u_ > current) {
      if (it == m_.scaling_call_depth.end()) {
        m_.scaling_call_depth.emplace(std::string(name), u_);
      } else {
        it->second = u_;
      }
    }
    if (m_.in_scaling_seen.find(name) == m_.in_scaling_seen.end()) {
      m_.in_scaling_seen.emplace(name);
      m_.calls_in_scaling_loop.emplace_back(name);
    }
  }

  // Notes resolved calls that work on the current element of a loop. Position -1 means the element
  // is the receiver, 0 and up the argument index, and -2 that nothing matched. In `for (const o of
  // orders) save(db, o)` the position is 1.
  void noteCallOnLoopElement(TSNode node, const std::string& target) {
    const tsBodyKinds& k = k_;
    if (u_ == 0 || scopes_.size() == base_) return;
    if (m_.on_element_seen.find(target) != m_.on_element_seen.end()) return;
    std::span<const tsLoopScope> scopes = visibleScopes();
    TSNode fn = k.Field(node, k.f_function);
    int position = -2;
    if (k.Is(k.member_expression, fn) &&
        !tsElementRoot(kinds_, k.Field(fn, k.f_object), source_, scopes).empty()) {
      position = -1;
    } else {
      int i = 0;
      tsForEachChild(k.Field(node, k.f_arguments), [&](TSNode arg) {
        // Comments are no arguments: they would shift the positions.
        if (!ts_node_is_named(arg) || k.Is(k.comment, arg)) return true;
        if (!tsElementRoot(kinds_, arg, source_, scopes).empty()) {
          position = i;
          return false;
        }
        ++i;
        return true;
      });
    }
    if (position == -2) return;
    // A target is marked as seen only after a match, so an earlier call without an element does
    // not hide a later one with it. The first matching position is kept, and the two lists must
    // grow together.
    m_.on_element_seen.insert(target);
    m_.calls_on_loop_element.push_back(target);
    m_.calls_on_loop_element_arg.push_back(position);
  }

  const tsutil::KindTable& kinds_;
  const tsBodyKinds& k_;
  std::string_view source_;
  std::string_view dir_;
  std::string_view class_name_;
  const tsCallContext& ctx_;
  const NameMap& imports_;
  const NameMap& member_roots_;
  const NameMap& return_types_;
  const NameSet& io_imports_;
  tsBodyMetrics& m_;
  std::vector<facts::Relation>& relations_;

  int d_ = 0;  // loops of any kind around the current node
  int u_ = 0;  // unbounded loops around it
  int n_ = 0;  // loops around it that are not constant-bounded
  std::vector<tsLoopScope> scopes_;  // innermost last
  size_t base_ = 0;                  // scopes below it belong to functions around a nested one
  tsLoopScope param_scope_;
  tsParamIndex param_index_;
  TSNode node_{};
  std::optional<NameSet> locals_;
  bool locals_done_ = false;
  NameSet targets_;

  std::vector<Task> tasks_;
  TSTreeCursor cursor_{};
  bool has_cursor_ = false;
  std::string scratch_;
};

void tsBodyMetrics::noteFieldWrite(const tsutil::KindTable&, TSNode assignment, std::string_view source) {
  if (ts_node_is_null(assignment) || ts_node_child_count(assignment) == 0) return;
  const tsBodyKinds& k = tsBodyKinds::Of(assignment);
  TSNode node = ts_node_child(assignment, 0);
  if (!k.Is(k.member_expression, node)) return;
  std::string_view field;
  // Climbs from the last property to the root, overwriting field each time, so `this.a.b = x` ends
  // with "a", the member of the class itself. A chain that does not end at `this`, such as
  // `other.a = x`, is not recorded.
  while (k.Is(k.member_expression, node)) {
    TSNode prop = k.Field(node, k.f_property);
    if (!ts_node_is_null(prop)) field = TextView(prop, source);
    node = k.Field(node, k.f_object);
  }
  if (!k.Is(k.this_kind, node) || field.empty()) return;
  if (write_seen.find(field) != write_seen.end()) return;
  write_seen.emplace(field);
  fields_written.emplace_back(field);
}

bool tsBooleanOp(const tsutil::KindTable&, TSNode node) {
  if (ts_node_is_null(node)) return false;
  const tsBodyKinds& k = tsBodyKinds::Of(node);
  if (!k.Is(k.binary_expression, node)) return false;
  // The operator is the only direct child that can be one of these tokens.
  return k.tok_boolean_op.Has(k.Field(node, k.f_operator));
}

// Both ends are inclusive, so a node contains itself. pushChildren depends on this to recognise
// the callback when it is reached directly.
bool tsByteContains(TSNode outer, TSNode inner) {
  return ts_node_start_byte(outer) <= ts_node_start_byte(inner) && ts_node_end_byte(inner) <= ts_node_end_byte(outer);
}

CallsAndMetrics collectCallsWithMetrics(const tsutil::KindTable& kinds, TSNode node, std::string_view source,
                                        std::string_view dir, std::string_view class_name,
                                        const tsCallContext& ctx) {
  CallsAndMetrics out;
  out.metrics = std::make_shared<tsBodyMetrics>();
  // A null node still gets a metrics object with its default values, so callers of this function
  // can dereference the pointer without a check.
  if (ts_node_is_null(node)) return out;
  tsBodyWalker walker(kinds, tsBodyKinds::Of(node), source, dir, class_name, ctx, *out.metrics, out.relations);
  walker.run(node);
  return out;
}

// Writes the properties sparsely: apart from cyclomatic, a property appears only when there is
// something to report. A null pointer leaves the fact unchanged.
void applyTSMetrics(facts::Fact& symbol, const tsBodyMetrics* m) {
  if (m == nullptr) return;
  auto strings = [](const std::vector<std::string>& names, bool sorted) {
    base::StringList list;
    list.reserve(names.size());
    for (const std::string& name : names) list.emplace_back(name);
    if (sorted) std::sort(list.begin(), list.end());
    return list;
  };
  // One path plus one per decision: a body with a single `if` and a single loop has 2 decisions
  // and a value of 3.
  symbol.SetProp("cyclomatic", m->decisions + 1);
  if (!m->fields_written.empty()) symbol.SetProp("fields_written", strings(m->fields_written, true));
  if (m->loop_depth > 0) {
    symbol.SetProp("loop_depth", m->loop_depth);
    symbol.SetProp("scaling_loop_depth", m->scaling_loop_depth);
  }
  if (m->loop_count > 0) symbol.SetProp("loop_count", m->loop_count);
  if (!m->calls_in_loop.empty()) {
    // Not sorted, because the depth list below is matched to the scaling names by index; the same
    // holds for calls_on_loop_element and its argument positions. Only lists without a partner are
    // sorted.
    symbol.SetProp("calls_in_loop", strings(m->calls_in_loop, false));
    // Present (possibly empty) whenever calls_in_loop is.
    symbol.SetProp("calls_in_scaling_loop", strings(m->calls_in_scaling_loop, false));
    base::ValueList depths;
    depths.reserve(m->calls_in_scaling_loop.size());
    for (const std::string& name : m->calls_in_scaling_loop) {
      auto it = m->scaling_call_depth.find(name);
      // A name without an entry was called only where no unbounded loop surrounded it, for example
      // under an infinite loop, and gets depth 0 so that both lists keep the same length.
      depths.emplace_back(it == m->scaling_call_depth.end() ? 0 : it->second);
    }
    symbol.SetProp("calls_in_scaling_loop_depth", std::move(depths));
  }
  if (!m->calls_on_loop_element.empty()) {
    symbol.SetProp("calls_on_loop_element", strings(m->calls_on_loop_element, false));
    base::ValueList args;
    args.reserve(m->calls_on_loop_element_arg.size());
    for (int position : m->calls_on_loop_element_arg) args.emplace_back(position);
    symbol.SetProp("calls_on_loop_element_arg", std::move(args));
  }
  if (!m->loops_over_param.empty()) {
    symbol.SetProp("loops_over_param", true);
    base::ValueList positions;
    for (int position : m->loops_over_param) positions.emplace_back(position);  // ascending, -1 first
    symbol.SetProp("loops_over_param_index", std::move(positions));
  }
  if (m->recursive) symbol.SetProp("recursive_self", true);
  if (m->io_direct) symbol.SetProp("io_direct", true);
  if (!m->io_calls.empty()) symbol.SetProp("io_calls", strings(m->io_calls, true));
}

namespace {

// Looks for a parameter list among the node's children, entering calls,
// arguments and function values up to three levels below the start.
bool FindFormalParameters(const tsBodyKinds& k, TSNode node, int level, TSNode& found) {
  // The search is depth-first and stops at the first hit; found is left untouched when there is
  // none. For `const f = debounce((x) => x)`, starting at the declarator, it enters the call, its
  // arguments and the arrow function, which uses up all three levels, and finds the list among
  // that function's children.
  bool hit = false;
  tsForEachChild(node, [&](TSNode child) {
    if (k.Is(k.formal_parameters, child)) {
      found = child;
      hit = true;
    } else if (level < 3 && (k.Is(k.arguments, child) || k.Is(k.call_expression, child) ||
                             k.Is(k.function_value, child))) {
      hit = FindFormalParameters(k, child, level + 1, found);
    }
    return !hit;
  });
  return hit;
}

}  // namespace

// Has three outcomes: no value when no parameter list is found, "no" for an empty list `()`, and
// "yes" when the list holds anything besides its parentheses and commas.
std::optional<std::string> declaresParameters(const tsutil::KindTable&, TSNode node) {
  if (ts_node_is_null(node)) return std::nullopt;
  const tsBodyKinds& k = tsBodyKinds::Of(node);
  TSNode params{};
  if (!FindFormalParameters(k, node, 0, params)) return std::nullopt;
  bool any = false;
  tsForEachChild(params, [&](TSNode child) {
    if (!k.tok_paren_or_comma.Has(child) || ts_node_is_named(child)) any = true;
    return !any;
  });
  return std::string(any ? "yes" : "no");
}

}  // namespace tarvo::tsextractor
