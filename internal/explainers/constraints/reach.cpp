#include "internal/explainers/constraints/reach.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "internal/explainers/constraints/edgeforms.h"

namespace tarvo::explainers::constraints {
namespace {

// The kinds walked when the rule names no via, in the order the
// description lists them.
constexpr std::array<std::string_view, 4> kReachDefaultVias = {"calls", "depends_on", "implements", "imports"};
constexpr uint8_t kReachFar = UINT8_MAX;
constexpr double kReachSkipConfidence = 0.4;

std::vector<std::string> reachWalkedKinds(const rule& r) {
  if (!r.via.empty()) return {r.via};
  return {kReachDefaultVias.begin(), kReachDefaultVias.end()};
}

size_t reachMemberCount(const ByComponent<NameSet>& members, std::string_view component_name) {
  auto it = members.find(component_name);
  return it == members.end() ? 0 : it->second.size();
}

Insight reachTooLarge(const rule& r, size_t from_count, size_t to_count) {
  Insight in;
  in.title = fmt::format("forbid_reach rule {} skipped: component too large for bounded traversal", r.id);
  in.description = fmt::format(
      "The rule names {} ({} members) and {} ({} members), and a side exceeding {} members makes the bounded walk a "
      "cost nobody declared. No verdict was reached — this advisory exists so that the skip cannot be read as "
      "compliance. Because: {}",
      r.forbid_reach, from_count, r.to, to_count, kReachMemberBound, r.because);
  in.confidence = kReachSkipConfidence;
  in.evidence = std::vector<facts::Evidence>{ruleEvidence(r)};
  in.actions = {"Narrow the component selectors if the rule should verdict here",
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

reachGraph::reachGraph(const flatEdges& flat, const std::vector<std::string>& kinds) : flat_(&flat) {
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
  base::HugeVector<std::pair<uint32_t, uint32_t>> edges;
  // Edges of one fact, and facts of one name, come together.
  const Fact* last_fact = nullptr;
  const Fact* last_named = nullptr;
  uint32_t last_node = npos;
  int markup = -1;  // whether the last fact is markup-declared, asked once
  for (const flatEdge& e : flat.edges) {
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
          last_node = static_cast<uint32_t>(names_.size());
          names_.push_back(name);
          untargeted_.emplace_back(name, last_node);
        }
      }
      last_named = f;
    }
    const uint32_t target = target_node(e.target);
    edges.emplace_back(last_node, target);
    const std::string_view kind = flat.kinds[e.kind];
    if (kind == "imports") {
      path_edges_.push_back({f, target, "imports"});
    } else if (kind == "depends_on") {
      if (markup < 0) markup = pathTargetEdge(kind, *f) ? 1 : 0;
      if (markup == 1) path_edges_.push_back({f, target, "depends_on"});
    }
  }
  const size_t n = names_.size();
  out_begin_.assign(n + 1, 0);
  for (const auto& [from, to] : edges) ++out_begin_[from + 1];
  for (size_t i = 0; i < n; ++i) out_begin_[i + 1] += out_begin_[i];
  base::HugeVector<uint32_t> fill(out_begin_.begin(), out_begin_.end() - 1);
  out_.resize(edges.size());
  for (const auto& [from, to] : edges) out_[fill[from]++] = to;
  edges = {};
  // Each list sorted by name and freed of repeats (one name, one node),
  // compacted in place.
  const auto by_name = [this](uint32_t a, uint32_t b) { return names_[a] < names_[b]; };
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    const auto first = out_.begin() + static_cast<std::ptrdiff_t>(out_begin_[i]);
    const auto last = out_.begin() + static_cast<std::ptrdiff_t>(out_begin_[i + 1]);
    std::sort(first, last, by_name);
    const auto end = std::unique(first, last);
    out_begin_[i] = kept;
    for (auto it = first; it != end; ++it) out_[kept++] = *it;
  }
  out_begin_[n] = kept;
  out_.resize(kept);
  out_.shrink_to_fit();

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

std::vector<std::vector<uint32_t>> reachSearch::witnesses(uint32_t start) {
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
    for (uint32_t next : graph_->successors(node)) {
      if (m.walk_stamp[next] == walk) continue;
      const uint8_t d = distance(next);
      if (d > left) continue;
      m.walk_stamp[next] = walk;
      m.parent[next] = node;
      if (d == 0) found.push_back(next);
      m.queue.emplace_back(next, depth + 1);
    }
  }
  std::sort(found.begin(), found.end(),
            [this](uint32_t a, uint32_t b) { return graph_->name(a) < graph_->name(b); });
  std::vector<std::vector<uint32_t>> paths;
  paths.reserve(found.size());
  for (uint32_t node : found) {
    std::vector<uint32_t> path{node};
    while (path.back() != start) path.push_back(m.parent[path.back()]);
    std::reverse(path.begin(), path.end());
    paths.push_back(std::move(path));
  }
  return paths;
}

reachGraphs::reachGraphs(const FactRefs& edge_facts) : edge_facts_(&edge_facts) {}
reachGraphs::~reachGraphs() = default;

reachGraph& reachGraphs::graphOf(const std::vector<std::string>& kinds, const flatEdges& flat) {
  std::vector<std::string> key = kinds;
  std::sort(key.begin(), key.end());
  key.erase(std::unique(key.begin(), key.end()), key.end());
  auto it = graphs_.find(key);
  if (it == graphs_.end()) it = graphs_.emplace(key, std::make_unique<reachGraph>(flat, key)).first;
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

Insight reachVerdict(const rule& r, const std::vector<std::string>& kinds, const reachStart& start,
                     const Fact* start_fact, const std::vector<std::string_view>& path, basis target_basis) {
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
  const std::string detail = fmt::format("reachable in {} hop(s)", path.size() - 1);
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
  const size_t from_count = reachMemberCount(members, r.forbid_reach);
  const size_t to_count = reachMemberCount(members, r.to);
  if (from_count > kReachMemberBound || to_count > kReachMemberBound) {
    return {reachTooLarge(r, from_count, to_count)};
  }
  const std::vector<std::string> kinds = reachWalkedKinds(r);
  std::unique_ptr<reachGraphs> own;
  if (!graphs.over(edge_facts)) own = std::make_unique<reachGraphs>(edge_facts);
  reachGraph& graph = (own != nullptr ? *own : graphs).graphOf(kinds, res.flatEdgesOf(edge_facts));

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
  for (const reachStart& start : starts) {
    const uint32_t node = graph.find(start.name);
    if (node == reachGraph::npos) continue;
    const auto it = first_fact.find(start.name);
    const Fact* start_fact = it == first_fact.end() ? nullptr : it->second;
    for (const std::vector<uint32_t>& nodes : search.witnesses(node)) {
      std::vector<std::string_view> path;
      path.reserve(nodes.size());
      for (uint32_t n : nodes) path.push_back(graph.name(n));
      verdicts.push_back(reachVerdict(r, kinds, start, start_fact, path, search.basisOf(nodes.back())));
    }
  }
  return verdicts;
}

}  // namespace tarvo::explainers::constraints
