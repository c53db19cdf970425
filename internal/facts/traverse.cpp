// Bounded breadth-first walks and shortest paths over the graph, and the
// JSON forms of their results.
#include <algorithm>
#include <unordered_map>

#include "internal/facts/graph.h"

namespace tarvo::facts {

namespace {

struct QueueItem {
  uint32_t id;
  int depth;
};

}  // namespace

int Graph::ClampArg(int v, int below_one, int max) {
  if (v < 1) return below_one;
  return v > max ? max : v;
}

std::optional<std::vector<bool>> Graph::RelIDSet(const std::vector<std::string>& rel_kinds) const {
  if (rel_kinds.empty()) return std::nullopt;
  // Kinds the graph does not know leave the set empty: the filter then
  // admits no edge at all.
  std::vector<bool> admit(rel_kinds_.size(), false);
  for (const std::string& k : rel_kinds) {
    if (k.empty()) continue;
    uint16_t id = RelID(k);
    if (id != kNoRel) admit[id] = true;
  }
  return admit;
}

TraversalResult Graph::Walk(const std::vector<std::string>& starts, bool reverse,
                            const std::vector<std::string>& rel_kinds,
                            const std::vector<std::string>& node_kinds, int max_depth,
                            int limit) const {
  max_depth = ClampArg(max_depth, 5, 20);
  limit = ClampArg(limit, 100, 500);
  const std::optional<std::vector<bool>> admit = RelIDSet(rel_kinds);
  std::vector<std::string_view> kinds;
  for (const std::string& k : node_kinds) {
    if (!k.empty()) kinds.push_back(k);
  }
  auto kind_listed = [&kinds](const Str& kind) {
    return std::find(kinds.begin(), kinds.end(), kind.view()) != kinds.end();
  };

  TraversalResult res;
  enum : uint8_t { kVisited = 1, kListed = 2 };
  std::vector<uint8_t> state(names_.size(), 0);
  std::vector<QueueItem> queue;
  struct EdgeIDs {
    uint32_t src;
    uint32_t tgt;
    uint16_t rel;
  };
  std::vector<EdgeIDs> walked;
  int64_t visited = 0;

  for (const std::string& name : starts) {
    uint32_t id = Lookup(name);
    if (id == kNoNode) {
      res.nodes.push_back(NodeFor(name, 0, ""));
      continue;
    }
    if (state[id] & kVisited) continue;
    state[id] = kVisited | kListed;
    ++visited;
    queue.push_back({id, 0});
    res.nodes.push_back(NodeForID(id, 0, ""));
  }

  for (size_t head = 0; head < queue.size(); ++head) {
    const QueueItem item = queue[head];
    if (item.depth >= max_depth) continue;
    const Range r = AdjOf(item.id, reverse);
    for (size_t i = 0; i < r.n; ++i) {
      const uint16_t rel = r.rel[i];
      if (admit && !(*admit)[rel]) continue;
      const uint32_t nbr = r.nbr[i];
      ++res.stats.edges_traversed;
      walked.push_back(reverse ? EdgeIDs{nbr, item.id, rel} : EdgeIDs{item.id, nbr, rel});
      if (state[nbr] & kVisited) continue;
      state[nbr] = kVisited;
      ++visited;
      const int depth = item.depth + 1;
      res.stats.max_depth_reached = std::max(res.stats.max_depth_reached, depth);
      if (kinds.empty() && res.nodes.size() >= size_t(limit)) {
        res.stats.truncated = true;
      } else {
        TraversalNode view = NodeForID(nbr, depth, RelName(rel));
        if (kinds.empty() || kind_listed(view.kind)) {
          if (res.nodes.size() < size_t(limit)) {
            res.nodes.push_back(std::move(view));
            state[nbr] |= kListed;
          } else {
            res.stats.truncated = true;
          }
        }
      }
      // The walk goes on through nodes that were not listed.
      queue.push_back({nbr, depth});
    }
  }
  res.stats.nodes_visited = visited;

  const bool narrow = res.stats.truncated || !kinds.empty();
  res.edges.reserve(walked.size());
  for (const EdgeIDs& e : walked) {
    if (narrow && !((state[e.src] & kListed) && (state[e.tgt] & kListed))) continue;
    res.edges.push_back(TraversalEdge{names_[e.src], names_[e.tgt], RelName(e.rel)});
  }
  res.edges_filtered = narrow;
  return res;
}

TraversalResult Graph::TraverseFrom(const std::vector<std::string>& starts,
                                    std::string_view direction,
                                    const std::vector<std::string>& rel_kinds,
                                    const std::vector<std::string>& node_kinds, int max_depth,
                                    int limit) const {
  return Walk(starts, direction == "reverse", rel_kinds, node_kinds, max_depth, limit);
}

TraversalResult Graph::Traverse(std::string_view start, std::string_view direction,
                                const std::vector<std::string>& rel_kinds,
                                const std::vector<std::string>& node_kinds, int max_depth,
                                int limit) const {
  return Walk({std::string(start)}, direction == "reverse", rel_kinds, node_kinds, max_depth,
              limit);
}

PathResult Graph::FindPath(std::string_view from, std::string_view to,
                           const std::vector<std::string>& rel_kinds, int max_depth) const {
  max_depth = ClampArg(max_depth, 10, 20);
  PathResult res;
  res.from = from;
  res.to = to;
  if (from == to) {
    res.found = true;
    res.path.push_back(NodeFor(from, 0, ""));
    return res;
  }
  const std::optional<std::vector<bool>> admit = RelIDSet(rel_kinds);
  const uint32_t src = Lookup(from);
  const uint32_t dst = Lookup(to);
  if (src == kNoNode || dst == kNoNode) return res;

  struct Pred {
    uint32_t node;
    uint16_t rel;
  };
  std::unordered_map<uint32_t, Pred> pred;  // doubles as the visited set
  pred.emplace(src, Pred{kNoNode, kNoRel});
  std::vector<QueueItem> queue{{src, 0}};
  bool reached = false;
  for (size_t head = 0; head < queue.size() && !reached; ++head) {
    const QueueItem item = queue[head];
    if (item.depth >= max_depth) continue;
    const Range r = AdjOf(item.id, false);
    for (size_t i = 0; i < r.n; ++i) {
      if (admit && !(*admit)[r.rel[i]]) continue;
      const uint32_t nbr = r.nbr[i];
      if (!pred.emplace(nbr, Pred{item.id, r.rel[i]}).second) continue;
      if (nbr == dst) {
        reached = true;
        break;
      }
      queue.push_back({nbr, item.depth + 1});
    }
  }
  if (!reached) return res;

  std::vector<std::pair<uint32_t, uint16_t>> chain;  // (node, relation that reached it)
  for (uint32_t n = dst; n != kNoNode;) {
    const Pred& p = pred.at(n);
    chain.emplace_back(n, p.rel);
    n = p.node;
  }
  std::reverse(chain.begin(), chain.end());
  SetPath(res, chain);
  return res;
}

void Graph::SetPath(PathResult& res, const std::vector<std::pair<uint32_t, uint16_t>>& chain) const {
  res.found = true;
  for (size_t i = 0; i < chain.size(); ++i) {
    const auto [node, rel] = chain[i];
    res.path.push_back(NodeForID(node, int(i), i == 0 ? std::string_view() : RelName(rel).view()));
    if (i > 0) res.edges.push_back(TraversalEdge{names_[chain[i - 1].first], names_[node], RelName(rel)});
  }
}

std::vector<PathResult> Graph::FindPaths(std::string_view from,
                                         const std::vector<std::string>& targets,
                                         const std::vector<std::string>& rel_kinds,
                                         int max_depth) const {
  max_depth = ClampArg(max_depth, 10, 20);
  std::vector<PathResult> out(targets.size());
  const uint32_t src = Lookup(from);
  // Per node: the node it was first reached from (itself for the source,
  // kNoNode while unreached) and the relation of that edge.
  std::vector<uint32_t> pred_node;
  std::vector<uint16_t> pred_rel;
  std::vector<uint8_t> wanted;
  size_t pending = 0;  // distinct wanted nodes not reached yet
  for (size_t i = 0; i < targets.size(); ++i) {
    PathResult& res = out[i];
    res.from = from;
    res.to = targets[i];
    if (from == targets[i]) {
      res.found = true;
      res.path.push_back(NodeFor(from, 0, ""));
      continue;
    }
    if (src == kNoNode) continue;
    const uint32_t dst = Lookup(targets[i]);
    if (dst == kNoNode || dst == src) continue;
    if (wanted.empty()) wanted.assign(names_.size(), 0);
    if (!wanted[dst]) {
      wanted[dst] = 1;
      ++pending;
    }
  }
  if (pending == 0) return out;

  const std::optional<std::vector<bool>> admit = RelIDSet(rel_kinds);
  pred_node.assign(names_.size(), kNoNode);
  pred_rel.assign(names_.size(), kNoRel);
  pred_node[src] = src;
  std::vector<QueueItem> queue{{src, 0}};
  // The walk is the one FindPath makes, run on until every target is
  // reached: each target keeps the predecessor of its first discovery.
  for (size_t head = 0; head < queue.size() && pending > 0; ++head) {
    const QueueItem item = queue[head];
    if (item.depth >= max_depth) continue;
    const Range r = AdjOf(item.id, false);
    for (size_t i = 0; i < r.n; ++i) {
      if (admit && !(*admit)[r.rel[i]]) continue;
      const uint32_t nbr = r.nbr[i];
      if (pred_node[nbr] != kNoNode) continue;
      pred_node[nbr] = item.id;
      pred_rel[nbr] = r.rel[i];
      if (wanted[nbr] && --pending == 0) break;
      queue.push_back({nbr, item.depth + 1});
    }
  }

  std::vector<std::pair<uint32_t, uint16_t>> chain;  // (node, relation that reached it)
  for (size_t t = 0; t < targets.size(); ++t) {
    PathResult& res = out[t];
    if (res.found || src == kNoNode) continue;
    const uint32_t dst = Lookup(targets[t]);
    if (dst == kNoNode || dst == src || pred_node[dst] == kNoNode) continue;
    chain.clear();
    for (uint32_t n = dst;; n = pred_node[n]) {
      chain.emplace_back(n, pred_rel[n]);
      if (n == src) break;
    }
    std::reverse(chain.begin(), chain.end());
    SetPath(res, chain);
  }
  return out;
}

// ---------------------------------------------------------------------------
// JSON

void WriteJSON(base::JsonWriter& w, const TraversalNode& n) {
  w.begin_object();
  w.field("name", n.name);
  w.field("kind", n.kind);
  w.field_omitempty("file", n.file);
  w.field_omitempty("line", n.line);
  w.field_omitempty("repo", n.repo);
  w.field("depth", n.depth);
  w.field_omitempty("unresolved", n.unresolved);
  if (!n.conflated.empty()) {
    w.key("conflated");
    w.begin_array();
    for (const Str& k : n.conflated) w.string(k);
    w.end_array();
  }
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const TraversalEdge& e) {
  w.begin_object();
  w.field("source", e.source);
  w.field("target", e.target);
  w.field("kind", e.kind);
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const TraversalStats& s) {
  w.begin_object();
  w.field("nodes_visited", s.nodes_visited);
  w.field("edges_traversed", s.edges_traversed);
  w.field("max_depth_reached", s.max_depth_reached);
  w.field("truncated", s.truncated);
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const TraversalResult& r) {
  w.begin_object();
  w.key("nodes");
  base::write_list(w, r.nodes, false);
  w.key("edges");
  base::write_list(w, r.edges, r.edges_filtered);
  w.key("stats");
  WriteJSON(w, r.stats);
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const PathResult& p) {
  w.begin_object();
  w.field("from", p.from);
  w.field("to", p.to);
  w.field("found", p.found);
  if (!p.path.empty()) {
    w.key("path");
    base::write_list(w, p.path, true);
  }
  if (!p.edges.empty()) {
    w.key("edges");
    base::write_list(w, p.edges, true);
  }
  w.end_object();
}

}  // namespace tarvo::facts
