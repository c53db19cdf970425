#include "internal/calltarget/undeclared.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/base/str.h"
#include "internal/parallel/map_files.h"

namespace tarvo::calltarget {
namespace {

using TextSet = std::unordered_set<base::Str, base::StrHash, base::StrEq>;

// Whether some text before a "." of the target is a module's name.
bool insideModule(std::string_view target, const std::unordered_set<std::string_view>& modules) {
  for (size_t dot = target.rfind('.'); dot != std::string_view::npos && dot > 0; dot = target.rfind('.', dot - 1)) {
    if (modules.contains(target.substr(0, dot))) return true;
  }
  return false;
}

constexpr size_t kRange = 4096;

// What one range of facts holds to drop: the facts with an undeclared call,
// in order, each with the positions of those relations, and the targets so
// judged.
struct rangeDrops {
  std::vector<size_t> facts;
  std::vector<std::vector<uint32_t>> relations;
  std::vector<base::Str> targets;
};

}  // namespace

int64_t DropUndeclaredCalls(facts::Store& store) {
  facts::FactList all = store.FactsRef();
  std::unordered_set<std::string_view> modules;
  for (const size_t p : parallel::PositionsWhere(all.size(), kRange, [&](size_t i) {
         return all[i].kind == "module" && !all[i].name.empty();
       })) {
    modules.insert(all[p].name.view());
  }
  if (modules.empty()) return 0;
  const std::shared_ptr<const facts::TargetAliases> aliases = store.Aliases();
  // A target is judged by its text alone, so each range of facts judges
  // the targets it holds and finds its own facts to edit: what the ranges
  // find, joined in order, is what one pass would find.
  std::vector<size_t> starts;
  for (size_t b = 0; b < all.size(); b += kRange) starts.push_back(b);
  const auto runs = parallel::MapFiles(base::Context(), starts, [&](size_t begin) {
    rangeDrops out;
    std::unordered_map<std::string_view, bool> judged;
    std::vector<uint32_t> dropped;
    const size_t end = std::min(all.size(), begin + kRange);
    for (size_t i = begin; i < end; ++i) {
      const facts::RelationList& rels = all[i].Rels();
      dropped.clear();
      for (size_t k = 0; k < rels.size(); ++k) {
        const facts::Relation& r = rels[k];
        if (r.kind != "calls") continue;
        const std::string_view t = r.target.view();
        auto [it, fresh] = judged.try_emplace(t, false);
        if (fresh) {
          it->second = insideModule(t, modules) && !store.HasName(t) && !(aliases && aliases->contains(t));
          if (it->second) out.targets.push_back(r.target);
        }
        if (it->second) dropped.push_back(static_cast<uint32_t>(k));
      }
      if (dropped.empty()) continue;
      out.facts.push_back(i);
      out.relations.push_back(dropped);
    }
    return out;
  });
  std::vector<size_t> edit;
  std::vector<const std::vector<uint32_t>*> edit_relations;
  for (const rangeDrops& run : runs) {
    edit.insert(edit.end(), run.facts.begin(), run.facts.end());
    for (const auto& rels : run.relations) edit_relations.push_back(&rels);
  }
  if (edit.empty()) return 0;
  // Where the store holds another list than the one read, each fact is
  // tested again against every target judged undeclared.
  TextSet drop;
  const auto undeclared = [&](const facts::Relation& r) {
    if (drop.empty()) {
      for (const rangeDrops& run : runs) drop.insert(run.targets.begin(), run.targets.end());
    }
    return r.kind == "calls" && drop.contains(r.target.view());
  };
  int64_t removed = 0;
  size_t pos = 0;
  size_t next = 0;  // the first of edit not yet passed
  store.UpdateWhere([&](facts::Fact& f) {
    const size_t p = pos++;
    if (p < all.size() && &f == &all[p]) {
      while (next < edit.size() && edit[next] < p) ++next;
      if (next == edit.size() || edit[next] != p) return;
      facts::RelationList& rels = f.relations.mut();
      const std::vector<uint32_t>& gone = *edit_relations[next];
      size_t kept = 0;
      for (size_t k = 0, g = 0; k < rels.size(); ++k) {
        if (g < gone.size() && gone[g] == k) {
          ++g;
          continue;
        }
        if (kept != k) rels[kept] = std::move(rels[k]);
        ++kept;
      }
      removed += static_cast<int64_t>(rels.size() - kept);
      rels.resize(kept);
      return;
    }
    if (!std::any_of(f.Rels().begin(), f.Rels().end(), undeclared)) return;
    facts::RelationList& rels = f.relations.mut();
    const size_t before = rels.size();
    std::erase_if(rels, undeclared);
    removed += static_cast<int64_t>(before - rels.size());
  });
  return removed;
}

}  // namespace tarvo::calltarget
