#include "internal/explainers/depth/depth.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/explainers/common/module_graph.h"

namespace tarvo::explainers::depth {

namespace {

using common::ComponentList;

// Components up to this size count with every member; larger ones are
// coupled clusters that count for nothing and end a chain.
constexpr size_t kMaxWeighted = 8;
constexpr int kMinDepth = 5;
constexpr size_t kMaxResults = 10;
constexpr uint32_t kNone = UINT32_MAX;

struct result {
  std::string module;
  int depth = 0;
  std::vector<std::string> chain;
  std::string path;
};

int componentWeight(const std::vector<std::string>& comp) {
  return comp.size() <= kMaxWeighted ? static_cast<int>(comp.size()) : 0;
}

std::vector<std::string> chainFor(uint32_t c, const ComponentList& comps,
                                  const std::vector<uint32_t>& next) {
  std::vector<std::string> chain;
  for (; c != kNone && comps[c].size() <= kMaxWeighted; c = next[c]) {
    chain.insert(chain.end(), comps[c].begin(), comps[c].end());
  }
  return chain;
}

std::string chainPath(uint32_t c, const ComponentList& comps, const std::vector<uint32_t>& next) {
  std::string path;
  for (bool first = true; c != kNone && comps[c].size() <= kMaxWeighted; c = next[c], first = false) {
    if (!first) path += " -> ";
    if (comps[c].size() == 1) {
      path += comps[c].front();
      continue;
    }
    path += '{';
    for (size_t i = 0; i < comps[c].size(); ++i) {
      if (i > 0) path += ", ";
      path += comps[c][i];
    }
    path += '}';
  }
  return path;
}

std::string_view groupNote(std::string_view path) {
  if (path.find('{') != std::string_view::npos) {
    return "Modules in braces depend on each other in a cycle and count together. ";
  }
  return "";
}

facts::Insight ResultInsight(const result& r, const common::ModuleGraph& graph, const common::ImportSites& sites) {
  facts::Insight in;
  in.title = fmt::format("Deep dependency chain: {} (depth {})", r.module, r.depth);
  in.description = fmt::format(
      "Module {} has a longest dependency chain of {} modules: {}. {}Deep chains slow comprehension "
      "and widen rebuild/retest impact when a module near the bottom changes.",
      base::quote(r.module), r.depth, r.path, groupNote(r.path));
  // Each module is placed at its import of the nearest module further down
  // the chain, so a CI report can point at the line that deepens it.
  std::unordered_map<std::string_view, size_t> position;
  for (size_t i = 0; i < r.chain.size(); ++i) position.emplace(r.chain[i], i);
  std::vector<facts::Evidence> evidence;
  for (size_t i = 0; i < r.chain.size(); ++i) {
    const std::string& m = r.chain[i];
    facts::Evidence ev;
    ev.fact = m;
    size_t nearest = r.chain.size();
    const common::ImportSite* site = nullptr;
    if (auto it = graph.find(m); it != graph.end()) {
      for (const std::string& to : it->second) {
        auto at = position.find(to);
        if (at == position.end() || at->second <= i || at->second >= nearest) continue;
        if (const common::ImportSite* s = common::FindImportSite(sites, m, to)) {
          nearest = at->second;
          site = s;
        }
      }
    }
    if (site != nullptr) {
      ev.file = site->file;
      ev.line = site->line;
    }
    evidence.push_back(std::move(ev));
  }
  in.evidence = std::move(evidence);
  in.actions = {"Flatten the chain by depending on shared abstractions instead of deep transitive modules",
                "Check whether intermediate modules are pass-through layers that can be removed",
                "Introduce interfaces to decouple the deepest modules from their consumers"};
  in.confidence = 0.7;
  return in;
}

}  // namespace

base::Result<plugin::InsightList> DepthExplainer::Explain(const base::Context&, facts::Store& store) {
  common::ImportSites sites;
  const common::ModuleGraph graph = common::BuildModuleGraphExcluding(store, {}, &sites);
  if (graph.empty()) return plugin::InsightList{};

  const ComponentList comps = common::StronglyConnectedComponents(graph);
  std::unordered_map<std::string_view, uint32_t> comp_of;
  for (uint32_t i = 0; i < comps.size(); ++i) {
    for (const std::string& m : comps[i]) comp_of.emplace(m, i);
  }

  // Condensed edges, one per pair of components; clusters get none.
  const uint32_t n = static_cast<uint32_t>(comps.size());
  std::vector<std::vector<uint32_t>> edges(n);
  std::vector<std::unordered_set<uint32_t>> recorded(n);
  for (const auto& [key, list] : graph) {
    const uint32_t from = comp_of.at(key);
    if (comps[from].size() > kMaxWeighted) continue;
    for (const std::string& to : list) {
      const uint32_t c = comp_of.at(to);
      if (c != from && recorded[from].insert(c).second) edges[from].push_back(c);
    }
  }
  recorded.clear();
  for (auto& e : edges) std::sort(e.begin(), e.end());

  // The heaviest chain below each component, memoised. The condensation is
  // acyclic; the search keeps its own stack so that a chain of any length
  // stays off the call stack.
  std::vector<int> depth(n, 0);
  std::vector<uint32_t> next(n, kNone);
  std::vector<bool> visited(n, false);
  struct Frame {
    uint32_t comp;
    size_t pos;  // next edge to weigh
    int best;
  };
  std::vector<Frame> frames;
  for (uint32_t root = 0; root < n; ++root) {
    if (visited[root]) continue;
    visited[root] = true;
    frames.push_back({root, 0, 0});
    while (!frames.empty()) {
      Frame& f = frames.back();
      if (f.pos < edges[f.comp].size()) {
        const uint32_t w = edges[f.comp][f.pos];
        if (!visited[w]) {
          visited[w] = true;
          frames.push_back({w, 0, 0});  // invalidates f; w is weighed when it is done
          continue;
        }
        if (depth[w] > f.best) {
          f.best = depth[w];
          next[f.comp] = w;
        }
        ++f.pos;
        continue;
      }
      depth[f.comp] = f.best + componentWeight(comps[f.comp]);
      frames.pop_back();
    }
  }

  // Chains are spelled out only for the results kept: a long chain has a
  // result at nearly every step, and their chains overlap.
  std::vector<uint32_t> deep;
  for (uint32_t c = 0; c < n; ++c) {
    if (depth[c] >= kMinDepth) deep.push_back(c);
  }
  std::sort(deep.begin(), deep.end(), [&](uint32_t a, uint32_t b) {
    if (depth[a] != depth[b]) return depth[a] > depth[b];
    return comps[a].front() < comps[b].front();
  });
  if (deep.size() > kMaxResults) deep.resize(kMaxResults);
  std::vector<result> results;
  for (uint32_t c : deep) {
    results.push_back({comps[c].front(), depth[c], chainFor(c, comps, next), chainPath(c, comps, next)});
  }

  plugin::InsightList out;
  for (const result& r : results) out.push_back(ResultInsight(r, graph, sites));
  return out;
}

}  // namespace tarvo::explainers::depth
