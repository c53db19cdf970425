#include "internal/explainers/constraints/reach.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "internal/explainers/constraints/edgeforms.h"
#include "internal/explainers/constraints/grounding.h"
#include "internal/explainers/constraints/witness.h"

namespace tarvo::explainers::constraints {
namespace {

// The kinds walked when the rule names no via, in the order the
// description lists them.
constexpr std::array<std::string_view, 4> kReachDefaultVias = {"calls", "depends_on", "implements", "imports"};
constexpr uint8_t kReachFar = UINT8_MAX;
constexpr double kReachSkipConfidence = 0.4;
std::atomic<uint64_t> gReachWalkBudget{kReachWalkBudget};

std::vector<std::string> reachWalkedKinds(const rule& r) {
  if (!r.via.empty()) return {r.via};
  return {kReachDefaultVias.begin(), kReachDefaultVias.end()};
}

// What the walks of a rule left undone once they spent the budget.
Insight reachStopped(const rule& r, size_t walked, size_t starts) {
  Insight in;
  in.title = fmt::format("forbid_reach rule {} stopped after {} of {} starts: the walk reached its budget", r.id,
                         walked, starts);
  in.description = fmt::format(
      "The walks from {} towards {} examined more than {} edges before every start was walked, so the paths from "
      "the {} remaining starts were not looked for. The verdicts above stand; no verdict was reached for the rest — "
      "this advisory exists so that the stop cannot be read as compliance. Because: {}",
      r.forbid_reach, r.to, reachWalkBudget(), starts - walked, r.because);
  in.confidence = kReachSkipConfidence;
  in.evidence = std::vector<facts::Evidence>{ruleEvidence(r)};
  in.actions = {"Narrow the component selectors if the rule should verdict every start",
                "Split the rule across smaller components on the declaring page"};
  return in;
}

bool goImportEdge(const Fact& fact) { return fact.kind == "dependency" && fact.PropString("language") == "go"; }

// A file of a Go package's own build: a .go file that is no test.
bool goPackageFile(std::string_view name) { return name.ends_with(".go") && !name.ends_with("_test.go"); }

bool reachWalkedKind(std::string_view kind, const std::vector<std::string>& kinds) {
  for (const std::string& k : kinds) {
    if (k == kind) return true;
  }
  return false;
}

}  // namespace

uint64_t reachWalkBudget() { return gReachWalkBudget.load(std::memory_order_relaxed); }
uint64_t setReachWalkBudget(uint64_t budget) { return gReachWalkBudget.exchange(budget); }

// Marks of the searches over one graph, valid where their stamp is the
// current one, so a search and a walk cost only what they touch.
struct reachGraph::marks {
  base::HugeVector<uint32_t> rule_stamp;  // the search the next two belong to
  base::HugeVector<uint8_t> distance;     // hops to the nearest forbidden node
  base::HugeVector<uint8_t> basis_of;
  base::HugeVector<uint32_t> walk_stamp;  // the walk that saw the node
  base::HugeVector<uint32_t> parent;
  std::vector<std::pair<uint32_t, uint32_t>> queue;  // node, depth
  uint32_t rule_generation = 0;
  uint32_t walk_generation = 0;

  explicit marks(size_t n) : rule_stamp(n), distance(n), basis_of(n), walk_stamp(n), parent(n) {}

  uint32_t nextRule() {
    if (++rule_generation == 0) {
      std::fill(rule_stamp.begin(), rule_stamp.end(), 0);
      rule_generation = 1;
    }
    return rule_generation;
  }
  uint32_t nextWalk() {
    if (++walk_generation == 0) {
      std::fill(walk_stamp.begin(), walk_stamp.end(), 0);
      walk_generation = 1;
    }
    return walk_generation;
  }
};

std::vector<std::vector<std::string>> reachWitnesses(const reachAdjacency& adjacency, std::string_view start,
                                                     const reachForbidden& forbidden, int hop_bound) {
  struct queued {
    std::string name;
    int depth;
  };
  std::deque<queued> queue{{std::string(start), 0}};
  std::set<std::string, std::less<>> seen{std::string(start)};
  std::map<std::string, std::string, std::less<>> parent;
  std::vector<std::string> found;
  while (!queue.empty()) {
    const queued entry = queue.front();
    queue.pop_front();
    if (entry.depth >= hop_bound) continue;
    auto it = adjacency.find(entry.name);
    if (it == adjacency.end()) continue;
    for (const std::string& next : it->second) {
      if (!seen.insert(next).second) continue;
      parent[next] = entry.name;
      if (forbidden.contains(next)) found.push_back(next);
      queue.push_back({next, entry.depth + 1});
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<std::vector<std::string>> paths;
  for (const std::string& name : found) {
    std::vector<std::string> path{name};
    while (path.back() != start) path.push_back(parent.at(path.back()));
    std::reverse(path.begin(), path.end());
    paths.push_back(std::move(path));
  }
  return paths;
}

reachGraph::reachGraph(const flatEdges& flat, const std::vector<std::string>& kinds, const grounding* ground)
    : flat_(&flat) {
  std::vector<uint8_t> walked(flat.kinds.size());
  for (size_t k = 0; k < flat.kinds.size(); ++k) walked[k] = reachWalkedKind(flat.kinds[k], kinds);
  // A target is its text's first number in the flat table, so no text is
  // hashed here but the names of the facts, once per name.
  target_node_.assign(flat.targets.size(), npos);
  const auto add_node = [this](std::string_view name) {
    names_.push_back(name);
    return static_cast<uint32_t>(names_.size() - 1);
  };
  const auto target_node = [&](uint32_t number) {
    uint32_t& node = target_node_[flat.first_of[number]];
    if (node == npos) node = add_node(flat.targets[number]);
    return node;
  };
  // A hop through an imported file is marked in the target's top bit, so
  // that it sorts after a measured edge between the same two nodes; a
  // measured edge keeps its flat edge's number.
  base::HugeVector<graphEdge> edges;
  // Edges of one fact, and facts of one name, come together.
  const Fact* last_fact = nullptr;
  const Fact* last_named = nullptr;
  uint32_t last_node = npos;
  int markup = -1;  // whether the last fact is markup-declared, asked once
  for (size_t i = 0; i < flat.edges.size(); ++i) {
    const flatEdge& e = flat.edges[i];
    if (!walked[e.kind]) continue;
    const Fact* f = e.fact;
    if (f != last_fact) {
      last_fact = f;
      markup = -1;
      if (last_named == nullptr || !(last_named->name == f->name)) {
        const std::string_view name = f->name.view();
        if (const uint32_t number = flat.firstNumberOf(name); number != flatEdges::kNoNumber) {
          last_node = target_node(number);
        } else {
          last_node = add_node(name);
          untargeted_.emplace_back(name, last_node);
        }
      }
      last_named = f;
    }
    const uint32_t target = target_node(e.target);
    edges.push_back({last_node, target, static_cast<uint32_t>(i)});
    const std::string_view kind = flat.kinds[e.kind];
    if (kind == "imports") {
      path_edges_.push_back({f, target, last_node, "imports"});
    } else if (kind == "depends_on") {
      if (markup < 0) markup = pathTargetEdge(kind, *f) ? 1 : 0;
      if (markup == 1) path_edges_.push_back({f, target, last_node, "depends_on"});
    }
  }
  if (names_.size() >= kHopMark) {
    // No room for the mark: the graph keeps its measured edges alone.
    ground = nullptr;
  }
  if (ground != nullptr) addFileHops(*ground, edges);

  const size_t n = names_.size();
  out_begin_.assign(n + 1, 0);
  for (const graphEdge& e : edges) ++out_begin_[e.from + 1];
  for (size_t i = 0; i < n; ++i) out_begin_[i + 1] += out_begin_[i];
  base::HugeVector<uint32_t> fill(out_begin_.begin(), out_begin_.end() - 1);
  // Target (with its mark) and edge number side by side, so one sort
  // orders both.
  base::HugeVector<uint64_t> listed(edges.size());
  for (const graphEdge& e : edges) listed[fill[e.from]++] = uint64_t{e.to} << 32 | e.edge;
  edges = {};
  const auto node_of = [](uint64_t v) { return static_cast<uint32_t>(v >> 32) & ~kHopMark; };
  // Each list sorted by name and freed of repeats (one name, one node; a
  // measured edge before a hop through a file, then the first flat edge),
  // compacted.
  const auto by_name = [&](uint64_t a, uint64_t b) {
    const uint32_t na = node_of(a), nb = node_of(b);
    return na != nb ? names_[na] < names_[nb] : a < b;
  };
  out_.resize(listed.size());
  out_edge_.resize(listed.size());
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    const auto first = listed.begin() + static_cast<std::ptrdiff_t>(out_begin_[i]);
    const auto last = listed.begin() + static_cast<std::ptrdiff_t>(out_begin_[i + 1]);
    std::sort(first, last, by_name);
    out_begin_[i] = kept;
    for (auto it = first; it != last; ++it) {
      if (it != first && node_of(*it) == node_of(*(it - 1))) continue;
      if ((*it >> 32) & kHopMark) hop_at_.push_back(static_cast<uint32_t>(kept));
      out_edge_[kept] = static_cast<uint32_t>(*it);
      out_[kept++] = node_of(*it);
    }
  }
  listed = {};
  out_begin_[n] = kept;
  out_.resize(kept);
  out_.shrink_to_fit();
  out_edge_.resize(kept);
  out_edge_.shrink_to_fit();
  if (!hop_at_.empty()) {
    is_hop_.assign(kept / 64 + 1, 0);
    for (uint32_t at : hop_at_) is_hop_[at / 64] |= uint64_t{1} << (at % 64);
  }

  in_begin_.assign(n + 1, 0);
  for (uint32_t to : out_) ++in_begin_[to + 1];
  for (size_t i = 0; i < n; ++i) in_begin_[i + 1] += in_begin_[i];
  fill.assign(in_begin_.begin(), in_begin_.end() - 1);
  in_.resize(out_.size());
  for (uint32_t from = 0; from < n; ++from) {
    for (uint32_t to : successors(from)) in_[fill[to]++] = from;
  }
  marks_ = std::make_unique<marks>(n);
}

void reachGraph::addFileHops(const grounding& ground, base::HugeVector<graphEdge>& edges) {
  // Per (repository, file), the nodes of the facts there that carry a path
  // edge.
  struct importerAt {
    std::string_view repo, file;
    uint32_t node;
    auto operator<=>(const importerAt&) const = default;
  };
  std::vector<importerAt> importers;
  for (const pathEdge& e : path_edges_) {
    if (!e.fact->file.empty()) importers.push_back({e.fact->repo.view(), e.fact->file.view(), e.from});
  }
  std::sort(importers.begin(), importers.end());
  importers.erase(std::unique(importers.begin(), importers.end()), importers.end());
  const auto importers_in = [&](std::string_view repo, std::string_view file) {
    const auto lo = std::lower_bound(importers.begin(), importers.end(), importerAt{repo, file, 0});
    auto hi = lo;
    while (hi != importers.end() && hi->repo == repo && hi->file == file) ++hi;
    return std::pair{lo, hi};
  };
  // From the importing fact to the facts of the file its import grounds on
  // that import further. A name grounding on one file several times adds
  // its hops once; the first import to make a hop is the one it names.
  std::set<std::pair<uint32_t, std::string_view>> linked;
  std::string probe;
  for (const pathEdge& e : path_edges_) {
    const std::string_view target = names_[e.target];
    // A Java or Kotlin import names its class's package directory: the
    // class's own file is where the walk goes on.
    std::string_view file = ground.importedClassPaths(e.kind, target, *e.fact).first;
    if (file.empty()) {
      if (const std::optional<std::string>& path = ground.resolvedRef(target, e.fact->repo); path) file = *path;
    }
    if (file.empty()) continue;
    const std::string_view repo = e.fact->repo.view();
    const auto hop_to = [&](auto lo, auto hi) {
      for (auto it = lo; it != hi; ++it) {
        if (it->node == e.from) continue;
        edges.push_back({e.from, it->node | kHopMark, npos});
        hops_.push_back({e.from, it->node, e.target, e.fact});
      }
    };
    auto [lo, hi] = importers_in(repo, file);
    // A barrel's import grounds on its directory, which is measured as the
    // module's own file: the walk goes on from its index file.
    for (size_t k = 0; lo == hi && k < packageIndexFiles().size(); ++k) {
      probe.assign(file).append(packageIndexFiles()[k]);
      std::tie(lo, hi) = importers_in(repo, probe);
    }
    if (lo == hi && goImportEdge(*e.fact)) {
      // A Go import names its package's directory: the walk goes on from
      // every file of the package (its own .go files, tests left out).
      if (!linked.emplace(e.from, file).second) continue;
      probe.assign(file).push_back('/');
      auto it = std::lower_bound(importers.begin(), importers.end(), importerAt{repo, probe, 0});
      for (; it != importers.end() && it->repo == repo && it->file.starts_with(probe); ++it) {
        const std::string_view name = it->file.substr(probe.size());
        if (name.find('/') != std::string_view::npos || !goPackageFile(name)) continue;
        auto [file_lo, file_hi] = importers_in(repo, it->file);
        hop_to(file_lo, file_hi);
        it = file_hi - 1;
      }
      continue;
    }
    if (lo == hi || !linked.emplace(e.from, lo->file).second) continue;
    hop_to(lo, hi);
  }
  // Looked up by (from, to); of several, the first made.
  std::stable_sort(hops_.begin(), hops_.end(),
                   [](const fileHop& a, const fileHop& b) { return std::pair{a.from, a.to} < std::pair{b.from, b.to}; });
  hops_.erase(std::unique(hops_.begin(), hops_.end(),
                          [](const fileHop& a, const fileHop& b) { return a.from == b.from && a.to == b.to; }),
              hops_.end());
}

const reachGraph::fileHop* reachGraph::fileHopAt(uint32_t from, uint32_t at) const {
  if (is_hop_.empty() || (is_hop_[at / 64] >> (at % 64) & 1) == 0) return nullptr;
  const uint32_t to = out_[at];
  const auto it = std::lower_bound(hops_.begin(), hops_.end(), std::pair{from, to}, [](const fileHop& h, auto key) {
    return std::pair{h.from, h.to} < key;
  });
  return it != hops_.end() && it->from == from && it->to == to ? &*it : nullptr;
}

const Fact* reachGraph::hopFact(uint32_t from, uint32_t to) const {
  const std::span<const uint32_t> next = successors(from);
  const auto it = std::lower_bound(next.begin(), next.end(), to,
                                   [this](uint32_t a, uint32_t b) { return names_[a] < names_[b]; });
  if (it == next.end() || *it != to) return nullptr;
  const uint32_t at = out_begin_[from] + static_cast<uint32_t>(it - next.begin());
  if (const fileHop* hop = fileHopAt(from, at)) return hop->fact;
  const uint32_t edge = out_edge_[at];
  return edge < flat_->edges.size() ? flat_->edges[edge].fact : nullptr;
}

reachGraph::~reachGraph() = default;

uint32_t reachGraph::find(std::string_view name) const {
  if (const uint32_t number = flat_->firstNumberOf(name); number != flatEdges::kNoNumber) {
    return target_node_[number];
  }
  const auto it = std::lower_bound(untargeted_.begin(), untargeted_.end(), name,
                                   [](const auto& entry, std::string_view n) { return entry.first < n; });
  return it != untargeted_.end() && it->first == name ? it->second : npos;
}

reachSearch::reachSearch(reachGraph& graph, int hop_bound)
    : graph_(&graph),
      bound_(std::clamp(hop_bound, 0, static_cast<int>(kReachFar) - 1)),
      rule_stamp_(graph.marks_->nextRule()) {}

bool reachSearch::forbid(uint32_t node, basis b) {
  reachGraph::marks& m = *graph_->marks_;
  if (m.rule_stamp[node] == rule_stamp_ && m.distance[node] == 0) return false;
  m.rule_stamp[node] = rule_stamp_;
  m.distance[node] = 0;
  m.basis_of[node] = static_cast<uint8_t>(b);
  forbidden_nodes_.push_back(node);
  if (!graph_->predecessors(node).empty()) ++findable_;
  return true;
}

uint8_t reachSearch::distance(uint32_t node) const {
  const reachGraph::marks& m = *graph_->marks_;
  return m.rule_stamp[node] == rule_stamp_ ? m.distance[node] : kReachFar;
}

bool reachSearch::forbidden(uint32_t node) const { return distance(node) == 0; }

basis reachSearch::basisOf(uint32_t node) const { return graph_->marks_->basis_of[node]; }

void reachSearch::measure() {
  reachGraph::marks& m = *graph_->marks_;
  // Breadth first backwards from every forbidden node at once; a node
  // farther than the bound keeps no distance.
  std::vector<uint32_t> frontier = forbidden_nodes_, next;
  for (uint8_t d = 1; d <= bound_ && !frontier.empty(); ++d) {
    next.clear();
    for (uint32_t node : frontier) {
      for (uint32_t pred : graph_->predecessors(node)) {
        if (m.rule_stamp[pred] == rule_stamp_) continue;
        m.rule_stamp[pred] = rule_stamp_;
        m.distance[pred] = d;
        next.push_back(pred);
      }
    }
    std::swap(frontier, next);
  }
}

std::vector<reachSearch::path> reachSearch::witnesses(uint32_t start) {
  reachGraph::marks& m = *graph_->marks_;
  const bool start_forbidden = forbidden(start);
  const size_t findable = findable_ - (start_forbidden && !graph_->predecessors(start).empty() ? 1 : 0);
  if (findable == 0 || (!start_forbidden && distance(start) > bound_)) return {};
  const uint32_t walk = m.nextWalk();
  m.walk_stamp[start] = walk;
  m.queue.clear();
  m.queue.emplace_back(start, 0);
  std::vector<uint32_t> found;
  for (size_t i = 0; i < m.queue.size() && found.size() < findable; ++i) {
    const auto [node, depth] = m.queue[i];
    if (static_cast<int>(depth) >= bound_) continue;
    const int left = bound_ - static_cast<int>(depth) - 1;
    const uint32_t begin = graph_->out_begin_[node], end = graph_->out_begin_[node + 1];
    examined_ += end - begin;
    for (uint32_t at = begin; at < end; ++at) {
      const uint32_t next = graph_->out_[at];
      if (m.walk_stamp[next] == walk) continue;
      const uint8_t d = distance(next);
      if (d > left) continue;
      // An import whose target is forbidden is reported there: the walk
      // does not go on through the forbidden file's own imports.
      if (const reachGraph::fileHop* hop = graph_->fileHopAt(node, at); hop != nullptr && forbidden(hop->via)) {
        continue;
      }
      m.walk_stamp[next] = walk;
      m.parent[next] = node;
      if (d == 0) found.push_back(next);
      m.queue.emplace_back(next, depth + 1);
    }
  }
  std::sort(found.begin(), found.end(),
            [this](uint32_t a, uint32_t b) { return graph_->name(a) < graph_->name(b); });
  std::vector<path> paths;
  paths.reserve(found.size());
  for (uint32_t node : found) {
    path p;
    p.nodes.push_back(node);
    while (p.nodes.back() != start) {
      const uint32_t parent = m.parent[p.nodes.back()];
      p.hops.push_back(graph_->hopFact(parent, p.nodes.back()));
      p.nodes.push_back(parent);
    }
    std::reverse(p.nodes.begin(), p.nodes.end());
    std::reverse(p.hops.begin(), p.hops.end());
    paths.push_back(std::move(p));
  }
  return paths;
}

reachGraphs::reachGraphs(const FactRefs& edge_facts) : edge_facts_(&edge_facts) {}
reachGraphs::~reachGraphs() = default;

reachGraph& reachGraphs::graphOf(const std::vector<std::string>& kinds, const flatEdges& flat,
                                 const grounding* ground) {
  std::vector<std::string> key = kinds;
  std::sort(key.begin(), key.end());
  key.erase(std::unique(key.begin(), key.end()), key.end());
  auto it = graphs_.find(key);
  if (it == graphs_.end()) it = graphs_.emplace(key, std::make_unique<reachGraph>(flat, key, ground)).first;
  it->second->bind(flat);
  return *it->second;
}

namespace {

// The forbidden nodes of a rule: the members of `to`, then the edge targets
// the resolver places in it. What the resolver answers for a target that is
// no member depends on the name alone (an owned method) or on the name and
// the carrying fact's repository (a grounded file), so each is asked once
// per name or per (name, repository) instead of once per edge.
void reachForbidTargets(const rule& r, resolver& res, const ByComponent<NameSet>& members, reachGraph& graph,
                        reachSearch& search) {
  if (auto it = members.find(r.to); it != members.end()) {
    for (const base::Str& name : it->second) {
      const uint32_t node = graph.find(name);
      if (node != reachGraph::npos) search.forbid(node, 0);
    }
  }
  if (res.ownsMethods(r, r.to)) {
    for (const auto& [method, owner] : res.ownedMethodsOf(r.to).ownerOf) {
      const uint32_t node = graph.find(method);
      if (node != reachGraph::npos && !graph.predecessors(node).empty()) search.forbid(node, 1);
    }
  }
  auto comp = res.components().find(r.to);
  if (comp == res.components().end() || comp->second.match.empty() || !comp->second.name_pattern.empty()) return;
  // The last repository asked about each target, by its interned buffer,
  // and the answer; another repository asks again.
  struct askedSlot {
    const char* repo = nullptr;
    bool lands = false;
  };
  std::vector<askedSlot> asked(graph.pathEdges().empty() ? 0 : graph.size());
  for (const reachGraph::pathEdge& e : graph.pathEdges()) {
    if (search.forbidden(e.target)) continue;
    askedSlot& slot = asked[e.target];
    const char* repo = e.fact->repo.c_str();
    if (slot.repo != repo) {
      slot = {repo, res.ground().inComponent(e.kind, graph.name(e.target), r.to, res.components(), *e.fact)};
    }
    if (slot.lands) search.forbid(e.target, 2);
  }
}

struct reachStart {
  std::string_view name;
  basis source_basis;
};

// Where each hop of a path stands, then what it reaches: "a.ts:3 -> b.ts:1
// -> target".
std::string reachHops(const std::vector<const Fact*>& hops, std::string_view reached) {
  std::string out;
  for (const Fact* f : hops) {
    if (f == nullptr) continue;
    if (f->file.empty()) {
      out += f->name.view();
    } else if (f->line > 0) {
      out += fmt::format("{}:{}", f->file.view(), f->line);
    } else {
      out += f->file.view();
    }
    out += " -> ";
  }
  out += reached;
  return out;
}

Insight reachVerdict(const rule& r, const std::vector<std::string>& kinds, const reachStart& start,
                     const Fact* start_fact, const std::vector<std::string_view>& path,
                     const std::vector<const Fact*>& hops, basis target_basis) {
  const std::string_view reached = path.back();
  Insight in;
  in.title = r.titled(reachWitness(start.name, start_fact, reached));
  in.description = fmt::format(
      "{} must not reach {} through any measured path over {}, and the graph measures one: {}. The rule is "
      "declared, {}, and every hop is a measured edge, so this is a decided-rule breach, not a heuristic. "
      "Because: {}",
      r.forbid_reach, r.to, fmt::join(kinds, ", "), fmt::join(path, " -> "),
      edgeBasis(start.source_basis, target_basis), r.because);
  in.confidence = r.confidence();
  const std::string detail = fmt::format("reachable in {} hop(s): {}", path.size() - 1, reachHops(hops, reached));
  facts::Evidence ev;
  if (start_fact != nullptr) {
    ev = edgeSourceEvidence(*start_fact, reached, detail);
  } else {
    ev.symbol = base::Str(start.name);
    ev.fact = base::Str(reached);
    ev.detail = base::Str(detail);
  }
  in.evidence = std::vector<facts::Evidence>{std::move(ev)};
  in.actions = {"Break the path at any hop if the rule stands",
                "Amend the rule on its declaring page if the decision behind it changed"};
  return in;
}

}  // namespace

std::vector<Insight> verdictForbidReach(const rule& r, const FactRefs& edge_facts, resolver& res,
                                        const ByComponent<NameSet>& members, reachGraphs& graphs) {
  const std::vector<std::string> kinds = reachWalkedKinds(r);
  std::unique_ptr<reachGraphs> own;
  if (!graphs.over(edge_facts)) own = std::make_unique<reachGraphs>(edge_facts);
  reachGraph& graph = (own != nullptr ? *own : graphs).graphOf(kinds, res.flatEdgesOf(edge_facts), &res.ground());

  reachSearch search(graph);
  reachForbidTargets(r, res, members, graph, search);
  search.measure();

  // Starts: the members in name order, then the other source facts the
  // component accepts, in source order; each start stands for the first
  // source fact of its name.
  std::vector<reachStart> starts;
  std::unordered_set<std::string_view> started;
  if (auto it = members.find(r.forbid_reach); it != members.end()) {
    for (const base::Str& name : it->second) starts.push_back({name.view(), 0});
    std::sort(starts.begin(), starts.end(),
              [](const reachStart& a, const reachStart& b) { return a.name < b.name; });
    for (const reachStart& s : starts) started.insert(s.name);
  }
  const FactRefs sources = res.sources(r, r.forbid_reach);
  std::unordered_map<std::string_view, const Fact*> first_fact;
  for (const Fact* f : sources) {
    const std::string_view name = f->name.view();
    first_fact.try_emplace(name, f);
    if (started.contains(name)) continue;
    const auto [source_basis, accepted] = res.source(r, *f, r.forbid_reach);
    if (!accepted) continue;
    starts.push_back({name, source_basis});
    started.insert(name);
  }

  std::vector<Insight> verdicts;
  for (size_t i = 0; i < starts.size(); ++i) {
    if (search.examined() > reachWalkBudget()) {
      verdicts.push_back(reachStopped(r, i, starts.size()));
      break;
    }
    const reachStart& start = starts[i];
    const uint32_t node = graph.find(start.name);
    if (node == reachGraph::npos) continue;
    const auto it = first_fact.find(start.name);
    const Fact* start_fact = it == first_fact.end() ? nullptr : it->second;
    for (const reachSearch::path& p : search.witnesses(node)) {
      std::vector<std::string_view> path;
      path.reserve(p.nodes.size());
      for (uint32_t n : p.nodes) path.push_back(graph.name(n));
      verdicts.push_back(reachVerdict(r, kinds, start, start_fact, path, p.hops, search.basisOf(p.nodes.back())));
    }
  }
  // Starts that are dependency facts of one near end share their title: one
  // verdict, its evidence naming every path.
  return dedupVerdicts(std::move(verdicts));
}

}  // namespace tarvo::explainers::constraints
