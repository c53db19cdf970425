// What a member call's receiver is, where the unique-short-name rule must
// not guess: a receiver of a core library type (a literal, or a name
// declared as a List, Map, Set, String, Iterable, Future or Stream), whose
// methods are the library's, and the result of an earlier call of a chain,
// whose type is not known.
#include <re2/re2.h>

#include <string>
#include <string_view>

#include "internal/extractors/dartextractor/tree.h"
#include "internal/extractors/dartextractor/walker.h"

namespace tarvo::dartextractor {

namespace {

// A declaration with a core type: `List<Item> items;`, `String? name,`,
// `final Map<String, int> counts = ...`; a field's declaration ends at its
// name.
const RE2& coreTypedRe() {
  static const RE2 re(
      R"re((?:^|[^\w$.])(?:List|Map|Set|String|Iterable|Future|Stream)\s*(?:<[^;={}()]*?>)?\??\s+([A-Za-z_$][\w$]*)\s*(?:[,;=)]|$))re");
  return re;
}

// A name bound to a literal: `var xs = [];`, `final s = 'a';`,
// `const m = <String, int>{};`.
const RE2& literalBoundRe() {
  static const RE2 re(
      R"re(\b(?:var|final|const)\s+([A-Za-z_$][\w$]*)\s*=\s*(?:const\s+)?(?:<[^;={}()]*?>\s*)?[\[{'"])re");
  return re;
}

std::string_view literalType(TSNode head) {
  const dartKindSets& K = dartK();
  if (K.list_literal.Has(head)) return "List";
  if (K.string_literal.Has(head)) return "String";
  if (K.set_or_map_literal.Has(head)) return ts_node_is_null(childOfKind(head, K.pair)) ? "Set" : "Map";
  return {};
}

}  // namespace

void collectCoreTypedNames(std::string_view text, CoreTypedNames& into) {
  for (const RE2* re : {&coreTypedRe(), &literalBoundRe()}) {
    re2::StringPiece input(text.data(), text.size());
    std::string name;
    while (RE2::FindAndConsume(&input, *re, &name)) into.insert(name);
  }
}

std::string unguessableCallTarget(std::span<const TSNode> siblings, size_t i, std::string_view src, const callee& ce,
                                  const CoreTypedNames& core) {
  const dartKindSets& K = dartK();
  if (i == 0 || !K.selector.Has(siblings[i - 1])) return {};
  size_t j = i - 1;
  while (j > 0 && K.selector.Has(siblings[j - 1])) --j;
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
  if (!ce.typeLike && !ce.receiver.empty() && core.contains(std::string(ce.receiver))) {
    return std::string(ce.receiver) + "." + std::string(ce.name);
  }
  return {};
}

}  // namespace tarvo::dartextractor
