// What a member call's receiver is, where the unique-short-name rule must
// not guess: a receiver of a known type (a literal, or a name declared with
// a type or bound to a construction), whose methods are that type's, the
// result of an earlier call of a chain, whose type is not known, and a
// member the core library types declare, called on a value of unknown type.
#include <re2/re2.h>

#include <string>
#include <string_view>
#include <unordered_set>

#include "internal/extractors/dartextractor/tree.h"
#include "internal/extractors/dartextractor/walker.h"

namespace tarvo::dartextractor {

namespace {

// A declaration with a type: `List<Item> items;`, `Timer? _timer,`,
// `final Map<String, int> counts = ...`, `{required Repo repo}`; a field's
// declaration ends at its name.
const RE2& typedRe() {
  static const RE2 re(
      R"re((?:^|[^\w$.])(_?[A-Z][\w$]*)\s*(?:<[^;={}()]*?>)?\??\s+([A-Za-z_$][\w$]*)\s*(?:[,;=)}\]]|$))re");
  return re;
}

// A name bound to a construction: `final timer = Timer(...)`,
// `var repo = new Repo();`.
const RE2& constructedRe() {
  static const RE2 re(
      R"re(\b(?:var|final|const)\s+([A-Za-z_$][\w$]*)\s*=\s*(?:new\s+|const\s+)?(_?[A-Z][\w$]*)\s*(?:<[^;={}()]*?>)?\s*\()re");
  return re;
}

// A name bound to a literal: `var xs = [];`, `final s = 'a';`,
// `const m = <String, int>{};`.
const RE2& literalBoundRe() {
  static const RE2 re(
      R"re(\b(?:var|final|const)\s+([A-Za-z_$][\w$]*)\s*=\s*(?:const\s+)?(?:<[^;={}()]*?>\s*)?[\[{'"])re");
  return re;
}

// The core library types: a call on a value of one keeps its receiver's
// name (`items.contains`).
bool isCoreType(std::string_view t) {
  return t == "List" || t == "Map" || t == "Set" || t == "String" || t == "Iterable" || t == "Future" ||
         t == "Stream";
}

// A name met with two types keeps its receiver's name too.
void noteType(TypedNames& into, const std::string& name, std::string type) {
  if (isCoreType(type)) type.clear();
  auto [it, fresh] = into.try_emplace(name, type);
  if (!fresh && it->second != type) it->second.clear();
}

// Members of the core library types (Object, Iterable, List, Set, Map,
// String, Future, Stream): a call of one on a value of unknown type may be
// the library's as well as the repository's one method of the name, so the
// name alone decides nothing.
bool isCoreMember(std::string_view name) {
  static const std::unordered_set<std::string_view> names = {
      "add",         "addAll",      "any",          "asMap",        "cast",          "catchError",
      "clear",       "codeUnitAt",  "compareTo",    "contains",     "containsKey",   "containsValue",
      "difference",  "elementAt",   "endsWith",     "every",        "expand",        "fillRange",
      "firstWhere",  "fold",        "followedBy",   "forEach",      "getRange",      "indexOf",
      "indexWhere",  "insert",      "insertAll",    "intersection", "join",          "lastIndexOf",
      "lastWhere",   "listen",      "lookup",       "map",          "padLeft",       "padRight",
      "putIfAbsent", "reduce",      "remove",       "removeAt",     "removeLast",    "removeRange",
      "removeWhere", "replaceAll",  "replaceFirst", "replaceRange", "retainWhere",   "setAll",
      "setRange",    "shuffle",     "singleWhere",  "skip",         "skipWhile",     "sort",
      "split",       "splitMapJoin", "startsWith",  "sublist",      "substring",     "take",
      "takeWhile",   "then",        "timeout",      "toList",       "toLowerCase",   "toSet",
      "toString",    "toUpperCase", "trim",         "trimLeft",     "trimRight",     "union",
      "update",      "updateAll",   "where",        "whereType",    "whenComplete",  "noSuchMethod"};
  return names.contains(name);
}

std::string_view literalType(TSNode head) {
  const dartKindSets& K = dartK();
  if (K.list_literal.Has(head)) return "List";
  if (K.string_literal.Has(head)) return "String";
  if (K.set_or_map_literal.Has(head)) return ts_node_is_null(childOfKind(head, K.pair)) ? "Set" : "Map";
  return {};
}

}  // namespace

void collectTypedNames(std::string_view text, TypedNames& into) {
  std::string type, name;
  for (const RE2* re : {&typedRe(), &constructedRe()}) {
    re2::StringPiece input(text.data(), text.size());
    if (re == &typedRe()) {
      while (RE2::FindAndConsume(&input, *re, &type, &name)) noteType(into, name, type);
    } else {
      while (RE2::FindAndConsume(&input, *re, &name, &type)) noteType(into, name, type);
    }
  }
  re2::StringPiece input(text.data(), text.size());
  while (RE2::FindAndConsume(&input, literalBoundRe(), &name)) noteType(into, name, {});
}

std::string unguessableCallTarget(std::span<const TSNode> siblings, size_t i, size_t run, std::string_view src,
                                  const callee& ce, const TypedNames& typed) {
  const dartKindSets& K = dartK();
  if (i == 0 || !K.selector.Has(siblings[i - 1])) return {};
  const size_t j = run;
  // The last call before the member: its result is the receiver.
  for (size_t k = i - 1; k-- > j;) {
    if (!isCallSelector(siblings[k])) continue;
    std::string_view called;
    if (k > j) {
      called = nodeText(childOfKind(childOfKind(siblings[k - 1], K.memberSelector), K.identifier), src);
    } else if (j > 0) {
      called = trimSpace(nodeText(siblings[j - 1], src));
      // `Repo().fetch()`: a constructor's result is of the type it names.
      if (typeLike(called)) return {};
    }
    if (called.empty() || !identifierLike(called)) called = "_";
    return std::string(called) + "()." + std::string(ce.name);
  }
  if (j == 0) return {};
  if (const std::string_view lit = literalType(siblings[j - 1]); !lit.empty()) {
    return std::string(lit) + "." + std::string(ce.name);
  }
  if (!ce.typeLike && !ce.receiver.empty()) {
    if (const auto it = typed.find(std::string(ce.receiver)); it != typed.end()) {
      return (it->second.empty() ? std::string(ce.receiver) : it->second) + "." + std::string(ce.name);
    }
  }
  if (!ce.typeLike && !ce.receiver.empty() && ce.receiver != "this" && ce.receiver != "super" &&
      isCoreMember(ce.name)) {
    return std::string(ce.receiver) + "." + std::string(ce.name);
  }
  return {};
}

}  // namespace tarvo::dartextractor
