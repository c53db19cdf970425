/*
 * Finds modules that export nearly all of their symbols and turns them into insights. One pass
 * over the store's facts gathers the module names, a second assigns eligible symbols to modules
 * and counts them, and the tallies are then filtered by size, ratio and kind of path. What is left
 * is sorted so that the report cap keeps the largest surfaces. Candidates and the prefix cache
 * point into the map of tallies, which therefore has to outlive their use.
 */
#include "internal/explainers/surface/surface.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/explainers/common/modules.h"
#include "internal/facts/vocab.h"
#include "pkg/mcputil/mcputil.h"

namespace tarvo::explainers::surface {
namespace {

constexpr int64_t kMinTotal = 15;
// Inclusive: 17 of 20 is exactly enough, 16 of 20 is not.
constexpr double kMinRatio = 0.85;
constexpr size_t kReportCap = 20;
constexpr size_t kEvidenceCap = 8;

// Ruby marks visibility per method, not per module export, and Markdown
// "symbols" are headings: neither says anything about a module's surface.
const std::set<std::string, std::less<>>& ExcludedLanguages() {
  static const std::set<std::string, std::less<>> langs = {"ruby", "markdown"};
  return langs;
}

struct moduleSurface {
  // Counts only symbols that carry an exported flag, whether true or false, so it is at least
  // exported.size().
  int64_t total = 0;
  std::vector<base::Str> exported;  // shared with the facts' names
};

struct candidate {
  std::string module;
  const moduleSurface* ms = nullptr;
  double ratio = 0;
};

facts::Insight Report(const candidate& c) {
  const size_t exported = c.ms->exported.size();
  const double pct = c.ratio * 100;
  facts::Insight in;
  in.title = fmt::format("Large public surface: {} exports {} of {} symbols ({:.0f}%)", c.module,
                         exported, c.ms->total, pct);
  in.description = fmt::format(
      "Module {} exports {} of its {} symbols ({:.0f}%). A large, near-fully-exported module "
      "hides little of its implementation, so consumers can couple to internals and it is hard to "
      "change without breaking them. Worth a visibility review — though a deliberate library API "
      "may legitimately export most of its surface.",
      base::quote(c.module), exported, c.ms->total, pct);
  in.confidence = 0.6;
  // Copied because the tally is const here; sorting makes the evidence independent of the order in
  // which the facts were stored.
  std::vector<base::Str> names = c.ms->exported;
  std::sort(names.begin(), names.end());
  std::vector<facts::Evidence> evidence;
  // A candidate has at least 13 exported names, as 15 * 0.85 is 12.75, so all eight places get
  // filled.
  for (size_t i = 0; i < names.size() && i < kEvidenceCap; ++i) {
    facts::Evidence ev;
    ev.symbol = names[i];
    ev.detail = "exported";
    evidence.push_back(std::move(ev));
  }
  in.evidence = std::move(evidence);
  in.actions = {"Unexport symbols that are only used within the module",
                "Define a small, intentional public API and hide the rest",
                "Split the module if it has several independent public responsibilities"};
  return in;
}

}  // namespace

bool excludedModule(std::string_view module) {
  return facts::IsTestPath(module) || mcputil::IsGeneratedPath(module);
}

base::Result<plugin::InsightList> SurfaceExplainer::Explain(const base::Context&, facts::Store& store) {
  plugin::InsightList out;
  // The store's own list, filtered by kind, walks the symbols in the order
  // ByKind gives without copying a million facts.
  const facts::FactList all = store.FactsRef();
  // Completed before the first symbol is resolved: a module recorded after its symbols would
  // otherwise be missed, and by_prefix would keep that answer.
  common::NameSet modules;
  for (const facts::Fact& f : all) {
    if (f.kind == "module") modules.insert(f.name.str());
  }

  struct PairHash {
    size_t operator()(const std::pair<std::string_view, std::string_view>& p) const noexcept {
      return std::hash<std::string_view>()(p.first) * 31 + std::hash<std::string_view>()(p.second);
    }
  };
  // A conditionally compiled symbol may be recorded once per branch.
  std::unordered_set<std::pair<std::string_view, std::string_view>, PairHash> conditional_seen;
  // Rehashing an unordered_map leaves its elements where they are, so the pointers in by_prefix
  // stay good as this map grows.
  std::unordered_map<std::string, moduleSurface> surfaces;
  // A symbol's module depends only on its name up to the last ".", which
  // the symbols of one module mostly share: resolve each such prefix once.
  std::unordered_map<std::string_view, moduleSurface*> by_prefix;
  auto surface_of = [&](std::string_view name) -> moduleSurface& {
    const size_t last = name.rfind('.');
    // There is no prefix to cache under here, so such a name is resolved each time.
    if (last == std::string_view::npos || last == 0) return surfaces[common::SymbolModuleIn(name, modules)];
    auto [it, fresh] = by_prefix.try_emplace(name.substr(0, last), nullptr);
    if (fresh) it->second = &surfaces[common::SymbolModuleIn(name, modules)];
    return *it->second;
  };
  for (const facts::Fact& s : all) {
    if (s.kind != "symbol") continue;
    // Only conditional symbols enter the set, and the file is part of the key, so the same name in
    // another file still counts.
    if (s.PropBool("conditional") && !conditional_seen.emplace(s.name.view(), s.file.view()).second) {
      continue;
    }
    if (ExcludedLanguages().contains(s.PropString("language").view())) continue;
    const base::Value* exported = s.Prop("exported");
    // Unflagged symbols leave both counts alone and so cannot lower the ratio.
    if (exported == nullptr || exported->as_bool() == nullptr) continue;
    moduleSurface& ms = surface_of(s.name);
    ++ms.total;
    if (*exported->as_bool()) ms.exported.push_back(s.name);
  }

  std::vector<candidate> candidates;
  for (const auto& [module, ms] : surfaces) {
    if (ms.total < kMinTotal || excludedModule(module)) continue;
    const double ratio = static_cast<double>(ms.exported.size()) / static_cast<double>(ms.total);
    if (ratio < kMinRatio) continue;
    candidates.push_back(candidate{module, &ms, ratio});
  }
  // Map order is unspecified; the unique module name as last key makes the result repeatable. With
  // 18 exports each, 18 of 18 goes before 18 of 20.
  std::sort(candidates.begin(), candidates.end(), [](const candidate& a, const candidate& b) {
    if (a.ms->exported.size() != b.ms->exported.size()) {
      return a.ms->exported.size() > b.ms->exported.size();
    }
    if (a.ratio != b.ratio) return a.ratio > b.ratio;
    return a.module < b.module;
  });
  for (size_t i = 0; i < candidates.size() && i < kReportCap; ++i) out.push_back(Report(candidates[i]));
  return out;
}

}  // namespace tarvo::explainers::surface
