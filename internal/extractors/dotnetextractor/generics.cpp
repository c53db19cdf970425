// Generic arity, carried from the walk to the cross-file pass: a generic
// instantiation names a repository type only when that type takes as many
// type parameters (`new List<Tag>()` is no repository class `List`).
#include <charconv>
#include <string>
#include <string_view>

#include "internal/base/value.h"
#include "internal/extractors/dotnetextractor/walker.h"

namespace tarvo::dotnetextractor {

int typeParameterCount(TSNode typeDecl) {
  const TSNode list = findChildByKind(typeDecl, "type_parameter_list");
  if (ts_node_is_null(list)) return 0;
  int n = 0;
  for (const TSNode p : csNamedChildren(list)) {
    if (csKind(p) == "type_parameter") ++n;
  }
  return n;
}

namespace {

std::string genericRefKey(std::string_view target, int arity) {
  std::string key(target);
  key += '`';
  key += std::to_string(arity);
  return key;
}

}  // namespace

void noteGenericRef(facts::Fact& owner, std::string_view target, int arity) {
  if (arity <= 0 || target.empty()) return;
  const std::string key = genericRefKey(target, arity);
  base::StringList refs;
  if (const base::Value* v = owner.Prop(kGenericRefsProp)) {
    if (const base::StringList* old = v->as_string_list()) refs = *old;
  }
  for (const base::Str& r : refs) {
    if (r.view() == key) return;
  }
  refs.emplace_back(key);
  owner.SetProp(kGenericRefsProp, base::Value(std::move(refs)));
}

int genericRefArity(const base::StringList* refs, std::string_view target) {
  if (refs == nullptr) return 0;
  for (const base::Str& ref : *refs) {
    const std::string_view r = ref.view();
    const size_t tick = r.rfind('`');
    if (tick == std::string_view::npos || r.substr(0, tick) != target) continue;
    int n = 0;
    std::from_chars(r.data() + tick + 1, r.data() + r.size(), n);
    return n;
  }
  return 0;
}

}  // namespace tarvo::dotnetextractor
