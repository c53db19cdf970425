/*
 * Reports groups of modules that import each other, directly or through others. The store is first
 * turned into a module graph and a table of import sites, the graph is split into strongly
 * connected components, and each component of two or more members becomes one insight. Small
 * components get a spelled-out shortest cycle and wording that depends on whether all members
 * share a build unit; large ones get a cluster summary with a capped evidence list. The graph, the
 * sites and the unit map are built once per run and only read afterwards.
 */
#include "internal/explainers/cycles/cycles.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/explainers/common/module_graph.h"
#include "internal/facts/vocab.h"

namespace tarvo::explainers::cycles {

namespace {

using common::ComponentList;
using common::ModuleGraph;
using Component = std::vector<std::string>;
using UnitMap = std::unordered_map<std::string, std::string>;

// Couplings that do not stand for a load-time import.
const std::vector<std::string> kLeftOutKinds = {"association", "reference", "symbol-rollup"};

// The largest component still reported as a cycle; bigger ones are clusters.
constexpr size_t kMaxCycleMembers = 8;
// Caps the evidence of a cluster only; its title and description still give the full member count.
constexpr size_t kClusterEvidence = 12;

// The code below needs the members of each component in ascending order: cycleThrough takes
// front() as the smallest, and locateMember runs a binary search over them.
ComponentList tarjanSCC(const ModuleGraph& graph) { return common::StronglyConnectedComponents(graph); }

// Module name → its build unit (crate, project, JVM module or pub package).
UnitMap BuildUnits(const facts::Store& store) {
  // Modules without a unit get no entry, which sharedUnit reads as "not known to be shared". If a
  // module name occurs twice, the later fact with a unit wins.
  UnitMap units;
  for (const facts::Fact& m : store.ByKind("module")) {
    const base::Str unit = facts::CompilationUnit(m);
    if (!unit.empty()) units[m.name.str()] = unit.str();
  }
  return units;
}

// The one build unit every member belongs to, if there is one.
std::optional<std::string> sharedUnit(const Component& comp, const UnitMap& units) {
  // A single member with no known unit, or with a different one, is enough for no answer, because
  // the milder wording may only be used when all members compile together.
  std::optional<std::string> shared;
  for (const std::string& m : comp) {
    auto it = units.find(m);
    if (it == units.end()) return std::nullopt;
    if (shared && *shared != it->second) return std::nullopt;
    shared = it->second;
  }
  return shared;
}

// A shortest cycle through the component's smallest member, found breadth
// first: start, ..., start.
std::vector<std::string> cycleThrough(const Component& comp, const ModuleGraph& graph) {
  const std::string& start = comp.front();
  // The views here and below point into the strings of comp and graph, which both outlive the
  // search.
  const std::unordered_set<std::string_view> members(comp.begin(), comp.end());
  // Doubles as the visited set: a module is entered when first reached, so its parent lies on a
  // shortest way from start.
  std::unordered_map<std::string_view, std::string_view> parent;
  parent.emplace(start, start);
  std::deque<std::string_view> queue{start};
  while (!queue.empty()) {
    const std::string_view current = queue.front();
    queue.pop_front();
    std::vector<std::string_view> next;
    if (auto it = graph.find(current); it != graph.end()) {
      for (const std::string& to : it->second) {
        // Self-imports and edges that leave the component are dropped, since neither can belong to
        // a cycle between members.
        if (to != current && members.contains(to)) next.push_back(to);
      }
    }
    // Visiting neighbours by name makes the choice between equally short cycles the same on each
    // run.
    std::sort(next.begin(), next.end());
    for (std::string_view to : next) {
      // This test must come before the visited check, because start is already in parent and the
      // closing edge would otherwise be skipped. Modules leave the queue in order of distance, so
      // the first edge back to start closes a shortest cycle.
      if (to == start) {
        std::vector<std::string> path;
        // Walks back from the last module. For a -> b -> c -> a, current is c, the path collects
        // c, b, a, is reversed to a, b, c, and then gets the closing a.
        for (std::string_view at = current; at != start; at = parent[at]) {
          path.emplace_back(at);
        }
        path.push_back(start);
        std::reverse(path.begin(), path.end());
        path.push_back(start);
        return path;
      }
      if (!parent.contains(to)) {
        parent.emplace(to, current);
        queue.push_back(to);
      }
    }
  }
  return {start, start};  // unreachable for a real component of two or more
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

std::string describeCycle(const Component& comp, const std::vector<std::string>& path) {
  const std::string joined = Join(path, " -> ");
  // The path repeats its start, so one entry more than there are members means that it visits them
  // all. With members a, b, c, the path a -> b -> a has three entries, not four, and takes the
  // other wording.
  if (path.size() == comp.size() + 1) return "The following modules form a dependency cycle: " + joined;
  return fmt::format("The {} modules {} depend on each other through more than one cycle. One of them: {}",
                     comp.size(), Join(comp, ", "), joined);
}

// Places the evidence of module m at the line where m imports another
// member of its component, so a CI report can point at the import: the
// import of preferred (m's successor on the spelled-out cycle) when it has
// a site, else m's first import of a member that has one.
void locateMember(facts::Evidence& ev, const std::string& m, std::string_view preferred, const Component& comp,
                  const ModuleGraph& graph, const common::ImportSites& sites) {
  const common::ImportSite* site = preferred.empty() ? nullptr : common::FindImportSite(sites, m, preferred);
  if (site == nullptr) {
    if (auto it = graph.find(m); it != graph.end()) {
      for (const std::string& to : it->second) {
        // Only imports of other members count; one that leaves the component would point the
        // report at a line unrelated to the cycle.
        if (to == m || !std::binary_search(comp.begin(), comp.end(), to)) continue;
        if ((site = common::FindImportSite(sites, m, to)) != nullptr) break;
      }
    }
  }
  // Without any usable site the evidence keeps its default file and line and still names the
  // module.
  if (site == nullptr) return;
  ev.file = site->file;
  ev.line = site->line;
}

facts::Insight CycleInsight(const Component& comp, const ModuleGraph& graph, const common::ImportSites& sites,
                            const UnitMap& units) {
  facts::Insight in;
  const std::vector<std::string> path = cycleThrough(comp, graph);
  const std::string text = describeCycle(comp, path);
  // Maps each module on the path to the one it imports there: a to b, b to c, c to a. Its views
  // point into path, which must stay unchanged while the map is in use.
  std::unordered_map<std::string_view, std::string_view> successor;
  for (size_t i = 0; i + 1 < path.size(); ++i) successor.emplace(path[i], path[i + 1]);
  std::vector<facts::Evidence> evidence;
  for (const std::string& m : comp) {
    facts::Evidence ev;
    ev.fact = m;
    ev.detail = fmt::format("module {} is part of the cycle", base::quote(m));
    auto next = successor.find(m);
    // Members off the spelled-out cycle have no successor and pass an empty name, which sends
    // locateMember straight to its fallback.
    locateMember(ev, m, next == successor.end() ? std::string_view() : next->second, comp, graph, sites);
    evidence.push_back(std::move(ev));
  }
  if (const std::optional<std::string> unit = sharedUnit(comp, units)) {
    in.description = fmt::format(
        "{}. All of them compile into {}, so this is NOT a build-order problem — mutual references "
        "between namespaces or submodules inside one assembly/crate are legal and ordinary, and the "
        "build system forbids cycles between units anyway. Read it as a coupling signal: the cycle "
        "means these directories cannot be understood, moved or split apart independently.",
        text, base::quote(*unit));
    in.actions = {"Treat as a coupling signal rather than a build defect",
                  "Extract the shared types the cycle turns on into their own module",
                  "Consider merging directories that cannot be separated anyway"};
  } else {
    in.description = fmt::format(
        "{}. This can cause initialization issues, make refactoring harder, and indicates tight coupling.",
        text);
    in.actions = {"Introduce an interface to break the cycle", "Extract shared types to a separate package",
                  "Consider merging tightly coupled modules"};
  }
  in.title = fmt::format("Cyclic dependency detected ({} modules)", comp.size());
  in.confidence = 1.0;
  in.evidence = std::move(evidence);
  return in;
}

facts::Insight coupledClusterInsight(const Component& comp, const ModuleGraph& graph,
                                     const common::ImportSites& sites) {
  facts::Insight in;
  std::vector<facts::Evidence> evidence;
  for (size_t i = 0; i < comp.size() && i < kClusterEvidence; ++i) {
    facts::Evidence ev;
    ev.fact = comp[i];
    ev.detail = fmt::format("module {} is part of the cluster", base::quote(comp[i]));
    // No cycle is spelled out for a cluster, so there is no preferred import and the first located
    // one is taken.
    locateMember(ev, comp[i], {}, comp, graph, sites);
    evidence.push_back(std::move(ev));
  }
  in.title = fmt::format("Highly coupled module cluster ({} modules)", comp.size());
  in.description = fmt::format(
      "{} modules reference each other mutually. In an autoloaded codebase (e.g. Rails) this is "
      "expected — constant references between directories resolve lazily, so this is not a load-order "
      "cycle. Treat it as an overall coupling-density signal, not a defect to break.",
      comp.size());
  in.actions = {"Look for a few high-traffic modules whose extraction would thin the cluster",
                "Prefer narrowing individual module responsibilities over a single big refactor"};
  in.confidence = 1.0;
  in.evidence = std::move(evidence);
  return in;
}

}  // namespace

base::Result<plugin::InsightList> CycleExplainer::Explain(const base::Context&, facts::Store& store) {
  common::ImportSites sites;
  // Fills sites as well as the graph, so this call must come before any use of sites.
  const ModuleGraph graph = common::BuildModuleGraphExcluding(store, kLeftOutKinds, &sites);
  const UnitMap units = BuildUnits(store);
  plugin::InsightList out;
  for (const Component& comp : tarjanSCC(graph)) {
    // A component of one module is no cycle between modules, even if that module imports itself.
    if (comp.size() < 2) continue;
    if (comp.size() <= kMaxCycleMembers) {
      out.push_back(CycleInsight(comp, graph, sites, units));
    } else {
      out.push_back(coupledClusterInsight(comp, graph, sites));
    }
  }
  return out;
}

}  // namespace tarvo::explainers::cycles
