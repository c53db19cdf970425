// Body metrics: the record a function or accessor body fills while the
// call walk runs, the bound and IO predicates it asks, and the props
// written when the body is done.
#include <string>
#include <unordered_set>

#include "internal/extractors/swiftextractor/walker.h"

namespace tarvo::swiftextractor {
namespace {

// Collects the metrics of one function or accessor body and answers syntax questions about its
// calls and loops. startMetrics opens a record, recordCallMetrics adds calls to it, and
// finishMetrics writes it to a fact and closes it. They share the optional metrics_, the loop
// nesting count and the name and labels of the current function. The predicates only read the
// syntax tree: some recognise IO calls, others collections whose size is fixed in the source.
bool metricsConstantName(std::string_view s) {
  bool upper = false;
  for (char c : s) {
    if (c >= 'A' && c <= 'Z') {
      upper = true;
    } else if (!(c >= '0' && c <= '9') && c != '_') {
      return false;
    }
  }
  // Digits and underscores alone are not enough: "MAX_2" gives true, "_1" and the empty string
  // false.
  return upper;
}

}  // namespace

// Any record still open is discarded, and the nesting starts at zero so that loops around an
// earlier body don't count. The labels must have the form callArgumentLabels returns, since they
// are compared with it.
void astWalker::startMetrics(std::string funcName, std::string simpleName, StringList labels) {
  metrics_.emplace();
  loopNesting_ = 0;
  funcName_ = std::move(funcName);
  funcSimpleName_ = std::move(simpleName);
  funcLabels_ = std::move(labels);
}

// Does nothing without an open record.
void astWalker::finishMetrics(facts::Fact& fact) {
  if (!metrics_) return;
  const swiftBodyMetrics& m = *metrics_;
  // A body without decisions has complexity 1, and one with three has 4. The props below are
  // written only when nonzero or true, so an absent prop means zero or false.
  fact.SetProp("cyclomatic", m.decisions + 1);
  if (m.loopDepth > 0) fact.SetProp("loop_depth", m.loopDepth);
  if (m.loopCount > 0) fact.SetProp("loop_count", m.loopCount);
  if (!m.callsInLoop.empty()) {
    base::StringList list;
    list.reserve(m.callsInLoop.size());
    for (const std::string& c : m.callsInLoop) list.emplace_back(c);
    fact.SetProp("calls_in_loop", std::move(list));
  }
  if (m.recursive) fact.SetProp("recursive_self", true);
  if (m.ioDirect) fact.SetProp("io_direct", true);
  // Must come last, as `m` refers into the record. Afterwards recordCallMetrics ignores calls
  // until the next start.
  metrics_.reset();
}

void astWalker::recordCallMetrics(std::string_view target, TSNode call) {
  if (!metrics_ || target.empty()) return;
  // A matching name alone may be an overload, so the labels must agree too. Inside `add(_ x: Int,
  // to y: Int)`, `add(1, to: 2)` counts as recursion and `add(1, by: 2)` does not.
  if ((target == funcSimpleName_ || target == funcName_ || target == "self." + funcSimpleName_) &&
      callArgsMatchSelf(call)) {
    metrics_->recursive = true;
  }
  // The nesting test comes first, so a call outside a loop does not mark its name as seen. The set
  // drops repeats while the list keeps the order of first appearance.
  if (loopNesting_ != 0 && metrics_->inLoopSeen.insert(std::string(target)).second) {
    metrics_->callsInLoop.emplace_back(target);
  }
}

// The lists must be equal in count, order and text.
bool astWalker::callArgsMatchSelf(TSNode call) const { return callArgumentLabels(call) == funcLabels_; }

// Gives the labels a caller writes: `to y: Int` yields "to", and `y: Int`, with no external name,
// yields "y".
StringList astWalker::parameterLabels(TSNode decl) const {
  StringList out;
  for (TSNode c : swiftChildren(decl)) {
    if (!swiftK().parameter.Has(c)) continue;
    TSNode label = swiftField(c, swiftF().external_name);
    if (ts_node_is_null(label)) label = swiftField(c, swiftF().name);
    out.emplace_back(ts_node_is_null(label) ? std::string_view("_") : swiftText(label, src_));
  }
  return out;
}

// Gives one entry per argument in parentheses, with "_" for an unlabelled one, so the result can
// be compared with parameterLabels.
StringList astWalker::callArgumentLabels(TSNode call) const {
  StringList out;
  const TSNode args = findChildByKind(findChildByKind(call, swiftK().call_suffix), swiftK().value_arguments);
  for (TSNode arg : swiftChildren(args)) {
    if (!swiftK().value_argument.Has(arg)) continue;
    const TSNode name = swiftField(arg, swiftF().name);
    if (ts_node_is_null(name)) {
      out.emplace_back("_");
      continue;
    }
    std::string_view text = swiftText(name, src_);
    // A colon left on the label would make it differ from the declared one.
    if (text.ends_with(':')) text.remove_suffix(1);
    out.emplace_back(text);
  }
  return out;
}

bool astWalker::isIOPrimitiveCall(std::string_view name, std::string_view receiver, bool member, TSNode call) const {
  static const std::unordered_set<std::string_view> taskMethods = {"dataTask",     "dataTaskPublisher", "downloadTask",
                                                                   "uploadTask",   "download",          "upload"};
  // These names count whatever the receiver is, even without one.
  if (taskMethods.contains(name)) return true;
  for (std::string_view type : {"URLSession", "URLRequest"}) {
    // The receiver is searched as text, so "URLSession.shared" matches.
    if (name == type || receiver.find(type) != std::string_view::npos) return true;
  }
  if (member && (receiver == "AF" || receiver == "Session" || receiver == "session") &&
      (name == "upload" || name == "request" || name == "download" || name == "streamRequest")) {
    return true;
  }
  // Only the label tells a read from a plain conversion: `Data(contentsOf: url)` counts,
  // `Data(bytes)` does not.
  if (name == "Data" || name == "String") {
    for (const std::string& label : callArgumentLabels(call)) {
      if (label == "contentsOf") return true;
    }
  }
  return false;
}

// True for `stride(from: 0, to: 10, by: 2)`, false once any argument is not an integer literal, as
// in `to: n`.
bool astWalker::strideBoundsAreLiteral(TSNode call) const {
  const TSNode args = findChildByKind(findChildByKind(call, swiftK().call_suffix), swiftK().value_arguments);
  if (ts_node_is_null(args)) return false;
  bool seen = false;
  for (TSNode arg : swiftChildren(args)) {
    if (!swiftK().value_argument.Has(arg)) continue;
    if (!swiftK().integer_literal.Has(swiftField(arg, swiftF().value))) return false;
    seen = true;
  }
  // Without arguments nothing was checked, so the answer is false.
  return seen;
}

// Accepts a range such as `0..<10` with both ends literal, or a free `stride` call with literal
// arguments. `0..<n` and a method named stride are refused.
bool astWalker::swiftBoundedForCollection(TSNode collection) const {
  if (ts_node_is_null(collection)) return false;
  const swiftKindSets& K = swiftK();
  if (K.call_expression.Has(collection)) {
    const calleeDesc c = calleeInfo(firstNamedChild(collection));
    return !c.member && c.name == "stride" && strideBoundsAreLiteral(collection);
  }
  if (K.range_expression.Has(collection)) {
    return K.integer_literal.Has(swiftField(collection, swiftF().start)) &&
           K.integer_literal.Has(swiftField(collection, swiftF().end));
  }
  return false;
}

// For `ITEMS.sorted().map(f)` the walk goes from map to sorted to ITEMS, whose capitals mark a
// constant, so the result is true. Starting from `items` it is false.
bool astWalker::swiftConstantBoundReceiver(TSNode node) const {
  static const std::unordered_set<std::string_view> boundPreserving = {
      "sorted", "reversed", "map", "compactMap", "filter", "prefix", "suffix", "dropFirst", "dropLast",
      "shuffled", "enumerated", "lazy"};
  const swiftKindSets& K = swiftK();
  // A chain of bound-preserving calls is followed to its receiver.
  for (;;) {
    if (ts_node_is_null(node)) return false;
    if (K.identifiers.Has(node)) return metricsConstantName(swiftText(node, src_));
    if (K.array_literal.Has(node) || K.dictionary_literal.Has(node)) return true;
    if (!K.call_expression.Has(node)) return false;
    const TSNode nav = firstNamedChild(node);
    if (!K.navigation_expression.Has(nav)) return false;
    const calleeDesc c = calleeInfo(nav);
    // A method outside the list may change the number of elements without a bound, so the chain is
    // given up.
    if (!c.member || !boundPreserving.contains(c.name)) return false;
    // The target lies inside the current node, so each step goes deeper and the loop ends.
    node = swiftField(nav, swiftF().target);
  }
}

}  // namespace tarvo::swiftextractor
