// The body walk: calls, member accesses and instantiations as relations of
// the enclosing symbol, receivers typed from the parameters in scope, and
// inside functions the decisions, loops (for, while, do-while and the
// collection methods given a block), loop calls, self-recursion and IO
// marks that become the function's metrics.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "internal/base/value.h"
#include "internal/extractors/scalaextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::scalaextractor {

// ---------------------------------------------------------------------------
// The call tables.

const std::unordered_set<std::string_view>& scalaCollectionOps() {
  // With a block argument these names open a loop in handleCall, a scaling one unless the receiver
  // holds at most one value. The views point at string literals, so the table owns no text.
  static const std::unordered_set<std::string_view> names = {
      "foreach",    "map",        "filter",      "filterNot",   "collect",     "collectFirst", "exists",
      "forall",     "count",      "find",        "takeWhile",   "dropWhile",   "partition",    "groupBy",
      "groupMap",   "sortBy",     "sortWith",    "maxBy",       "minBy",       "sumBy",        "foldLeft",
      "foldRight",  "reduce",     "reduceLeft",  "reduceRight", "scanLeft",    "scanRight",    "zipWithIndex",
      "mkString",   "distinctBy", "flatten",     "indexWhere",  "span",        "withFilter",   "forEach",
      "removeIf",   "computeIfAbsent",
  };
  return names;
}

// These open a loop when given a block, but handleCall does not let them raise the scaling depth:
// `x.flatMap { ... }` adds to loop_count and loop depth only.
const std::unordered_set<std::string_view>& scalaMonadicOps() {
  static const std::unordered_set<std::string_view> names = {
      "flatMap", "fold", "traverse", "traverse_", "mapN", "semiflatMap", "subflatMap", "biflatMap",
  };
  return names;
}

// Consulted for the receiver of a collection call, not for the call itself. That is why find and
// collectFirst can stand here and among the collection operations: `xs.find { ... }` scales, while
// a map on its result does not.
const std::unordered_set<std::string_view>& scalaAtMostOnceCalls() {
  static const std::unordered_set<std::string_view> names = {
      "find",          "headOption",  "lastOption",   "collectFirst", "get",         "toOption",
      "some",          "lift",        "maxByOption",  "minByOption",  "reduceOption", "toIntOption",
      "toLongOption",  "toDoubleOption", "Option",    "Some",         "fromNullable", "orElse",
      "pure",          "delay",       "liftIO",       "deferred",
  };
  return names;
}

// A block given to one of these opens no loop. The call still becomes a relation of its owner, but
// it is kept out of the lists of calls made in loops.
const std::unordered_set<std::string_view>& scalaScopeOps() {
  static const std::unordered_set<std::string_view> names = {
      "synchronized",   "getOrElse",     "orElse",        "orElseGet",     "use",           "useForever",
      "bracket",        "guarantee",     "guaranteeCase", "onError",       "onErrorHandle", "handleError",
      "handleErrorWith", "recover",      "recoverWith",   "attempt",       "transform",     "transformWith",
      "tap",            "pipe",          "tapError",      "andThen",       "compose",       "succeed",
      "suspend",        "suspendSucceed", "delay",        "blocking",      "interruptible", "memoize",
      "cached",         "lazily",        "withScope",     "timed",         "timeout",       "ensuring",
      "finalizer",      "acquireRelease", "unsafeRunSync", "unsafeRunAsync", "runBlocking", "transaction",
      "withTransaction", "inTransaction", "getOrElseUpdate", "fromTry",    "fromOption",
  };
  return names;
}

// Calls such as `Future { ... }` start with a capital and would otherwise be taken for
// instantiations. Being in this table makes them plain calls, which open no loop and stay out of
// the loop lists.
const std::unordered_set<std::string_view>& scalaWrapperTypes() {
  static const std::unordered_set<std::string_view> names = {
      "Future", "IO",    "Try",   "Task",     "ZIO", "Some",     "Option", "Right",  "Left",
      "Sync",   "Async", "Resource", "Ref",   "Deferred", "Stream", "Source", "Flow", "Sink",
  };
  return names;
}

// The member name alone is enough to mark the function as doing IO, whatever the receiver is, so a
// very general name added here would mark many unrelated functions.
const std::unordered_set<std::string_view>& scalaIOMethods() {
  static const std::unordered_set<std::string_view> names = {
      "executeQuery",    "executeUpdate",   "executeBatch",      "executeLargeUpdate", "prepareStatement",
      "createStatement", "getConnection",   "commit",            "rollback",           "transact",
      "withSession",     "withTransaction", "readAllBytes",      "readAllLines",       "readString",
      "newInputStream",  "newOutputStream", "newBufferedReader", "newBufferedWriter",  "createDirectories",
      "copy",            "fromFile",        "fromURL",           "fromInputStream",    "fromResource",
      "singleRequest",   "expect",          "fetchAs",           "toEntity",           "openConnection",
      "openStream",      "publish",         "poll",              "commitSync",         "commitAsync",
      "subscribe",
  };
  return names;
}

// Matched exactly and case-sensitively against a receiver that is a single identifier. In
// `this.db.run(q)` the receiver is a field expression with no simple name, so it does not match.
const std::unordered_set<std::string_view>& scalaIOReceivers() {
  static const std::unordered_set<std::string_view> names = {
      "db", "database", "session", "conn", "connection", "httpClient", "client",
      "ws", "producer", "consumer", "jdbc", "dataSource", "sql",
  };
  return names;
}

// Too common to mean IO by themselves, these count only together with a name from
// scalaIOReceivers: `db.run(q)` marks the function, `job.run()` does not.
const std::unordered_set<std::string_view>& scalaIOReceiverMethods() {
  static const std::unordered_set<std::string_view> names = {
      "run", "runAsync", "execute", "send", "sendAsync", "query", "insert", "update", "delete", "url",
  };
  return names;
}

// Merges the eight tables into one map, so that a single lookup answers every question about a
// name. A name may carry several bits: withTransaction is both a scope operation and an IO method.
// The result is eight bits wide, so one more distinct flag would need a wider type.
uint8_t scalaCallBits(std::string_view name) {
  static const std::unordered_map<std::string_view, uint8_t> bits = [] {
    std::unordered_map<std::string_view, uint8_t> all;
    const std::pair<const std::unordered_set<std::string_view>*, uint8_t> tables[] = {
        {&scalaCollectionOps(), kCollectionOp}, {&scalaMonadicOps(), kMonadicOp},
        {&scalaAtMostOnceCalls(), kAtMostOnce}, {&scalaScopeOps(), kScopeOp},
        {&scalaWrapperTypes(), kWrapperType},   {&scalaIOMethods(), kIOMethod},
        {&scalaIOReceivers(), kIOReceiver},     {&scalaIOReceiverMethods(), kIOReceiverMethod},
    };
    for (const auto& [table, bit] : tables) {
      // The bits are or-ed in, since plain assignment would leave a name found in two tables with
      // only the bit of the later one.
      for (const std::string_view name : *table) all[name] |= bit;
    }
    return all;
  }();
  // An unlisted name gives 0, and so does the empty name, which lets callers test bits without
  // checking first that they have a name.
  const auto it = bits.find(name);
  return it == bits.end() ? 0 : it->second;
}

// ---------------------------------------------------------------------------
// Node readers.

std::string_view simpleName(TSNode node, std::string_view src) {
  // Anything but a lone identifier gives an empty view, which callers take as a receiver whose
  // name is unknown.
  const scalaKindSets& k = scalaK();
  return k.identifier.Has(node) || k.type_identifier.Has(node) ? scalaText(node, src) : std::string_view();
}

// Reads from the end: the last named child is the member and the one before it the receiver, so
// `a.b.c` splits into `a.b` and `c`. With a single child the receiver stays null, and with none
// both parts are empty.
fieldParts splitFieldExpression(TSNode node, std::string_view src) {
  const uint32_t count = ts_node_named_child_count(node);
  if (count == 0) return {};
  fieldParts parts;
  parts.member = scalaName(ts_node_named_child(node, count - 1), src);
  if (count > 1) parts.receiver = ts_node_named_child(node, count - 2);
  return parts;
}

// Gives `f` for `f(1)(2)` and `b` for `a.b[T](x)`. The result is empty when the chain ends in
// something that has no name of its own, and handleCall then only walks the children.
std::string_view calleeName(TSNode call, std::string_view src) {
  const scalaKindSets& k = scalaK();
  // A curried call or a generic function names the member of what it
  // applies: followed down the chain, never recursively.
  TSNode n = firstNamedChild(call);
  while (!ts_node_is_null(n)) {
    if (k.identifier.Has(n) || k.operator_identifier.Has(n)) return scalaName(n, src);
    if (k.field_expression.Has(n)) return splitFieldExpression(n, src).member;
    if (!k.call_expression.Has(n) && !k.generic_function.Has(n)) break;
    n = firstNamedChild(n);
  }
  return {};
}

// Decides by the last name of the receiver, without types. In `users.find(p).map { ... }` the
// receiver is a call named find, so the map does not scale; in `opt.map { ... }` the name opt is
// in no table, so it does.
bool receiverIsAtMostOnce(TSNode receiver, std::string_view src) {
  const scalaKindSets& k = scalaK();
  TSNode n = receiver;
  while (k.generic_function.Has(n)) n = firstNamedChild(n);
  // A call without a receiver, a curried one included, is not known to be limited to one value and
  // so counts as scaling.
  if (ts_node_is_null(n)) return false;
  std::string_view name;
  if (k.identifier.Has(n) || k.type_identifier.Has(n)) {
    name = scalaText(n, src);
  } else if (k.call_expression.Has(n)) {
    name = calleeName(n, src);
  } else if (k.field_expression.Has(n)) {
    name = splitFieldExpression(n, src).member;
  } else {
    return false;
  }
  return (scalaCallBits(name) & kAtMostOnce) != 0;
}

bool callHasBlockArg(TSNode call) {
  const scalaKindSets& k = scalaK();
  // A call has few children of its own, read by index; its argument list
  // may be long, and is read with the thread's cursor. The grammar puts a
  // trailing case block (xs.map { case ... }) beside the callee, where a
  // plain block goes, and only a parenthesised one inside the arguments:
  // both are the same block argument.
  for (const TSNode c : tsutil::Children(call)) {
    if (k.block.Has(c) || k.case_block.Has(c) || k.lambda_expression.Has(c)) return true;
    // A function passed by name is no block argument: `xs.map(x => x + 1)` opens a loop,
    // `xs.map(f)` does not.
    if (!k.arguments.Has(c)) continue;
    TSTreeCursor& cur = tsutil::ThreadCursorAt(c);
    if (!ts_tree_cursor_goto_first_child(&cur)) continue;
    do {
      const TSNode a = ts_tree_cursor_current_node(&cur);
      if (k.block.Has(a) || k.case_block.Has(a) || k.lambda_expression.Has(a)) return true;
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  return false;
}

// ---------------------------------------------------------------------------
// Metrics.

void applyTo(const metrics& m, facts::Fact& fn) {
  const scalaTexts& T = scalaT();
  // Cyclomatic complexity counts paths, so a function with no decision has 1 and one with three
  // decisions has 4.
  scalaSetProp(fn, T.cyclomatic, m.decisions + 1);
  if (m.recursiveSelf) scalaSetProp(fn, T.recursiveSelf, true);
  if (m.ioDirect) scalaSetProp(fn, T.ioDirect, true);
  // A function without loops gets none of the loop properties; a reader has to take their absence
  // as zero.
  if (m.loopCount == 0) return;
  scalaSetProp(fn, T.loopDepth, m.maxLoopDepth);
  scalaSetProp(fn, T.loopCount, m.loopCount);
  scalaSetProp(fn, T.scalingLoopDepth, m.maxScalingDepth);
  if (!m.callsInLoop.empty()) {
    scalaSetProp(fn, T.callsInLoop, base::StringList(m.callsInLoop.begin(), m.callsInLoop.end()));
  }
  // Written even when empty, unlike the list above: once a function has a loop, an empty list
  // states that no listed call is made in a scaling one.
  scalaSetProp(fn, T.callsInScalingLoop, base::StringList(m.callsInScalingLoop.begin(), m.callsInScalingLoop.end()));
}

// Depths go up before the maximum is taken. A for with yield holding a while reaches loop depth 2
// but scaling depth 1, as only the while scales. Loops outside a function are not counted.
void astWalker::enterLoop(bool scaling) {
  if (!m.inFunction) return;
  ++m.loopCount;
  m.maxLoopDepth = std::max(m.maxLoopDepth, ++m.loopDepth);
  if (scaling) m.maxScalingDepth = std::max(m.maxScalingDepth, ++m.scalingDepth);
}

// Has to receive the same flag as the matching enterLoop, or the scaling depth drifts for the rest
// of the function. The closeLoop step carries the flag for that reason.
void astWalker::exitLoop(bool scaling) {
  // The record that opened the loop is the current one again: a function
  // inside the loop has put it back.
  if (!m.inFunction) return;
  --m.loopDepth;
  if (scaling) --m.scalingDepth;
}

// ---------------------------------------------------------------------------
// Owners and targets.

void astWalker::addToOwner(const base::Str& kind, std::string_view target) {
  // Code outside any symbol has no owner to hold the relation, so it is dropped.
  if (ownerStack.empty()) return;
  // Short relation lists are scanned directly; from 32 entries on a hash index takes over, so that
  // a symbol with thousands of calls does not cost a full scan for each one.
  constexpr size_t kIndexFrom = 32;
  const size_t pos = ownerStack.back();
  facts::Fact& owner = out[pos];
  const facts::RelationList& rels = owner.Rels();
  if (rels.size() < kIndexFrom) {
    if (owner.HasRelation(kind, target)) return;
  } else {
    HashSet& seen = relationIndex_[pos];
    const auto key = [](std::string_view k, std::string_view t) {
      std::string out;
      // The zero byte keeps kind and target apart; without it "ab" with "c" and "a" with "bc"
      // would make the same key.
      out.reserve(k.size() + 1 + t.size());
      out += k;
      out += '\0';
      out += t;
      return out;
    };
    // The index is filled from the existing relations the first time the owner reaches the limit.
    // After that each insert keeps it in step, so a relation added to the owner by another route
    // would not be seen as a duplicate.
    if (seen.empty()) {
      for (const facts::Relation& r : rels) seen.insert(key(r.kind.view(), r.target.view()));
    }
    if (!seen.insert(key(kind.view(), target)).second) return;
  }
  owner.AddRelation(kind, base::Str(target));
}

void astWalker::popOwner() {
  // The index is keyed by the owner's position in out, so it has to be erased while the top of the
  // stack still gives that position.
  if (!relationIndex_.empty()) relationIndex_.erase(ownerStack.back());
  ownerStack.pop_back();
}

// Names the target from the best evidence at hand: the members of the innermost type, a
// capitalised receiver read as a type, then the declared type of a parameter. With none of these
// the bare member name is returned.
std::string astWalker::memberTarget(TSNode receiver, std::string_view receiverName, std::string_view member) const {
  if (ts_node_is_null(receiver) || receiverName == "this" || receiverName == "self") {
    if (!memberStack.empty() && memberStack.back().count(member) > 0) return qualify(member);
    return std::string(member);
  }
  if (startsUpper(receiverName)) return resolveTypeName(receiverName) + "." + std::string(member);
  if (!receiverName.empty()) {
    // Scopes are searched from the innermost out, so a parameter hides an outer one of the same
    // name. With `repo: UserRepo` in scope, `repo.load(id)` becomes the resolved name of UserRepo
    // followed by `.load`.
    for (auto scope = localTypes.rbegin(); scope != localTypes.rend(); ++scope) {
      if (const auto it = scope->find(receiverName); it != scope->end()) {
        return resolveTypeName(it->second) + "." + std::string(member);
      }
    }
  }
  return std::string(member);
}

void astWalker::emitCallEdge(TSNode receiver, std::string_view receiverName, std::string_view member) {
  const std::string target = memberTarget(receiver, receiverName, member);
  // Recursion is judged by name alone, so a call to an overload of the enclosing function counts
  // too. A call on any other receiver does not, even when the member has the same name.
  if ((ts_node_is_null(receiver) || receiverName == "this" || receiverName == "self") && member == m.selfName) {
    m.recursiveSelf = true;
  }
  if (target.empty()) return;
  addToOwner(scalaT().calls, target);
  // The relation is already recorded here; only the loop lists leave out collection, monadic,
  // scope and wrapper calls.
  if (!m.inFunction || (scalaCallBits(member) & (kCollectionOp | kMonadicOp | kScopeOp | kWrapperType)) != 0) return;
  // The set drops repeats while the vector keeps the order of first calls. A call inside a loop
  // that does not scale enters this list but not the next.
  if (m.loopDepth > 0 && m.seenInLoop.insert(target).second) m.callsInLoop.push_back(target);
  if (m.scalingDepth > 0 && m.seenInScalingLoop.insert(target).second) m.callsInScalingLoop.push_back(target);
}

void astWalker::pushScope(TSNode declaration) {
  const scalaKindSets& k = scalaK();
  // A scope is pushed even if no parameter has a readable type, so each call of this method adds
  // exactly one entry to localTypes.
  HashMap& scope = localTypes.emplace_back();
  scalaVisitNamed(
      declaration,
      [&](TSNode n) { return k.parameters.Has(n) || k.class_parameters.Has(n) || k.parameter_types.Has(n); },
      [&](TSNode p) {
        if (!k.parameter.Has(p) && !k.class_parameter.Has(p)) return false;
        std::string_view name;
        TSNode type{};
        // The first identifier is the name and the first type node the type; later ones are
        // ignored, so in `n: Int = max` the default value cannot replace the name.
        for (const TSNode c : tsutil::NamedChildren(p)) {
          if (name.empty() && k.identifier.Has(c)) name = text(c);
          if (ts_node_is_null(type) &&
              (k.generic_type.Has(c) || k.compound_type.Has(c) || k.annotated_type.Has(c) ||
               k.projected_type.Has(c) || k.singleton_type.Has(c) || k.type_identifier.Has(c) ||
               k.stable_type_identifier.Has(c))) {
            type = c;
          }
        }
        if (name.empty()) return false;
        if (std::string typeName = baseTypeName(type, src); !typeName.empty()) {
          scope[std::string(name)] = std::move(typeName);
        }
        return false;
      });
  // `class Users @Inject() (cc: Components, service: UserService)`: the
  // grammar takes the class parameters for further argument lists of the
  // constructor's annotation, each `name: Type` an ascription; an implicit
  // list after them (`(implicit ec: ExecutionContext)`) is one more.
  for (const TSNode a : scalaNamedChildren(declaration)) {
    if (!k.annotation.Has(a)) continue;
    int lists = 0;
    for (const TSNode params : scalaNamedChildren(a)) {
      // For `@Inject() (cc: Components)` the empty list makes the count 1 and is skipped as the
      // annotation's own; the second makes it 2 and is read for parameters. Children that are not
      // argument lists do not advance the count.
      if (!k.arguments.Has(params) || ++lists < 2) continue;
      for (const TSNode p : scalaNamedChildren(params)) {
        if (!k.ascription_expression.Has(p) || ts_node_named_child_count(p) < 2) continue;
        const TSNode name = ts_node_named_child(p, 0);
        if (!k.identifier.Has(name)) continue;
        if (std::string typeName = baseTypeName(ts_node_named_child(p, 1), src); !typeName.empty()) {
          scope[std::string(text(name))] = std::move(typeName);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Calls, accesses, instantiations and loops.

void astWalker::handleCall(TSNode node) {
  // Works in three stages: find the member and receiver, record the relation and IO mark, then
  // push the parts of the call as work. The work is a stack, so what must run first is pushed
  // last.
  const scalaKindSets& k = scalaK();
  const scalaTexts& T = scalaT();
  TSNode callee = firstNamedChild(node);
  if (ts_node_is_null(callee)) {
    walkChildren(node);
    return;
  }
  TSNode wrapper{};
  // For `xs.map[Int] { ... }` the callee is the field expression inside the generic function. The
  // wrapper is kept because its type arguments still have to be walked.
  if (k.generic_function.Has(callee) && ts_node_named_child_count(callee) > 0) {
    wrapper = callee;
    callee = firstNamedChild(callee);
  }
  TSNode receiver{};
  std::string_view receiverName;
  std::string_view member;
  bool chained = false;
  if (k.identifier.Has(callee) || k.operator_identifier.Has(callee)) {
    member = name(callee);
  } else if (k.call_expression.Has(callee)) {
    // A call applied again (curried, or followed by a block): the inner
    // call makes the relation when it is walked.
    member = calleeName(callee, src);
    // In `xs.foldLeft(0) { ... }` the outer call has the block and opens the loop, while the inner
    // one records the relation. Recording it here as well would repeat the IO and recursion checks
    // on one call.
    chained = true;
  } else if (k.field_expression.Has(callee)) {
    const fieldParts parts = splitFieldExpression(callee, src);
    receiver = parts.receiver;
    member = parts.member;
    receiverName = simpleName(receiver, src);
  } else {
    walkChildren(node);
    return;
  }
  if (member.empty()) {
    walkChildren(node);
    return;
  }
  const uint8_t bits = scalaCallBits(member);
  if (!chained) {
    if ((bits & kIOMethod) != 0 ||
        ((bits & kIOReceiverMethod) != 0 && !receiverName.empty() && (scalaCallBits(receiverName) & kIOReceiver) != 0)) {
      m.ioDirect = true;
    }
    // A capitalised name with no receiver, as in `User(id)`, is taken as building a User. With a
    // receiver, as in `Users.Row(id)`, it is recorded as a call.
    if (ts_node_is_null(receiver) && startsUpper(member) && (bits & kWrapperType) == 0) {
      addToOwner(T.instantiates, resolveTypeName(member));
    } else {
      emitCallEdge(receiver, receiverName, member);
    }
  }
  bool loop = false;
  bool scaling = false;
  // A scope or wrapper bit vetoes the loop even for a name that is also a collection or monadic
  // operation.
  if ((bits & (kCollectionOp | kMonadicOp)) != 0 && (bits & (kScopeOp | kWrapperType)) == 0 && callHasBlockArg(node)) {
    loop = true;
    scaling = (bits & kCollectionOp) != 0 && !receiverIsAtMostOnce(receiver, src);
  }
  // Run order: the receiver (or the applied call), the loop opened, the
  // other children inside it, the loop closed.
  if (loop) {
    ++m.decisions;
    // Pushed before everything else so that it runs last, after all the work the block itself
    // adds.
    push(scalaStep::closeLoop, TSNode{}, scaling);
  }
  walkNamedChildrenPicked(node, [&](TSNode c, TSFieldId) {
    return ts_node_eq(c, callee) || ts_node_eq(c, wrapper) ? TSNode{} : c;
  });
  if (!ts_node_is_null(wrapper)) {
    // The generic wrapper is walked without the callee in it: the callee's
    // receiver is walked once, outside the loop, so that a chain of generic
    // calls is not walked twice per link and a receiver's calls and loops
    // are not counted again inside this call's loop.
    walkNamedChildrenPicked(wrapper, [&](TSNode c, TSFieldId) { return ts_node_eq(c, callee) ? TSNode{} : c; });
  }
  if (loop) push(scalaStep::openLoop, TSNode{}, scaling);
  // Pushed last and so run first: calls in the receiver of `load().map { ... }` are made once,
  // before the loop opens, and must not enter its lists.
  walk(chained ? callee : receiver);
}

void astWalker::handleFieldExpression(TSNode node) {
  const fieldParts parts = splitFieldExpression(node, src);
  if (parts.member.empty()) {
    walkChildren(node);
    return;
  }
  // A member read without a call is recorded as a calls relation too, but it does not go through
  // emitCallEdge, so it touches neither the loop lists nor the recursion mark.
  addToOwner(scalaT().calls, memberTarget(parts.receiver, simpleName(parts.receiver, src), parts.member));
  walk(parts.receiver);
}

void astWalker::handleInstanceExpression(TSNode node) {
  const scalaKindSets& k = scalaK();
  const auto isPart = [&k](TSNode c) {
    return k.block.Has(c) || k.arguments.Has(c) || k.template_body.Has(c) || k.indented_block.Has(c) ||
           k.with_template_body.Has(c);
  };
  TSTreeCursor& cur = tsutil::ThreadCursorAt(node);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      const TSNode c = ts_tree_cursor_current_node(&cur);
      // In a do-while, continue jumps to the condition, so the cursor still moves to the next
      // sibling.
      if (!ts_node_is_named(c) || isPart(c)) continue;
      if (const std::string type = baseTypeName(c, src); !type.empty()) {
        if (const std::string target = resolveTypeName(type); !target.empty()) addToOwner(scalaT().instantiates, target);
        // Only the first child that yields a type name is recorded, whether or not that name
        // resolves to a target.
        break;
      }
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  // Only arguments and bodies are walked on; the type child was dealt with above.
  walkNamedChildrenPicked(node, [&](TSNode c, TSFieldId) { return isPart(c) ? c : TSNode{}; });
}

void astWalker::handleFor(TSNode node) {
  const scalaKindSets& k = scalaK();
  ++m.decisions;
  // A for with yield counts as a loop but not as a scaling one; without yield it scales.
  const bool scaling = !hasTokenChild(node, "yield");
  // Run order: the enumerators outside the loop, then the body inside it.
  push(scalaStep::closeLoop, TSNode{}, scaling);
  walkNamedChildrenPicked(node, [&](TSNode c, TSFieldId) { return k.enumerators.Has(c) ? TSNode{} : c; });
  push(scalaStep::openLoop, TSNode{}, scaling);
  walkNamedChildrenPicked(node, [&](TSNode c, TSFieldId) { return k.enumerators.Has(c) ? c : TSNode{}; });
}

// The condition is walked inside the loop along with the body, since it is evaluated again on
// every round, and calls in it belong in the loop lists. These loops are taken as scaling whatever
// their condition.
void astWalker::handleLoopExpression(TSNode node) {
  ++m.decisions;
  push(scalaStep::closeLoop, TSNode{}, true);
  walkChildren(node);
  push(scalaStep::openLoop, TSNode{}, true);
}

void astWalker::handleInfix(TSNode node) {
  const scalaKindSets& k = scalaK();
  // One pass over the children: the logical operator test and the push.
  const size_t first = work.size();
  bool logical = false;
  TSTreeCursor& cur = tsutil::ThreadCursorAt(node);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      const TSNode c = ts_tree_cursor_current_node(&cur);
      if (!logical && k.operator_identifier.Has(c)) {
        // In `a && b || c` the two operators sit in nested infix nodes, each handled by its own
        // call, which gives two decisions.
        const std::string_view op = text(c);
        logical = op == "&&" || op == "||";
      }
      if (!scalaInert(c)) work.push_back(scalaWork{c, scalaStep::visit, false});
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  // Children were appended in source order, so they are reversed to make the leftmost operand come
  // off the stack first. Only the part from first on is turned, leaving the work already waiting
  // below in its order.
  std::reverse(work.begin() + static_cast<std::ptrdiff_t>(first), work.end());
  if (logical) ++m.decisions;
}

}  // namespace tarvo::scalaextractor
