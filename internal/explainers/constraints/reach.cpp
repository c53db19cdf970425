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
  base::HugeVector<const Fact*> parent_hop;  // the fact of the hop into the node
  std::vector<std::pair<uint32_t, uint32_t>> queue;  // node, depth
  uint32_t rule_generation = 0;
  uint32_t walk_generation = 0;

  explicit marks(size_t n) : rule_stamp(n), distance(n), basis_of(n), walk_stamp(n), parent(n), parent_hop(n) {}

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
  const auto target_node = [&](uint32_t number) {
    uint32_t& node = target_node_[flat.first_of[number]];
    if (node == npos) {
      node = static_cast<uint32_t>(names_.size());
      names_.push_back(flat.targets[number]);
    }
    return node;
  };
  // via: for a hop through an imported file, the import's target node
  // (npos for a measured edge).
  struct edge {
    uint32_t from, to;
    const Fact* fact;
    uint32_t via = npos;
  };
  base::HugeVector<edge> edges;
  // The path edges that may ground on a file, and per (repository, file)
  // the nodes of the facts there that carry one.
  struct importAt {
    uint32_t from;
    const Fact* fact;
    uint32_t target;  // target number
    uint32_t node;    // its node
    std::string_view kind;
  };
  std::vector<importAt> imports;
  using fileKey = std::pair<std::string_view, std::string_view>;
  std::map<fileKey, std::vector<uint32_t>> importers_in;
  // Edges of one fact, and facts of one name, come together.
  const Fact* last_fact = nullptr;
  const Fact* last_named = nullptr;
  uint32_t last_node = npos;
  int markup = -1;  // whether the last fact is markup-declared, asked once
  for (const flatEdge& e : flat.edges) {
    if (!walked[e.kind]) continue;
    const Fact* f = e.fact;
    const bool fresh_fact = f != last_fact;
    if (fresh_fact) {
      last_fact = f;
      markup = -1;
      if (last_named == nullptr || !(last_named->name == f->name)) {
        const std::string_view name = f->name.view();
        if (const uint32_t number = flat.firstNumberOf(name); number != flatEdges::kNoNumber) {
          last_node = target_node(number);
        } else {
          last_node = static_cast<uint32_t>(names_.size());
          names_.push_back(name);
          untargeted_.emplace_back(name, last_node);
        }
      }
      last_named = f;
    }
    const uint32_t target = target_node(e.target);
    edges.push_back({last_node, target, f, npos});
    const std::string_view kind = flat.kinds[e.kind];
    bool path = false;
    if (kind == "imports") {
      path_edges_.push_back({f, target, "imports"});
      path = true;
    } else if (kind == "depends_on") {
      if (markup < 0) markup = pathTargetEdge(kind, *f) ? 1 : 0;
      if (markup == 1) path_edges_.push_back({f, target, "depends_on"});
      path = markup == 1;
    }
    if (path && ground != nullptr) {
      imports.push_back({last_node, f, e.target, target, kind});
      if (!f->file.empty()) {
        std::vector<uint32_t>& at = importers_in[{f->repo.view(), f->file.view()}];
        if (at.empty() || at.back() != last_node) at.push_back(last_node);
      }
    }
  }
  // The hops through imported files: from the importing fact to the facts
  // of the file its import grounds on that import further. A fact name
  // grounding on one file several times adds its hops once.
  std::set<std::pair<uint32_t, const std::vector<uint32_t>*>> linked;
  for (const importAt& im : imports) {
    const std::string_view target = flat.targets[im.target];
    // A Java or Kotlin import names its class's package directory: the
    // class's own file is where the walk goes on.
    std::string_view file = ground->importedClassPaths(im.kind, target, *im.fact).first;
    if (file.empty()) {
      if (const std::optional<std::string>& path = ground->resolvedRef(target, im.fact->repo); path) file = *path;
    }
    if (file.empty()) continue;
    auto it = importers_in.find({im.fact->repo.view(), file});
    // A barrel's import grounds on its directory, which is measured as the
    // module's own file: the walk goes on from its index file.
    std::string probe;
    for (size_t k = 0; it == importers_in.end() && k < packageIndexFiles().size(); ++k) {
      probe.assign(file).append(packageIndexFiles()[k]);
      it = importers_in.find({im.fact->repo.view(), probe});
    }
    if (it == importers_in.end() || !linked.emplace(im.from, &it->second).second) continue;
    for (uint32_t next : it->second) {
      if (next != im.from) edges.push_back({im.from, next, im.fact, im.node});
    }
  }
  const size_t n = names_.size();
  out_begin_.assign(n + 1, 0);
  for (const edge& e : edges) ++out_begin_[e.from + 1];
  for (size_t i = 0; i < n; ++i) out_begin_[i + 1] += out_begin_[i];
  base::HugeVector<uint32_t> fill(out_begin_.begin(), out_begin_.end() - 1);
  out_.resize(edges.size());
  out_fact_.resize(edges.size());
  out_via_.resize(edges.size());
  for (const edge& e : edges) {
    out_fact_[fill[e.from]] = e.fact;
    out_via_[fill[e.from]] = e.via;
    out_[fill[e.from]++] = e.to;
  }
  edges = {};
  // Each list sorted by name and freed of repeats (one name, one node; the
  // first edge to it keeps its fact), compacted in place.
  // A measured edge sorts before a hop through a file to the same node.
  struct listed {
    uint32_t to;
    const Fact* fact;
    uint32_t via;
  };
  std::vector<listed> list;
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    list.clear();
    for (uint32_t at = out_begin_[i]; at < out_begin_[i + 1]; ++at) list.push_back({out_[at], out_fact_[at], out_via_[at]});
    std::stable_sort(list.begin(), list.end(), [this](const listed& a, const listed& b) {
      if (a.to != b.to) return names_[a.to] < names_[b.to];
      return a.via == npos && b.via != npos;
    });
    out_begin_[i] = kept;
    for (size_t k = 0; k < list.size(); ++k) {
      if (k > 0 && list[k].to == list[k - 1].to) continue;
      out_[kept] = list[k].to;
      out_fact_[kept] = list[k].fact;
      out_via_[kept++] = list[k].via;
    }
  }
  out_begin_[n] = kept;
  out_.resize(kept);
  out_.shrink_to_fit();
  out_fact_.resize(kept);
  out_fact_.shrink_to_fit();
  out_via_.resize(kept);
  out_via_.shrink_to_fit();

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
    const std::span<const uint32_t> next_nodes = graph_->successors(node);
    const std::span<const Fact* const> hop_facts = graph_->hopFacts(node);
    const std::span<const uint32_t> vias = graph_->hopVias(node);
    examined_ += next_nodes.size();
    for (size_t k = 0; k < next_nodes.size(); ++k) {
      const uint32_t next = next_nodes[k];
      if (m.walk_stamp[next] == walk) continue;
      // An import whose target is forbidden is reported there: the walk
      // does not go on through the forbidden file's own imports.
      if (vias[k] != reachGraph::npos && forbidden(vias[k])) continue;
      const uint8_t d = distance(next);
      if (d > left) continue;
      m.walk_stamp[next] = walk;
      m.parent[next] = node;
      m.parent_hop[next] = hop_facts[k];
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
      p.hops.push_back(m.parent_hop[p.nodes.back()]);
      p.nodes.push_back(m.parent[p.nodes.back()]);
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
  in.title = r.titled(fmt::format("{} reaches {}", start.name, reached));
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
  return verdicts;
}

}  // namespace tarvo::explainers::constraints
