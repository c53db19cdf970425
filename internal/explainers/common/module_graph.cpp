#include "internal/explainers/common/module_graph.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "internal/explainers/common/modules.h"
#include "internal/facts/vocab.h"
#include "internal/parallel/map_files.h"

namespace tarvo::explainers::common {

std::string ImportSiteKey(std::string_view from, std::string_view to) {
  std::string key;
  key.reserve(from.size() + 1 + to.size());
  key.append(from).push_back('\0');
  key.append(to);
  return key;
}

const ImportSite* FindImportSite(const ImportSites& sites, std::string_view from, std::string_view to) {
  auto it = sites.find(std::string_view(ImportSiteKey(from, to)));
  return it == sites.end() ? nullptr : &it->second;
}

namespace {

// What one dependency fact adds to the graph: its module directory and the
// production modules its imports resolve to, in relation order; no targets
// when it adds no edge.
struct DependencyEdges {
  std::string dir;
  std::vector<std::string> targets;
};

// The least runs of facts, and of dependency facts, one worker takes.
constexpr size_t kFactsPerRange = 16384;
constexpr size_t kDependenciesPerRange = 1024;

}  // namespace

ModuleGraph BuildModuleGraphExcluding(const facts::Store& store, const std::vector<std::string>& excluded_kinds,
                                      ImportSites* sites) {
  std::optional<NameSet> excluded;
  if (!excluded_kinds.empty()) excluded.emplace(excluded_kinds.begin(), excluded_kinds.end());

  const ModuleSets sets = ModuleNameSets(store);
  ModuleGraph graph;
  graph.reserve(sets.production.size());
  for (const std::string& m : sets.production) graph.try_emplace(m);

  // Each dependency fact is resolved on the workers into its own slot; the
  // graph and the sites are then filled in store order.
  const facts::FactList facts = store.FactsRef();
  const std::vector<size_t> deps = parallel::PositionsWhere(
      facts.size(), kFactsPerRange, [&](size_t i) { return facts[i].kind == "dependency"; });
  std::vector<DependencyEdges> found(deps.size());
  parallel::ForEachRange(deps.size(), kDependenciesPerRange, [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      const facts::Fact& dep = facts[deps[k]];
      // A test file beside production code (table/table_test.cc) imports for
      // the test alone: no edge of the production module.
      if (facts::IsTestPath(dep.file.view())) continue;
      std::string dir = resolveModuleDir(sets.production, sets.test, dep);
      if (sets.test.contains(dir)) continue;
      if (excluded && excluded->contains(dep.PropString("coupling_kind").view())) continue;
      DependencyEdges& out = found[k];
      for (const facts::Relation& rel : dep.Rels()) {
        if (rel.kind != "imports") continue;
        std::string target = rel.target.str();
        if (target.starts_with('.')) target = ResolveRelativeImport(dir, target);
        target = nearestModule(target, sets.production, sets.test);
        if (!sets.production.contains(target)) continue;
        out.targets.push_back(std::move(target));
      }
      if (!out.targets.empty()) out.dir = std::move(dir);
    }
  });
  for (size_t k = 0; k < deps.size(); ++k) {
    DependencyEdges& edges = found[k];
    if (edges.targets.empty()) continue;
    const facts::Fact& dep = facts[deps[k]];
    std::vector<std::string>& list = graph[edges.dir];
    for (std::string& target : edges.targets) {
      if (sites != nullptr && dep.line > 0 && !dep.file.empty()) {
        sites->try_emplace(ImportSiteKey(edges.dir, target), ImportSite{dep.file, dep.line});
      }
      list.push_back(std::move(target));
    }
  }
  return graph;
}

ModuleGraph BuildModuleGraph(const facts::Store& store) { return BuildModuleGraphExcluding(store, {}); }

ComponentList StronglyConnectedComponents(const ModuleGraph& graph) {
  // Number every node in ascending name order, so that sorting ids sorts
  // names and the search visits keys in name order.
  std::vector<std::string_view> names;
  for (const auto& [key, list] : graph) {
    names.push_back(key);
    for (const std::string& to : list) names.push_back(to);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::unordered_map<std::string_view, uint32_t> id;
  id.reserve(names.size());
  for (uint32_t i = 0; i < names.size(); ++i) id.emplace(names[i], i);

  const uint32_t n = static_cast<uint32_t>(names.size());
  std::vector<uint32_t> off(n + 1, 0);
  for (const auto& [key, list] : graph) off[id[key] + 1] = static_cast<uint32_t>(list.size());
  for (uint32_t i = 0; i < n; ++i) off[i + 1] += off[i];
  std::vector<uint32_t> succ(off[n]);
  for (const auto& [key, list] : graph) {
    const uint32_t k = id[key];
    uint32_t* out = succ.data() + off[k];
    for (const std::string& to : list) *out++ = id[to];
    std::sort(succ.begin() + off[k], succ.begin() + off[k + 1]);
  }

  constexpr uint32_t kUnvisited = UINT32_MAX;
  std::vector<uint32_t> index(n, kUnvisited), low(n, 0);
  std::vector<bool> on_stack(n, false);
  std::vector<uint32_t> stack;
  struct Frame {
    uint32_t node;
    uint32_t next;  // position in succ of the next successor to look at
  };
  std::vector<Frame> frames;
  uint32_t counter = 0;
  ComponentList out;

  for (uint32_t root = 0; root < n; ++root) {
    if (index[root] != kUnvisited) continue;
    auto enter = [&](uint32_t v) {
      index[v] = low[v] = counter++;
      stack.push_back(v);
      on_stack[v] = true;
      frames.push_back({v, off[v]});
    };
    enter(root);
    while (!frames.empty()) {
      Frame& f = frames.back();
      const uint32_t v = f.node;
      if (f.next < off[v + 1]) {
        const uint32_t w = succ[f.next++];
        if (index[w] == kUnvisited) {
          enter(w);  // invalidates f
        } else if (on_stack[w] && index[w] < low[v]) {
          low[v] = index[w];
        }
        continue;
      }
      if (low[v] == index[v]) {
        std::vector<std::string> members;
        uint32_t w;
        do {
          w = stack.back();
          stack.pop_back();
          on_stack[w] = false;
          members.emplace_back(names[w]);
        } while (w != v);
        std::sort(members.begin(), members.end());
        out.push_back(std::move(members));
      }
      frames.pop_back();
      if (!frames.empty()) {
        const uint32_t parent = frames.back().node;
        if (low[v] < low[parent]) low[parent] = low[v];
      }
    }
  }
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return a.front() < b.front(); });
  return out;
}

}  // namespace tarvo::explainers::common
