// Coupling hotspots: module fan-in and fan-out from the resolved imports of
// the dependency facts, the most coupled modules and how far a change to
// each reaches back through its importers.

#include <algorithm>
#include <utility>

#include "internal/explainers/common/criticality.h"
#include "internal/facts/fact.h"
#include "pkg/explain/parts.h"

namespace tarvo::explain {
namespace {

// Limits only the list in the report. The high and medium counts in computeHotspots are taken
// before the cut, so they may add up to more than eight.
constexpr size_t kMaxHotspots = 8;
// Importer steps followed back from a hotspot. If a imports b, b imports c, c imports d and d
// imports e, the reach of e is 3: d, c and b, but not a.
constexpr int kBlastDepth = 3;

struct scored {
  std::string_view name;
  int64_t fanIn = 0;
  int64_t fanOut = 0;
  int64_t score = 0;
};

}  // namespace

// "src/domain/order.ts" gives "src/domain", and a file without a slash gives ".". The result is a
// view into path and lives no longer than its text.
std::string_view fileDir(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return path.substr(0, slash);
}

// Cuts one trailing path segment at a time until a known module is left, so the longest matching
// prefix wins: with modules "src" and "src/domain", the target "src/domain/order" gives
// "src/domain". An empty result means that no prefix is a module.
std::string_view resolveToModule(std::string_view target, const ModuleSet& modules) {
  while (!target.empty()) {
    if (modules.contains(target)) return target;
    const size_t slash = target.rfind('/');
    if (slash == std::string_view::npos) break;
    target = target.substr(0, slash);
  }
  return {};
}

// Walks the importers breadth first, one level per step of depth. The module itself starts out as
// visited, so import cycles end and it is never counted; the final subtraction takes it out again.
int64_t reverseModuleReach(const ImporterSets& importers, std::string_view module, int depth) {
  std::unordered_set<std::string_view> visited{module};
  std::vector<std::string_view> frontier{module};
  for (int level = 0; level < depth && !frontier.empty(); ++level) {
    std::vector<std::string_view> next;
    for (std::string_view m : frontier) {
      const auto it = importers.find(m);
      if (it == importers.end()) continue;
      for (std::string_view dir : it->second) {
        // Only a directory met for the first time goes into the next level; one that is reached by
        // two paths counts once.
        if (visited.insert(dir).second) next.push_back(dir);
      }
    }
    frontier = std::move(next);
  }
  return static_cast<int64_t>(visited.size()) - 1;
}

// The maps and the ranking hold views into the facts' texts, so the facts must outlive this call;
// the report gets its own copies of the names.
void computeHotspots(const std::vector<const facts::Fact*>& modules,
                     const std::vector<const facts::Fact*>& dependencies, Report& report) {
  ModuleSet names;
  names.reserve(modules.size());
  for (const facts::Fact* m : modules) names.insert(m->name.view());

  std::unordered_map<std::string_view, int64_t> fanIn;
  std::unordered_map<std::string_view, int64_t> fanOut;
  ImporterSets importers;
  int64_t resolved = 0;
  for (const facts::Fact* dep : dependencies) {
    const std::string_view dir = fileDir(dep->file.view());
    for (const facts::Relation& rel : dep->Rels()) {
      if (rel.kind != "imports") continue;
      const std::string_view target = resolveToModule(rel.target.view(), names);
      if (target.empty()) continue;
      // Fan counts go up per import relation, not per distinct importer: two files of one
      // directory importing the same module add 2 to its fan-in but a single entry to its
      // importers.
      ++fanOut[dir];
      ++fanIn[target];
      ++resolved;
      // An import within one directory adds to both of its fan counts but is no importer, as a
      // module is not part of its own reach.
      if (dir != target) importers[target].insert(dir);
    }
  }
  report.CouplingUnresolved = !dependencies.empty() && resolved == 0;

  const auto countOf = [](const std::unordered_map<std::string_view, int64_t>& m, std::string_view key) {
    const auto it = m.find(key);
    return it == m.end() ? int64_t{0} : it->second;
  };
  std::vector<scored> ranked;
  for (std::string_view name : names) {
    scored s{name, countOf(fanIn, name), countOf(fanOut, name), 0};
    s.score = s.fanIn + s.fanOut;
    if (s.score == 0) continue;
    // A score of 10 or more counts as high and 5 to 9 as medium; a lower one is ranked without
    // being counted in either.
    if (s.score > 9) {
      ++report.HighCriticality;
    } else if (s.score >= 5) {
      ++report.MediumCriticality;
    }
    ranked.push_back(s);
  }
  // Names are unique, so the order is total and the first few are the same
  // whatever order the set gave them in.
  const size_t keep = std::min(ranked.size(), kMaxHotspots);
  std::partial_sort(ranked.begin(), ranked.begin() + keep, ranked.end(), [](const scored& a, const scored& b) {
    return a.score != b.score ? a.score > b.score : a.name < b.name;
  });
  ranked.resize(keep);
  for (const scored& s : ranked) {
    report.Hotspots.push_back({std::string(s.name), s.fanIn, s.fanOut, std::string(explainers::common::CriticalityLabel(s.score)),
                               reverseModuleReach(importers, s.name, kBlastDepth)});
  }
}

}  // namespace tarvo::explain
