// The body walk: a function's calls and instantiations, decisions, loops
// (statement loops and iterator calls given a closure), calls made inside
// loops, self recursion and direct IO.
//
// The walk is that of a descent over named children in which each node
// first scans its children as one call chain and then walks them; it runs on
// an explicit stack of frames so that a deep expression cannot overflow the
// thread's stack.
#include <algorithm>
#include <array>
#include <deque>
#include <string>
#include <unordered_set>
#include <utility>

#include "internal/extractors/dartextractor/walker.h"

namespace tarvo::dartextractor {

namespace {

using NameSet = std::unordered_set<std::string_view>;

const NameSet& dartIteratorCallbacks() {
  static const NameSet s{"map",        "forEach",   "where",      "expand",     "fold",      "reduce",
                         "any",        "every",     "takeWhile",  "skipWhile",  "firstWhere", "lastWhere",
                         "singleWhere", "indexWhere", "whereType", "sort",       "removeWhere", "retainWhere",
                         "followedBy", "asMap",     "generate"};
  return s;
}

const NameSet& dartIOCallNames() {
  static const NameSet s{"readAsString",  "readAsBytes",  "readAsLines",  "writeAsString",
                         "writeAsBytes",  "openRead",     "openWrite",    "rawQuery",
                         "rawInsert",     "rawUpdate",    "rawDelete",    "openDatabase",
                         "getInstance",   "loadString",   "getApplicationDocumentsDirectory",
                         "getTemporaryDirectory",         "getDownloadURL", "putFile",
                         "putData"};
  return s;
}

const NameSet& dartIOVerbs() {
  static const NameSet s{"get",   "post",   "put",    "patch",  "delete",   "head",  "read",  "send",
                         "fetch", "query",  "insert", "update", "select",   "download", "upload"};
  return s;
}

constexpr std::array<std::string_view, 19> kDartIOImportPrefixes{
    "dart:io",           "dart:html",         "package:http/",          "package:dio/",
    "package:chopper/",  "package:retrofit/", "package:sqflite/",       "package:drift/",
    "package:isar/",     "package:hive/",     "package:cloud_firestore/", "package:firebase_",
    "package:supabase",  "package:shared_preferences/", "package:path_provider/",
    "package:web_socket_channel/", "package:graphql_flutter/", "package:grpc/",
    "package:flutter/services.dart"};

constexpr std::array<std::string_view, 18> kDartIOReceiverHints{
    "http", "dio",  "client", "api",        "db",      "database", "firestore", "storage", "prefs",
    "bundle", "supabase", "socket", "repository", "service", "gateway", "box", "isar", "channel"};

// A counted loop whose condition compares with an integer literal.
bool isConstantTripLoop(TSNode loop) {
  const dartKindSets& K = dartK();
  if (!K.for_statement.Has(loop)) return false;
  const TSNode parts = childOfKind(loop, K.for_loop_parts);
  for (const TSNode c : namedChildren(parts)) {
    if (!K.relational_expression.Has(c)) continue;
    for (const TSNode lit : namedChildren(c)) {
      if (K.decimal_integer_literal.Has(lit) || K.hex_integer_literal.Has(lit)) return true;
    }
  }
  return false;
}

// An iterator call on a list or set literal ([a, b].forEach(...)); run:
// selectorRun::Step at i.
bool isConstantTripIterator(std::span<const TSNode> siblings, size_t run) {
  const dartKindSets& K = dartK();
  const size_t j = run;
  if (j == 0) return false;
  const TSNode head = siblings[j - 1];
  return K.list_literal.Has(head) || K.set_or_map_literal.Has(head);
}

// One node's children in the walk: first scanned as a call chain (when
// `scanning`), then each walked at the frame's depths, less the iterator
// calls whose argument part the scan walked already.
struct bodyFrame {
  NodeList kids;
  size_t i = 0;
  int d = 0;
  int s = 0;
  bool scanning = false;
  std::vector<size_t> skipped;  // ascending, as the scan found them
  size_t nextSkipped = 0;
  selectorRun run;
};

class bodyWalker {
 public:
  bodyWalker(const walker& w, bodyWalk& rec, std::string_view self, const TypedNames& typed)
      : w_(w), rec_(rec), self_(self), typed_(typed) {}

  void run(TSNode body) {
    enter(body, 0, 0);
    while (!stack_.empty()) step();
  }

 private:
  // walkNode: counts what the node itself is, then pushes its frame.
  void enter(TSNode node, int d, int s) {
    if (ts_node_is_null(node)) return;
    const dartKindSets& K = dartK();
    const TSSymbol sym = ts_node_symbol(node);
    if (K.function_expression.Has(sym) || K.function_expression_body.Has(sym)) {
      push(node, 0, 0, true);
      return;
    }
    if (K.for_statement.Has(sym) || K.while_statement.Has(sym) || K.do_statement.Has(sym)) {
      ++rec_.cyclomatic;
      ++rec_.loopCount;
      const int s2 = isConstantTripLoop(node) ? s : s + 1;
      rec_.observeDepth(d + 1, s2);
      push(node, d + 1, s2, false);
      return;
    }
    if (K.argument.Has(sym) || K.named_argument.Has(sym)) noteFunctionValue(node);
    if (K.if_statement.Has(sym) || K.catch_clause.Has(sym) || K.switch_statement_case.Has(sym) ||
        K.switch_expression_case.Has(sym) || K.conditional_expression.Has(sym) || K.if_null_expression.Has(sym) ||
        K.logical_and_operator.Has(sym) || K.logical_or_operator.Has(sym)) {
      ++rec_.cyclomatic;
    }
    push(node, d, s, true);
  }

  // An argument that is a top-level function's bare name hands the function
  // on as a value.
  void noteFunctionValue(TSNode argument) {
    if (w_.topLevelFunctions.empty()) return;
    for (const TSNode c : namedChildren(argument)) {
      if (dartK().label.Has(c)) continue;
      if (!dartK().identifier.Has(c)) return;
      const std::string name(nodeText(c, w_.src));
      if (w_.topLevelFunctions.contains(name)) rec_.addRelation("names", w_.qualified(name));
      return;
    }
  }

  void push(TSNode node, int d, int s, bool scanning) {
    bodyFrame f;
    f.kids = namedChildren(node);
    f.d = d;
    f.s = s;
    f.scanning = scanning;
    if (!f.kids.empty()) stack_.push_back(std::move(f));
  }

  void step() {
    bodyFrame& top = stack_.back();
    if (top.scanning) {
      if (top.i < top.kids.size()) {
        const size_t i = top.i++;
        scanChild(top, i);
        return;
      }
      top.scanning = false;
      top.i = 0;
    }
    if (top.i >= top.kids.size()) {
      stack_.pop_back();
      return;
    }
    const size_t i = top.i++;
    if (top.nextSkipped < top.skipped.size() && top.skipped[top.nextSkipped] == i) {
      ++top.nextSkipped;
      return;
    }
    const TSNode c = top.kids[i];
    enter(c, top.d, top.s);
  }

  // scanCallChain, one sibling at a time (the frame may be left behind by
  // a push, so nothing of it is used after one).
  void scanChild(bodyFrame& frame, size_t i) {
    const dartKindSets& K = dartK();
    const std::string_view src = w_.src;
    const TSNode c = frame.kids[i];
    const size_t run = frame.run.Step(frame.kids, i);
    if (K.constructorCall.Has(c)) {
      if (const std::string_view t = nodeText(childOfKind(c, K.type_identifier), src); !t.empty()) {
        rec_.addRelation("instantiates", t);
      }
      return;
    }
    if (!isCallSelector(c)) return;
    const callee ce = calleeOf(frame.kids, i, run, src);
    if (ce.name.empty()) return;
    // A call on a core value or on an earlier call's result keeps its
    // receiver in the target, so no method of the repository is guessed.
    const std::string unguessable = unguessableCallTarget(frame.kids, i, run, src, ce, typed_);
    if (!unguessable.empty()) {
      rec_.addRelation("calls", unguessable);
    } else if (ce.typeLike && ce.receiver == ce.name) {
      rec_.addRelation("instantiates", ce.name);
    } else if (ce.typeLike) {
      rec_.addRelation("calls", std::string(ce.receiver) + "." + std::string(ce.name));
    } else {
      rec_.addRelation("calls", ce.name);
    }
    if (ce.name == self_ && (ce.receiver.empty() || ce.receiver == ce.name || ce.receiver == "this")) {
      rec_.recursiveSelf = true;
    }
    if (w_.isIOCall(ce.name, ce.receiver)) rec_.ioDirect = true;
    const std::string key = !unguessable.empty()                           ? unguessable
                            : ce.receiver.empty() || ce.receiver == ce.name ? std::string(ce.name)
                                                                            : std::string(ce.receiver) + "." + std::string(ce.name);
    if (frame.d > 0) rec_.callsInLoop.insert(key);
    if (frame.s > 0) rec_.callsInScalingLoop.insert(key);
    if (!dartIteratorCallbacks().contains(ce.name) || !holdsClosure(c)) return;
    ++rec_.cyclomatic;
    ++rec_.loopCount;
    const int d2 = frame.d + 1;
    const int s2 = isConstantTripIterator(frame.kids, run) ? frame.s : frame.s + 1;
    rec_.observeDepth(d2, s2);
    frame.skipped.push_back(i);
    push(c, d2, s2, false);
  }

  // A closure lies beneath the node. A subtree found free of closures is
  // remembered, so iterator calls nested in it (xs.map(ys.map(...)) many
  // levels deep) are answered without searching it again.
  bool holdsClosure(TSNode node) {
    const uint32_t start = ts_node_start_byte(node);
    const uint32_t end = ts_node_end_byte(node);
    while (!closureFree_.empty() && closureFree_.back().second <= start) closureFree_.pop_back();
    if (!closureFree_.empty() && closureFree_.back().first <= start && end <= closureFree_.back().second) {
      return false;
    }
    if (!ts_node_is_null(firstOfKind(node, dartK().function_expression))) return true;
    closureFree_.emplace_back(start, end);
    return false;
  }

  const walker& w_;
  bodyWalk& rec_;
  std::string_view self_;
  const TypedNames& typed_;
  std::vector<bodyFrame> stack_;
  std::vector<std::pair<uint32_t, uint32_t>> closureFree_;
};

}  // namespace

void bodyWalk::addRelation(std::string_view kind, std::string_view target) {
  std::string key;
  key.reserve(kind.size() + 1 + target.size());
  key.append(kind).push_back('\0');
  key.append(target);
  if (!seenRel.insert(std::move(key)).second) return;
  relations.push_back(facts::Relation{base::Str(kind), base::Str(target)});
}

void bodyWalk::observeDepth(int depth, int scaling) {
  maxLoop = std::max(maxLoop, depth);
  maxScaling = std::max(maxScaling, scaling);
}

namespace {

base::StringList sortedKeys(const std::unordered_set<std::string>& set) {
  std::vector<std::string_view> keys(set.begin(), set.end());
  std::sort(keys.begin(), keys.end());
  return base::StringList(keys.begin(), keys.end());
}

}  // namespace

void bodyWalk::applyTo(facts::Fact& f) const {
  f.SetProp("cyclomatic", cyclomatic + 1);
  if (loopCount > 0) {
    f.SetProp("loop_count", loopCount);
    f.SetProp("loop_depth", maxLoop);
  }
  if (maxScaling > 0) f.SetProp("scaling_loop_depth", maxScaling);
  if (!callsInLoop.empty()) f.SetProp("calls_in_loop", sortedKeys(callsInLoop));
  if (!callsInScalingLoop.empty()) f.SetProp("calls_in_scaling_loop", sortedKeys(callsInScalingLoop));
  if (recursiveSelf) f.SetProp("recursive_self", true);
  if (ioDirect) f.SetProp("io_direct", true);
}

bodyWalk walker::walkBody(TSNode body, std::string_view symbolName, const TypedNames& typed) const {
  bodyWalk rec;
  const size_t dot = symbolName.rfind('.');
  const std::string_view self = dot == std::string_view::npos ? symbolName : symbolName.substr(dot + 1);
  bodyWalker(*this, rec, self, typed).run(body);
  return rec;
}

bool walker::isIOCall(std::string_view name, std::string_view receiver) const {
  if (!importsAny(kDartIOImportPrefixes)) return false;
  if (dartIOCallNames().contains(name)) return true;
  if (!dartIOVerbs().contains(name) || receiver.empty()) return false;
  return lowerContainsAny(receiver, kDartIOReceiverHints);
}

size_t selectorRun::Step(std::span<const TSNode> siblings, size_t i) {
  const dartKindSets& K = dartK();
  // Sibling i - 1 either goes on the run the step before it saw or, when
  // that step saw none, begins one at i - 1, the start that step set.
  if (i == 0 || !K.selector.Has(siblings[i - 1])) start_ = i;
  return start_;
}

callee calleeOf(std::span<const TSNode> siblings, size_t i, size_t run, std::string_view src) {
  const dartKindSets& K = dartK();
  if (i == 0) return {};
  const TSNode prev = siblings[i - 1];
  if (K.selector.Has(prev)) {
    const TSNode member = childOfKind(prev, K.memberSelector);
    const std::string_view name = nodeText(childOfKind(member, K.identifier), src);
    if (name.empty()) return {};
    const size_t j = run;
    if (j == 0) return callee{name, {}, false};
    const std::string_view head = trimSpace(nodeText(siblings[j - 1], src));
    if (!identifierLike(head)) return callee{name, {}, false};
    return callee{name, head, typeLike(head)};
  }
  const std::string_view head = trimSpace(nodeText(prev, src));
  if (!identifierLike(head)) return {};
  return callee{head, head, typeLike(head)};
}

}  // namespace tarvo::dartextractor
