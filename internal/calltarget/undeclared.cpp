#include "internal/calltarget/undeclared.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "internal/base/str.h"
#include "internal/parallel/map_files.h"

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

constexpr size_t kRange = 4096;

// The call targets to drop, judged on the workers a range of facts each:
// a target is judged by its text alone, so the ranges' findings joined are
// what one pass would find.
TextSet undeclaredTargets(const facts::Store& store, const facts::FactList& all) {
  TextSet out;
  std::unordered_set<std::string_view> modules;
  for (const facts::Fact& f : all) {
    if (f.kind == "module" && !f.name.empty()) modules.insert(f.name.view());
  }
  if (modules.empty()) return out;
  const std::shared_ptr<const facts::TargetAliases> aliases = store.Aliases();
  std::vector<size_t> starts;
  for (size_t b = 0; b < all.size(); b += kRange) starts.push_back(b);
  const auto runs = parallel::MapFiles(base::Context(), starts, [&](size_t begin) {
    std::vector<std::string_view> found;
    std::unordered_set<std::string_view> judged;
    const size_t end = std::min(all.size(), begin + kRange);
    for (size_t i = begin; i < end; ++i) {
      for (const facts::Relation& r : all[i].Rels()) {
        if (r.kind != "calls") continue;
        const std::string_view t = r.target.view();
        if (!judged.insert(t).second) continue;
        if (insideModule(t, modules) && !store.HasName(t) && !(aliases && aliases->contains(t))) found.push_back(t);
      }
    }
    return found;
  });
  for (const auto& run : runs) out.insert(run.begin(), run.end());
  return out;
}

}  // namespace

int64_t DropUndeclaredCalls(facts::Store& store) {
  facts::FactList all = store.FactsRef();
  const TextSet drop = undeclaredTargets(store, all);
  if (drop.empty()) return 0;
  auto undeclared = [&](const facts::Relation& r) { return r.kind == "calls" && drop.contains(r.target.view()); };
  const auto calls_undeclared = [&](const facts::Fact& f) {
    return std::any_of(f.Rels().begin(), f.Rels().end(), undeclared);
  };
  // The facts to edit are found on the workers; the edit pass visits the
  // list read here position by position and only tests a fact again where
  // it is another list.
  std::vector<char> edit(all.size(), 0);
  parallel::ForEachRange(all.size(), kRange, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) edit[i] = calls_undeclared(all[i]) ? 1 : 0;
  });
  int64_t removed = 0;
  size_t pos = 0;
  store.UpdateWhere([&](facts::Fact& f) {
    const size_t p = pos++;
    const bool same = p < all.size() && &f == &all[p];
    if (same ? edit[p] == 0 : !calls_undeclared(f)) return;
    facts::RelationList& rels = f.relations.mut();
    const size_t before = rels.size();
    std::erase_if(rels, undeclared);
    removed += static_cast<int64_t>(before - rels.size());
  });
  return removed;
}

}  // namespace tarvo::calltarget
