#include "internal/explainers/constraints/cycles.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "internal/explainers/common/modules.h"
#include "internal/explainers/constraints/cuts.h"
#include "internal/explainers/constraints/forms.h"

namespace tarvo::explainers::constraints {
namespace {

// Parts are numbered in rule order; the adjacency lists hold part numbers in
// the order the search visits them.
using cycAdjacency = std::vector<std::vector<uint32_t>>;
using cycGroups = std::vector<std::vector<uint32_t>>;

constexpr uint32_t kCycUnvisited = UINT32_MAX;
// A pair never names a part that does not exist.
constexpr int64_t kCycNoPart = -1;
constexpr size_t kCycMaxWitnesses = 3;

// One frame of the search: the part and the position of the next neighbour
// to look at.
struct cycFrame {
  uint32_t node;
  size_t next;
};

// Tarjan's algorithm, its recursion unrolled onto `frames`: a frame is
// popped when its part has seen every neighbour, and its low link then
// lowers its parent's, exactly where the recursive call would return.
cycGroups cycTarjan(const cycAdjacency& adj, const std::vector<uint32_t>& roots) {
  const size_t n = adj.size();
  std::vector<uint32_t> index(n, kCycUnvisited);
  std::vector<uint32_t> low(n, 0);
  std::vector<char> on_stack(n, 0);
  std::vector<uint32_t> stack;
  std::vector<cycFrame> frames;
  uint32_t counter = 0;
  cycGroups groups;

  auto enter = [&](uint32_t v) {
    index[v] = low[v] = counter++;
    stack.push_back(v);
    on_stack[v] = 1;
    frames.push_back({v, 0});
  };
  for (uint32_t root : roots) {
    if (index[root] != kCycUnvisited) continue;
    enter(root);
    while (!frames.empty()) {
      cycFrame& f = frames.back();
      const uint32_t v = f.node;
      if (f.next < adj[v].size()) {
        const uint32_t w = adj[v][f.next++];
        if (index[w] == kCycUnvisited) {
          enter(w);  // f is no longer valid
        } else if (on_stack[w] && index[w] < low[v]) {
          low[v] = index[w];
        }
        continue;
      }
      if (low[v] == index[v]) {
        std::vector<uint32_t> group;
        uint32_t w;
        do {
          w = stack.back();
          stack.pop_back();
          on_stack[w] = 0;
          group.push_back(w);
        } while (w != v);
        groups.push_back(std::move(group));
      }
      frames.pop_back();
      if (!frames.empty()) {
        const uint32_t parent = frames.back().node;
        low[parent] = std::min(low[parent], low[v]);
      }
    }
  }
  return groups;
}

struct cycWitness {
  std::string module;
  std::string imported;
  friend bool operator==(const cycWitness&, const cycWitness&) = default;
};

// What the module imports from one part into another add up to.
struct cycPair {
  int64_t weight = 0;
  std::vector<cycWitness> witnesses;
};

uint64_t cycPairKey(uint32_t from, uint32_t to) { return (uint64_t{from} << 32) | to; }


// The lifted graph of one rule: its parts, their directories and the module
// imports between them.
class cycLift {
 public:
  cycLift(const rule& r, const ByComponent<FactRefs>& member_facts) {
    collectParts(r);
    claimDirectories(member_facts);
  }

  bool ownsNothing() const { return owners_.empty(); }
  const std::vector<std::string>& parts() const { return parts_; }
  const cycAdjacency& adjacency() const { return adj_; }
  const cycPair& pair(uint32_t from, uint32_t to) const { return pairs_.at(cycPairKey(from, to)); }

  // Modules in byte order of their names, each one's imports in recorded
  // order, so that the witnesses a pair keeps are fixed. A module's edge to
  // another weighs its import entries, or the calls a rollup of the two
  // counts when those are more: each call once, not once for the symbol
  // and again for its file.
  void lift(const common::ModuleGraph& modules, const moduleRollups& rollups) {
    std::vector<const common::ModuleGraph::value_type*> entries;
    entries.reserve(modules.size());
    for (const auto& entry : modules) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    for (const auto* entry : entries) {
      const int64_t from = ownerOf(entry->first);
      if (from == kCycNoPart) continue;
      std::map<std::string_view, int64_t> entries_to;
      for (const std::string& imported : entry->second) ++entries_to[imported];
      for (const std::string& imported : entry->second) {
        const int64_t to = ownerOf(imported);
        if (to == kCycNoPart || to == from) continue;
        int64_t weight = 0;
        if (auto n = entries_to.find(imported); n != entries_to.end()) {
          const auto rolled = rollups.find(std::pair{entry->first, imported});
          weight = n->second;
          // The rollup is one of the entries; the others are the files'.
          if (rolled != rollups.end()) weight = std::max(weight - 1, rolled->second);
          entries_to.erase(n);
        }
        addImport(static_cast<uint32_t>(from), static_cast<uint32_t>(to), entry->first, imported, weight);
      }
    }
    for (auto& neighbours : adj_) {
      std::sort(neighbours.begin(), neighbours.end(),
                [this](uint32_t a, uint32_t b) { return parts_[a] < parts_[b]; });
    }
  }

 private:
  void collectParts(const rule& r) {
    std::unordered_set<std::string_view> seen;
    std::vector<std::string_view> named;
    named.push_back(r.forbid_cycles);
    for (const std::string& name : r.among) named.push_back(name);
    for (std::string_view name : named) {
      if (seen.insert(name).second) parts_.emplace_back(name);
    }
    for (uint32_t i = 0; i < parts_.size(); ++i) part_ids_.emplace(parts_[i], i);
    adj_.resize(parts_.size());
  }

  // The first part to claim a directory keeps it.
  void claimDirectories(const ByComponent<FactRefs>& member_facts) {
    for (const std::string& part : parts_) {
      const auto members = member_facts.find(part);
      if (members == member_facts.end()) continue;
      for (const Fact* f : members->second) {
        if (f->kind == "module") {
          owners_.try_emplace(f->name.str(), part);
          continue;
        }
        for (std::string& dir : common::ModuleDirCandidates(*f)) owners_.try_emplace(std::move(dir), part);
      }
    }
  }

  // The part that owns the module's nearest owned directory, remembered per
  // module: a module is imported many times.
  int64_t ownerOf(const std::string& module) {
    const auto known = owner_memo_.find(module);
    if (known != owner_memo_.end()) return known->second;
    int64_t id = kCycNoPart;
    const auto owner = owners_.find(nearestPart(module, owners_));
    if (owner != owners_.end()) id = part_ids_.at(owner->second);
    owner_memo_.emplace(module, id);
    return id;
  }

  // A module importing another several times is one witness; the first
  // entry carries the weight of them all.
  void addImport(uint32_t from, uint32_t to, std::string_view module, std::string_view imported, int64_t weight) {
    auto [it, fresh] = pairs_.try_emplace(cycPairKey(from, to));
    if (fresh) adj_[from].push_back(to);
    cycPair& p = it->second;
    p.weight += weight;
    if (p.witnesses.size() >= kCycMaxWitnesses) return;
    cycWitness w{std::string(module), std::string(imported)};
    if (std::find(p.witnesses.begin(), p.witnesses.end(), w) == p.witnesses.end()) p.witnesses.push_back(std::move(w));
  }

  std::vector<std::string> parts_;
  std::unordered_map<std::string_view, uint32_t> part_ids_;
  directoryOwners owners_;
  // Keys are views of the module graph's names, which outlive the lift.
  std::unordered_map<std::string_view, int64_t> owner_memo_;
  std::unordered_map<uint64_t, cycPair> pairs_;
  cycAdjacency adj_;
};

std::string cycJoin(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

Insight cycVerdict(const rule& r, const cycLift& lift, std::vector<uint32_t> group,
                   const std::vector<uint32_t>& group_of, uint32_t group_id, const common::ImportSites* sites) {
  const auto& parts = lift.parts();
  std::sort(group.begin(), group.end(), [&parts](uint32_t a, uint32_t b) { return parts[a] < parts[b]; });
  std::vector<std::string> names;
  names.reserve(group.size());
  for (uint32_t p : group) names.push_back(parts[p]);
  const std::string list = cycJoin(names);

  // Each part's neighbours are in byte order, so walking them from every
  // part of the sorted group visits the group's pairs in byte order; pairs
  // without imports have neither witnesses nor weight.
  std::vector<facts::Evidence> evidence;
  std::vector<weightedEdge> edges;
  for (uint32_t a : group) {
    for (uint32_t b : lift.adjacency()[a]) {
      if (group_of[b] != group_id) continue;
      const cycPair& p = lift.pair(a, b);
      for (const cycWitness& w : p.witnesses) {
        facts::Evidence ev;
        if (const common::ImportSite* at = sites == nullptr ? nullptr : common::FindImportSite(*sites, w.module, w.imported)) {
          ev.file = at->file;
          ev.line = at->line;
        }
        ev.fact = base::Str(fmt::format("{} -> {}", w.module, w.imported));
        ev.detail = base::Str(fmt::format("{} reaches {}", parts[a], parts[b]));
        evidence.push_back(std::move(ev));
      }
      edges.push_back({parts[a], parts[b], p.weight});
    }
  }

  Insight in;
  in.title = r.titled(fmt::format("{} depend on each other in a circle", list));
  in.description = fmt::format(
      "The parts {} form a dependency cycle: each reaches the others through module edges the graph holds, so "
      "none can be taken out or reasoned about without the others. The rule is declared and membership is exact, "
      "so this is a decided-rule breach, not a heuristic. Because: {}",
      list, r.because);
  in.confidence = r.confidence();
  in.evidence = std::move(evidence);
  in.actions = {cutForCycle(edges), "Break one edge of the circle so the parts order again",
                "Amend the rule on its declaring page if the decision behind it changed"};
  return in;
}

}  // namespace

moduleRollups rollupEdges(const facts::Store& store) {
  moduleRollups out;
  for (const facts::Fact& dep : store.FactsRef()) {
    if (dep.kind != "dependency" || dep.PropString("derived") != "symbol-rollup") continue;
    // Written as an integer, read back from a snapshot as a number.
    const base::Value& v = dep.PropAny("symbol_edges");
    int64_t count = 0;
    if (const int64_t* i = v.as_int()) count = *i;
    if (const double* d = v.as_float()) count = static_cast<int64_t>(*d);
    if (count <= 0) continue;
    for (const facts::Relation& rel : dep.Rels()) {
      if (rel.kind == "imports") out[{dep.file.str(), rel.target.str()}] += count;
    }
  }
  return out;
}

std::string nearestPart(std::string_view dir, const directoryOwners& owners) {
  std::string_view candidate = dir;
  while (!candidate.empty() && candidate != ".") {
    if (owners.contains(candidate)) return std::string(candidate);
    const size_t slash = candidate.rfind('/');
    candidate = slash == std::string_view::npos ? std::string_view() : candidate.substr(0, slash);
  }
  return std::string(dir);
}

std::vector<std::vector<std::string>> stronglyConnected(const partGraph& graph,
                                                        const std::vector<std::string>& parts) {
  // Number the roots first, then every part as the numbering reaches it.
  std::vector<std::string_view> names;
  std::unordered_map<std::string_view, uint32_t> ids;
  auto idOf = [&](std::string_view name) {
    auto [it, fresh] = ids.try_emplace(name, static_cast<uint32_t>(names.size()));
    if (fresh) names.push_back(name);
    return it->second;
  };
  std::vector<uint32_t> roots;
  roots.reserve(parts.size());
  for (const std::string& p : parts) roots.push_back(idOf(p));
  cycAdjacency adj;
  for (size_t i = 0; i < names.size(); ++i) {
    adj.emplace_back();
    const auto entry = graph.find(names[i]);
    if (entry == graph.end()) continue;
    for (const std::string& w : entry->second) {
      const uint32_t id = idOf(w);
      adj[i].push_back(id);
    }
  }
  std::vector<std::vector<std::string>> out;
  for (const auto& group : cycTarjan(adj, roots)) {
    std::vector<std::string>& named = out.emplace_back();
    named.reserve(group.size());
    for (uint32_t p : group) named.emplace_back(names[p]);
  }
  return out;
}

std::vector<Insight> verdictForbidCycles(const rule& r, const factIndex& facts,
                                         const ByComponent<FactRefs>& member_facts,
                                         const common::ModuleGraph& modules, const common::ImportSites* sites,
                                         const moduleRollups* rollups) {
  cycLift lift(r, member_facts);
  if (lift.ownsNothing()) return {};
  if (rollups != nullptr) {
    lift.lift(modules, *rollups);
  } else {
    lift.lift(modules, rollupEdges(facts.store()));
  }

  std::vector<uint32_t> roots(lift.parts().size());
  for (uint32_t i = 0; i < roots.size(); ++i) roots[i] = i;
  cycGroups groups = cycTarjan(lift.adjacency(), roots);
  std::vector<uint32_t> group_of(lift.parts().size(), kCycUnvisited);
  for (uint32_t g = 0; g < groups.size(); ++g) {
    for (uint32_t p : groups[g]) group_of[p] = g;
  }

  std::vector<Insight> out;
  for (uint32_t g = 0; g < groups.size(); ++g) {
    if (groups[g].size() < 2) continue;
    out.push_back(cycVerdict(r, lift, std::move(groups[g]), group_of, g, sites));
  }
  return out;
}

}  // namespace tarvo::explainers::constraints
