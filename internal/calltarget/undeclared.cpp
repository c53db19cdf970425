#include "internal/calltarget/undeclared.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "internal/base/str.h"

namespace tarvo::calltarget {
namespace {

using TextSet = std::unordered_set<std::string, base::StrHash, base::StrEq>;

// Whether some text before a "." of the target is a module's name.
bool insideModule(std::string_view target, const std::unordered_set<std::string_view>& modules) {
  for (size_t dot = target.rfind('.'); dot != std::string_view::npos && dot > 0; dot = target.rfind('.', dot - 1)) {
    if (modules.contains(target.substr(0, dot))) return true;
  }
  return false;
}

// The targets to drop: read from a view of the facts, which is let go
// before the store is edited.
TextSet undeclaredTargets(const facts::Store& store) {
  TextSet out;
  const facts::FactList all = store.FactsRef();
  std::unordered_set<std::string_view> modules;
  for (const facts::Fact& f : all) {
    if (f.kind == "module" && !f.name.empty()) modules.insert(f.name.view());
  }
  if (modules.empty()) return out;
  const std::shared_ptr<const facts::TargetAliases> aliases = store.Aliases();
  std::unordered_map<std::string_view, bool> judged;
  for (const facts::Fact& f : all) {
    for (const facts::Relation& r : f.Rels()) {
      if (r.kind != "calls") continue;
      const std::string_view t = r.target.view();
      auto [it, fresh] = judged.try_emplace(t, false);
      if (!fresh) continue;
      const bool undeclared = insideModule(t, modules) && !store.HasName(t) && !(aliases && aliases->contains(t));
      it->second = undeclared;
      if (undeclared) out.emplace(t);
    }
  }
  return out;
}

}  // namespace

int64_t DropUndeclaredCalls(facts::Store& store) {
  const TextSet drop = undeclaredTargets(store);
  if (drop.empty()) return 0;
  int64_t removed = 0;
  auto undeclared = [&](const facts::Relation& r) { return r.kind == "calls" && drop.contains(r.target.view()); };
  store.UpdateWhere([&](facts::Fact& f) {
    bool any = false;
    for (const facts::Relation& r : f.Rels()) any = any || undeclared(r);
    if (!any) return;
    facts::RelationList& rels = f.relations.mut();
    const size_t before = rels.size();
    std::erase_if(rels, undeclared);
    removed += static_cast<int64_t>(before - rels.size());
  });
  return removed;
}

}  // namespace tarvo::calltarget
