// Body metrics of Ruby methods: loops, decisions, calls in loops, fields,
// block bindings and local types. The call walk (calls.cpp) drives these
// steps while it passes through a method body; outside a method there is no
// record and only the loop state moves, in balanced steps.
#include <algorithm>
#include <utility>

#include "internal/base/value.h"
#include "internal/extractors/rubyextractor/calls.h"
#include "internal/extractors/rubyextractor/walker.h"
#include "internal/extractors/tsutil/arguments.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::rubyextractor {

namespace {

using MK = rubyCallKind;

// Names are compared whole, so "map" and "map!" each need an entry. The set is a function-local
// static, built on first use and shared afterwards.
const rubyWordSet& metricsIterators() {
  static const rubyWordSet set{
      "each",      "each_with_index", "each_with_object", "each_pair", "each_key",  "each_value", "each_slice",
      "each_cons", "each_line",       "each_char",        "each_entry", "map",      "map!",       "collect",
      "collect!",  "flat_map",        "select",           "select!",   "filter",    "filter_map", "reject",
      "reject!",   "detect",          "find",             "find_all",  "find_index", "find_each", "reduce",
      "inject",    "min_by",          "max_by",           "sort_by",   "group_by",  "partition",  "chunk_while",
      "zip",       "cycle",           "times",            "upto",      "downto",    "step",       "loop",
      "all?",      "any?",            "none?",            "one?",      "count",     "sum",        "tally_by"};
  return set;
}

// Methods that constantBoundReceiver looks through to reach the receiver: [1, 2].sort.each still
// counts as constant-bound. A method missing from this set ends the search with false.
const rubyWordSet& metricsCollectionMethods() {
  static const rubyWordSet set{"compact", "uniq", "flatten", "sort",  "sort_by", "reverse", "to_a",  "dup",
                               "freeze",  "map",  "collect", "select", "filter", "reject",  "first", "take"};
  return set;
}

// Assigning the result of one of these on a constant gives the local a type: user = User.find(1)
// records user=User.
const rubyWordSet& metricsInstantiating() {
  static const rubyWordSet set{"new",   "find", "find_by", "find_by!", "create", "create!",
                               "first", "last", "find_or_create_by", "find_or_initialize_by"};
  return set;
}

const rubyWordSet& metricsPreloads() {
  static const rubyWordSet set{"includes", "preload", "eager_load"};
  return set;
}

// A call directly inside one of these loops is listed in callsInLoop but kept out of
// callsInScalingLoop.
const rubyWordSet& metricsBatchIterators() {
  static const rubyWordSet set{"each_slice", "in_groups_of", "in_groups"};
  return set;
}

// Calls that receiverChain replaces by their first argument, so that Array(items) is followed as
// items.
const rubyWordSet& metricsScopeWrappers() {
  static const rubyWordSet set{"policy_scope", "Array"};
  return set;
}

// Appends the entry to the list unless the set already holds it.
void metricsAddOnce(StringList& list, StringSet& seen, std::string_view entry) {
  if (entry.empty()) return;
  // The set only answers whether the entry is new. The list keeps the order of first sight, which
  // the set need not have.
  if (!seen.emplace(entry).second) return;
  list.emplace_back(entry);
}

// Sorting makes a property independent of the order in which the body was walked. It must stay off
// where position carries meaning, as for params and for the scaling calls with their parallel
// depths.
base::StringList metricsStrings(const StringList& names, bool sorted) {
  base::StringList out;
  out.reserve(names.size());
  for (const std::string& name : names) out.emplace_back(name);
  if (sorted) std::sort(out.begin(), out.end());
  return out;
}

// The null node for a null or childless input ends the search in rootedAtLoopVar.
TSNode metricsFirstNamedChild(TSNode node) {
  if (ts_node_is_null(node) || ts_node_named_child_count(node) == 0) return TSNode{};
  return ts_node_named_child(node, 0);
}

}  // namespace

// --- the record ---

void rubyBodyMetrics::recordFieldAccess(std::string_view name, bool write) {
  // Accepts instance variables only: "@total" passes, while "@@total" and "total" are dropped.
  if (name.empty() || name[0] != '@' || name.starts_with("@@")) return;
  // The prefix keeps reads and writes apart in the one shared set, "r@total" and "w@total", so a
  // field that is both read and written appears once in each list.
  std::string key(write ? "w" : "r");
  key.append(name);
  if (!fieldSeen.insert(std::move(key)).second) return;
  (write ? fieldsWritten : fieldsRead).emplace_back(name);
}

// Stores what a local stands for, with earlier locals already replaced. After orders =
// user.orders, the line recent = orders.latest arrives as [orders, latest] and is stored as [user,
// orders, latest].
void rubyBodyMetrics::recordLocalChain(std::string_view name, StringList chain) {
  if (name.empty() || chain.empty()) return;
  auto it = localChains.find(chain.front());
  if (it != localChains.end()) {
    // Copied, because the entry still describes the other local. It also covers x = x.foo, where
    // the entry read here is the one replaced below.
    StringList joined = it->second;
    // Starts at the second element: the first is the local's name, for which its stored chain now
    // stands.
    joined.insert(joined.end(), std::make_move_iterator(chain.begin() + 1), std::make_move_iterator(chain.end()));
    chain = std::move(joined);
  }
  localChains.insert_or_assign(std::string(name), std::move(chain));
}

void rubyBodyMetrics::recordBlockBinding(std::string_view binding) { metricsAddOnce(blockBindings, blockSeen, binding); }
void rubyBodyMetrics::recordLocalType(std::string_view entry) { metricsAddOnce(localTypes, localSeen, entry); }
void rubyBodyMetrics::recordUnpersistedLocal(std::string_view name) {
  metricsAddOnce(unpersistedLocals, unpersistedSeen, name);
}
void rubyBodyMetrics::recordPreload(std::string_view name) { metricsAddOnce(preloads, preloadSeen, name); }

void writeMetricProps(facts::Fact& fact, const rubyBodyMetrics& m) {
  // Written for every method: a body without decisions has complexity 1.
  fact.SetProp("cyclomatic", m.decisions + 1);
  // Depth and count are tested separately because they can differ: a loop over a literal list
  // raises loopCount but not loopDepth.
  if (m.loopDepth > 0) {
    fact.SetProp("loop_depth", m.loopDepth);
    fact.SetProp("scaling_loop_depth", m.scalingLoopDepth);
  }
  if (m.loopCount > 0) fact.SetProp("loop_count", m.loopCount);
  if (!m.callsInLoop.empty()) {
    fact.SetProp("calls_in_loop", metricsStrings(m.callsInLoop, false));
    // Present, possibly empty, whenever calls_in_loop is: an empty list says
    // every in-loop call sat in a batch or non-scaling loop.
    fact.SetProp("calls_in_scaling_loop", metricsStrings(m.callsInScalingLoop, false));
    // Entry i is the depth of entry i in calls_in_scaling_loop, so both are built from the same
    // unsorted list. A name without a depth gives 0 and does not shift the rest.
    base::ValueList depths;
    depths.reserve(m.callsInScalingLoop.size());
    for (const std::string& name : m.callsInScalingLoop) {
      auto it = m.scalingCallDepth.find(name);
      depths.emplace_back(it == m.scalingCallDepth.end() ? int64_t{0} : it->second);
    }
    fact.SetProp("calls_in_scaling_loop_depth", std::move(depths));
  }
  if (!m.fieldsRead.empty()) fact.SetProp("fields_read", metricsStrings(m.fieldsRead, true));
  if (!m.fieldsWritten.empty()) fact.SetProp("fields_written", metricsStrings(m.fieldsWritten, true));
  if (!m.blockBindings.empty()) fact.SetProp("block_bindings", metricsStrings(m.blockBindings, true));
  if (!m.unpersistedLocals.empty()) fact.SetProp("unpersisted_locals", metricsStrings(m.unpersistedLocals, true));
  if (!m.preloads.empty()) fact.SetProp("preloads", metricsStrings(m.preloads, true));
  if (m.batchLoader) fact.SetProp("batch_loader", true);
  // Parameters are written only together with block bindings, and in their given order.
  if (!m.params.empty() && !m.blockBindings.empty()) fact.SetProp("params", metricsStrings(m.params, false));
  if (!m.localTypes.empty()) fact.SetProp("local_types", metricsStrings(m.localTypes, true));
  if (m.recursive) fact.SetProp("recursive_self", true);
}

// --- calls inside loops and recursion ---

void rubyWalker::recordCallMetrics(std::string_view call) {
  if (!methodMetrics || call.empty()) return;
  // Recursion is recognised by text: the bare name, the method's symbol, or the name after
  // "self.". The 5 is the length of that prefix, so for walk the call self.walk matches with 9 = 4
  // + 5.
  if (call == methodName || call == methodSymbol ||
      (call.size() == methodName.size() + 5 && call.starts_with("self.") && call.substr(5) == methodName)) {
    methodMetrics->recursive = true;
  }
  // A recursive call is still an ordinary call, so it goes on to the loop lists as well.
  recordInLoopCall(call);
}

void rubyWalker::recordSelfAwareMetrics(std::string_view call, TSNode receiver) {
  // A call on another object may share the method's name without being recursion: other.walk
  // inside walk must not set the flag. It still counts as a call in a loop.
  if (!ts_node_is_null(receiver) && !rubyCallKinds::Get().Is(receiver, MK::kSelf)) {
    recordInLoopCall(call);
    return;
  }
  recordCallMetrics(call);
}

void rubyWalker::recordInLoopCall(std::string_view call) {
  if (!methodMetrics || call.empty() || loopNesting == 0) return;
  rubyBodyMetrics& m = *methodMetrics;
  metricsAddOnce(m.callsInLoop, m.inLoopSeen, call);
  // The innermost loop alone decides. A call directly in each_slice is left out even when an each
  // surrounds it, while a call in an each inside each_slice goes on to the scaling list.
  if (!loops.empty() && loops.back().batch) return;
  auto it = m.scalingCallDepth.find(call);
  if (it != m.scalingCallDepth.end()) {
    // A repeated call keeps its greatest depth: seen at 1, then 2, then 1 again, it stays at 2.
    it->second = std::max(it->second, scalingNesting);
    return;
  }
  // List and map grow together, which gives every listed name a depth in writeMetricProps.
  m.callsInScalingLoop.emplace_back(call);
  m.scalingCallDepth.emplace(std::string(call), scalingNesting);
}

// Follows receivers down to the leftmost name and looks for it among the open loops' variables.
// Inside orders.each { |order| ... }, order.items.map is rooted at order, and so is order[:items].
bool rubyWalker::rootedAtLoopVar(TSNode receiver) const {
  const rubyCallKinds& k = rubyCallKinds::Get();
  TSNode node = receiver;
  while (!ts_node_is_null(node)) {
    switch (k.Of(node)) {
      case MK::kCall:
        // A call without a receiver yields a null node, which ends the loop with false.
        node = k.Field(node, k.fReceiver);
        break;
      case MK::kElementReference:
        node = k.Field(node, k.fObject);
        break;
      case MK::kParenthesized:
        node = metricsFirstNamedChild(node);
        break;
      case MK::kIdentifier: {
        const std::string_view name = nodeText(node, src);
        // All enclosing loops are searched, so a variable of an outer loop counts too.
        for (const rubyLoop& loop : loops) {
          if (std::find(loop.vars.begin(), loop.vars.end(), name) != loop.vars.end()) return true;
        }
        return false;
      }
      default:
        return false;
    }
  }
  return false;
}

// --- loops ---

bool metricsIsIterator(std::string_view method) { return metricsIterators().Has(method); }
bool metricsIsPreload(std::string_view method) { return metricsPreloads().Has(method); }

namespace {

// Raises loopNesting and pushes one entry each on loops and scalingFlags; metricsLeaveLoop takes
// back exactly this. The nesting moves outside a method too, and only the recorded maximum needs
// the record.
void metricsEnterLoop(rubyWalker& w, rubyLoop loop, bool scaling) {
  ++w.loopNesting;
  w.loops.push_back(std::move(loop));
  w.scalingFlags.push_back(scaling);
  if (scaling) {
    ++w.scalingNesting;
    if (w.methodMetrics) w.methodMetrics->scalingLoopDepth = std::max(w.methodMetrics->scalingLoopDepth, w.scalingNesting);
  }
}

}  // namespace

void metricsEnterStatementLoop(rubyWalker& w, TSNode node) {
  const rubyCallKinds& k = rubyCallKinds::Get();
  if (w.methodMetrics) {
    rubyBodyMetrics& m = *w.methodMetrics;
    ++m.loopCount;
    ++m.decisions;
    // The + 1 stands for this loop, which metricsEnterLoop has not counted yet. Entering first
    // would record one level too many.
    m.loopDepth = std::max(m.loopDepth, w.loopNesting + 1);
  }
  rubyLoop loop;
  TSNode pattern = k.Field(node, k.fPattern);
  // for x in xs stores x as loop variable. A loop without a pattern, such as while, gets an empty
  // list, so no receiver can be rooted in it.
  if (!ts_node_is_null(pattern)) loop.vars.emplace_back(nodeText(pattern, w.src));
  metricsEnterLoop(w, std::move(loop), true);
}

// Counts the block and returns whether its loop may grow with its input, false for a
// constant-bound receiver. It reads loopNesting before the loop is entered, so it has to run ahead
// of metricsEnterIteratorLoop for the same call.
bool metricsCountIteratorBlock(rubyWalker& w, TSNode call) {
  const rubyCallKinds& k = rubyCallKinds::Get();
  TSNode receiver = k.Field(call, k.fReceiver);
  TSNode block = k.Field(call, k.fBlock);
  const bool constantBound = constantBoundReceiver(receiver, w.src);
  // Without a record nothing is counted, but the answer is the same as inside a method, so the
  // loop state can move alike.
  if (!w.methodMetrics) return !constantBound;
  rubyBodyMetrics& m = *w.methodMetrics;

  // The block binding: what the block parameter iterates over.
  switch (k.Of(receiver)) {
    case MK::kIdentifier:
    case MK::kClassVariable:
    case MK::kGlobalVariable:
    case MK::kInstanceVariable:
    case MK::kCall:
    case MK::kConstant:
    case MK::kScopeResolution: {
      if (ts_node_is_null(receiver)) break;
      const std::string param = blockParamName(block, w.src);
      if (param.empty()) break;
      std::string over(nodeText(receiver, w.src));
      // This text is a fallback, kept only when receiverChain finds no chain. Otherwise the joined
      // chain replaces it below.
      if (size_t cut = over.rfind("::"); cut != std::string::npos) over.erase(0, cut + 2);
      StringList chain = receiverChain(receiver, w.src);
      if (!chain.empty()) {
        // A local is traced back to its origin: after items = order.items, the block in items.each
        // { |i| ... } is bound as "i=order.items" and not as "i=items".
        auto it = m.localChains.find(chain.front());
        StringList joined;
        if (it != m.localChains.end()) joined = it->second;
        else joined.push_back(std::move(chain.front()));
        // Skips the first name, which both branches above have already put in place, either as the
        // stored chain or as itself.
        joined.insert(joined.end(), std::make_move_iterator(chain.begin() + 1), std::make_move_iterator(chain.end()));
        over.clear();
        for (size_t i = 0; i < joined.size(); ++i) {
          if (i) over.push_back('.');
          over.append(joined[i]);
        }
      }
      if (!over.empty()) m.recordBlockBinding(param + "=" + over);
      break;
    }
    default:
      break;
  }

  // A constant-bound block still counts as a loop and as a decision. Just the depth leaves it out,
  // so [1, 2].each adds to loopCount and leaves loopDepth as it was.
  ++m.loopCount;
  ++m.decisions;
  if (!constantBound) m.loopDepth = std::max(m.loopDepth, w.loopNesting + 1);
  return !constantBound;
}

void metricsEnterIteratorLoop(rubyWalker& w, TSNode call) {
  const rubyCallKinds& k = rubyCallKinds::Get();
  // Asked before this loop is pushed, so that only the variables of enclosing loops are compared.
  // In orders.each { |o| o.items.each { |i| ... } } the inner loop is rooted at o and does not
  // scale: loop depth 2, scaling depth 1.
  const bool rooted = w.rootedAtLoopVar(k.Field(call, k.fReceiver));
  rubyLoop loop;
  loop.vars = blockParamNames(k.Field(call, k.fBlock), w.src);
  loop.batch = metricsBatchIterators().Has(nodeText(k.Field(call, k.fMethod), w.src));
  metricsEnterLoop(w, std::move(loop), !rooted);
}

void metricsLeaveLoop(rubyWalker& w) {
  // With no open loop nothing changes, so a surplus call cannot take the counters below zero.
  if (w.loops.empty()) return;
  // The flag has to be read before it is popped: scalingNesting drops only if this very loop had
  // raised it.
  if (w.scalingFlags.back()) --w.scalingNesting;
  w.loops.pop_back();
  w.scalingFlags.pop_back();
  --w.loopNesting;
}

// --- locals ---

void metricsAssignment(rubyWalker& w, TSNode left, TSNode right) {
  if (!w.methodMetrics || ts_node_is_null(right)) return;
  const rubyCallKinds& k = rubyCallKinds::Get();
  rubyBodyMetrics& m = *w.methodMetrics;
  const std::string_view name = nodeText(left, w.src);
  if (k.Is(right, MK::kCall)) {
    TSNode receiver = k.Field(right, k.fReceiver);
    TSNode method = k.Field(right, k.fMethod);
    // The receiver must be a plain constant. In Admin::User.new it is a scope resolution, so no
    // type is recorded there.
    if (k.Is(receiver, MK::kConstant) && !ts_node_is_null(method)) {
      const std::string_view methodText = nodeText(method, w.src);
      const std::string_view cls = nodeText(receiver, w.src);
      if (metricsInstantiating().Has(methodText)) {
        if (!name.empty() && !cls.empty()) m.recordLocalType(std::string(name) + "=" + std::string(cls));
        // User.new marks the local as unpersisted; the other methods of the set, such as create or
        // find, give it a type only.
        if (methodText == "new") m.recordUnpersistedLocal(name);
      }
    }
  }
  // Runs for each right side, typed or not. A literal yields an empty chain, which
  // recordLocalChain ignores, leaving an earlier entry for the name in place.
  m.recordLocalChain(name, receiverChain(right, w.src));
}

// --- pure readers ---

StringList receiverChain(TSNode node, std::string_view src) {
  const rubyCallKinds& k = rubyCallKinds::Get();
  // Method names met on the way down, innermost last.
  StringList suffix;
  StringList chain;
  while (true) {
    if (ts_node_is_null(node)) return {};
    switch (k.Of(node)) {
      case MK::kSelf:
      case MK::kConstant:
      case MK::kIdentifier:
      case MK::kClassVariable:
      case MK::kGlobalVariable:
      case MK::kScopeResolution:
      case MK::kInstanceVariable:
        chain.emplace_back(nodeText(node, src));
        break;
      case MK::kCall: {
        TSNode method = k.Field(node, k.fMethod);
        if (ts_node_is_null(method)) return {};
        TSNode receiver = k.Field(node, k.fReceiver);
        const std::string_view name = nodeText(method, src);
        if (!ts_node_is_null(receiver)) {
          suffix.emplace_back(name);
          node = receiver;
          // Goes back to the while loop with the receiver. A break would leave the switch and end
          // the walk at the break after it.
          continue;
        }
        TSNode args = k.Field(node, k.fArguments);
        // The wrapper's own name is dropped and the walk goes on in its first argument, with the
        // suffix kept: Array(user.items).first gives [user, items, first]. Without arguments the
        // wrapper is taken as the root like any other call.
        if (metricsScopeWrappers().Has(name)) {
          if (const std::vector<TSNode> all = tsutil::Arguments(args); !all.empty()) {
            node = all[0];
            continue;
          }
        }
        chain.emplace_back(name);
        break;
      }
      case MK::kParenthesized:
        // Parentheses are looked through only around a single expression; with several there is no
        // one receiver to follow.
        if (ts_node_named_child_count(node) != 1) return {};
        node = ts_node_named_child(node, 0);
        continue;
      default:
        return {};
    }
    break;
  }
  chain.insert(chain.end(), std::make_move_iterator(suffix.rbegin()), std::make_move_iterator(suffix.rend()));
  return chain;
}

// Collects symbols at any depth in source order, repeats included: for (:author, comments: :likes)
// it gives author, comments, likes. The text of a key symbol has no leading colon, so only simple
// symbols are stripped.
StringList symbolNamesIn(TSNode node, std::string_view src) {
  const rubyCallKinds& k = rubyCallKinds::Get();
  StringList out;
  tsutil::Preorder(node, [&](TSNode n) {
    switch (k.Of(n)) {
      case MK::kSimpleSymbol:
        out.emplace_back(callsStripPrefix(nodeText(n, src), ":"));
        return tsutil::Visit::kSkipChildren;
      case MK::kHashKeySymbol:
        out.emplace_back(nodeText(n, src));
        return tsutil::Visit::kSkipChildren;
      default:
        return tsutil::Visit::kDescend;
    }
  });
  return out;
}

std::string blockParamName(TSNode block, std::string_view src) {
  const rubyCallKinds& k = rubyCallKinds::Get();
  TSNode params = k.Field(block, k.fParameters);
  if (ts_node_is_null(params)) return {};
  std::string name;
  callsForEachNamedChild(params, [&](TSNode child) {
    // Returning true goes on to the next child and false stops. Destructured parameters are not
    // identifiers themselves, so |(a, b), c| gives c.
    if (!k.Is(child, MK::kIdentifier)) return true;
    name = nodeText(child, src);
    return false;
  });
  return name;
}

StringList blockParamNames(TSNode block, std::string_view src) {
  const rubyCallKinds& k = rubyCallKinds::Get();
  StringList out;
  TSNode params = k.Field(block, k.fParameters);
  // Searches the whole parameter subtree, unlike blockParamName, so |(id, name), index| gives all
  // three names. A null parameter node is passed on as it is.
  tsutil::Preorder(params, [&](TSNode n) {
    if (k.Is(n, MK::kIdentifier)) out.emplace_back(nodeText(n, src));
    return tsutil::Visit::kDescend;
  });
  return out;
}

// Tells whether the number of passes is fixed by the source text, as in 3.times or %w[a b].each.
// Anything that cannot be shown to be so, such as a local variable, gives false and counts as
// growing.
bool constantBoundReceiver(TSNode receiver, std::string_view src) {
  const rubyCallKinds& k = rubyCallKinds::Get();
  TSNode node = receiver;
  while (!ts_node_is_null(node)) {
    switch (k.Of(node)) {
      case MK::kHash:
      case MK::kArray:
      case MK::kInteger:
      case MK::kStringArray:
      case MK::kSymbolArray:
        return true;
      case MK::kConstant:
        // A constant is judged by the spelling of its name alone; its value is not looked up.
        return callsConstantStyle(nodeText(node, src));
      case MK::kCall:
        if (!metricsCollectionMethods().Has(nodeText(k.Field(node, k.fMethod), src))) return false;
        // Drops one collection method and looks at what it was called on. If the call has no
        // receiver, the node is null and the answer is false.
        node = k.Field(node, k.fReceiver);
        break;
      default:
        return false;
    }
  }
  return false;
}

}  // namespace tarvo::rubyextractor
