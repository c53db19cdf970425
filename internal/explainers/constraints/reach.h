// The forbid_reach rule form: bounded breadth-first walks over the measured
// edges from one component's members to another's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/explainers/constraints/forms.h"

namespace tarvo::explainers::constraints {

// No path longer than this many edges is followed.
inline constexpr int kReachHopBound = 12;
// The edges one rule's walks may examine: each walk is linear in the graph,
// so components of any size are walked, and only a rule whose starts
// together cost more stops early, saying how far it got.
inline constexpr uint64_t kReachWalkBudget = 64'000'000;
// The budget the walks keep to, kReachWalkBudget unless a test lowered it;
// the setter returns the budget it replaced.
uint64_t reachWalkBudget();
uint64_t setReachWalkBudget(uint64_t budget);

// The walk in its plain form, the reference the indexed walk must agree
// with: adjacency lists sorted and free of repeats, node name -> basis for
// the forbidden names. Returns one path (start first) per forbidden name
// first discovered within hop_bound hops, ordered by that name; the start
// itself is never reported.
using reachAdjacency = std::map<std::string, std::vector<std::string>, std::less<>>;
using reachForbidden = std::map<std::string, basis, std::less<>>;
std::vector<std::vector<std::string>> reachWitnesses(const reachAdjacency& adjacency, std::string_view start,
                                                     const reachForbidden& forbidden,
                                                     int hop_bound = kReachHopBound);

class grounding;

// The edges of some relation kinds over interned names: nodes are numbered,
// each node's successors are sorted by name and free of repeats, and its
// predecessors are kept for the distance pass. Also holds the marks walks
// stamp by generation, so one search runs over a graph at a time.
//
// An import names a module, not a fact, so a walk would stop at its target.
// With a grounding, an import edge whose target grounds on a file also
// leads from the importing fact to every fact of that file that imports
// further: a path follows the imports file after file, one hop each.
class reachGraph {
 public:
  static constexpr uint32_t npos = UINT32_MAX;

  // A walked edge whose target may ground onto a file ("imports", or
  // "depends_on" on a markup-declared fact).
  struct pathEdge {
    const Fact* fact;
    uint32_t target;
    uint32_t from;  // the node of the fact's name
    std::string_view kind;
  };

  // The edges of the kinds among the flattened edge facts; ground, when
  // given, adds the hops through imported files.
  reachGraph(const flatEdges& flat, const std::vector<std::string>& kinds, const grounding* ground = nullptr);
  ~reachGraph();
  reachGraph(const reachGraph&) = delete;
  reachGraph& operator=(const reachGraph&) = delete;

  size_t size() const { return names_.size(); }
  std::string_view name(uint32_t node) const { return names_[node]; }
  // The node of a name, else npos. Reads the flat table last bound.
  uint32_t find(std::string_view name) const;
  // A flat table of the same edge facts (each resolver makes its own; the
  // numbering is the same), for find() to read while it lives.
  void bind(const flatEdges& flat) { flat_ = &flat; }
  std::span<const uint32_t> successors(uint32_t node) const {
    return {out_.data() + out_begin_[node], out_.data() + out_begin_[node + 1]};
  }
  // The fact that makes the hop from node to its successor to (the one
  // carrying the edge, or the import that leads into the file); null when
  // to is no successor or the flat table bound holds none.
  const Fact* hopFact(uint32_t node, uint32_t to) const;
  std::span<const uint32_t> predecessors(uint32_t node) const {
    return {in_.data() + in_begin_[node], in_.data() + in_begin_[node + 1]};
  }
  const std::vector<pathEdge>& pathEdges() const { return path_edges_; }

 private:
  friend class reachSearch;
  struct marks;

  // Nodes are named by the flat table's target texts, found through its
  // text look-up, and by the names of facts that no edge targets, which
  // come in name order and are found by binary search.
  const flatEdges* flat_ = nullptr;
  // Read at random: on huge pages.
  base::HugeVector<std::string_view> names_;
  base::HugeVector<uint32_t> target_node_;  // by a text's first target number
  std::vector<std::pair<std::string_view, uint32_t>> untargeted_;
  // A hop from an importing fact to the facts of the file its import
  // grounds on, which import further.
  struct fileHop {
    uint32_t from, to;
    uint32_t via;  // the import's target node
    const Fact* fact;
  };
  // Node numbers stay below this bit, which marks a hop through a file
  // while the lists are built.
  static constexpr uint32_t kHopMark = uint32_t{1} << 31;
  // An edge while the graph is built: a measured one keeps its flat edge's
  // number, a hop through a file npos.
  struct graphEdge {
    uint32_t from, to, edge;
  };
  void addFileHops(const grounding& ground, base::HugeVector<graphEdge>& edges);
  // The hop through a file at position at of out_, else null.
  const fileHop* fileHopAt(uint32_t from, uint32_t at) const;

  base::HugeVector<uint32_t> out_begin_, out_, in_begin_, in_;
  // Beside out_, the flat edge that makes each measured hop (npos for a
  // hop through a file), whose fact a reported path names.
  base::HugeVector<uint32_t> out_edge_;
  // The positions in out_ that are hops through files, ascending and as a
  // bit each, and the hops by (from, to).
  std::vector<uint32_t> hop_at_;
  std::vector<uint64_t> is_hop_;
  std::vector<fileHop> hops_;
  std::vector<pathEdge> path_edges_;
  std::unique_ptr<marks> marks_;
};

// One rule's search over a graph: its forbidden nodes, every node's
// distance to the nearest of them, and the bounded walks from its starts.
// A walk enqueues a node only when a forbidden node lies within the hops
// left from it: breadth first, a node is first met at its fewest hops, so
// what is skipped could never lead to a reported name within the bound,
// and every reported path is the one the plain walk reports.
class reachSearch {
 public:
  explicit reachSearch(reachGraph& graph, int hop_bound = kReachHopBound);

  // The first basis given to a node stays; false when it was forbidden.
  bool forbid(uint32_t node, basis b);
  bool forbidden(uint32_t node) const;
  basis basisOf(uint32_t node) const;
  // Measures the distances; call once, after the last forbid.
  void measure();
  // A witness path: its nodes, the start first, and the fact of each hop.
  struct path {
    std::vector<uint32_t> nodes;
    std::vector<const Fact*> hops;
  };
  // The witness paths from start, ordered by the reached name.
  std::vector<path> witnesses(uint32_t start);
  // The edges the walks examined so far.
  uint64_t examined() const { return examined_; }

 private:
  uint8_t distance(uint32_t node) const;

  reachGraph* graph_;
  int bound_;
  uint32_t rule_stamp_;
  std::vector<uint32_t> forbidden_nodes_;
  // Forbidden nodes some edge reaches: a walk that found them all stops.
  size_t findable_ = 0;
  uint64_t examined_ = 0;
};

// The walk graphs of the edge facts for each set of walked kinds, built once
// per evaluation on first use and shared by every forbid_reach rule. The
// edge-fact list must outlive it and not change meanwhile.
class reachGraphs {
 public:
  explicit reachGraphs(const FactRefs& edge_facts);
  ~reachGraphs();
  reachGraphs(const reachGraphs&) = delete;
  reachGraphs& operator=(const reachGraphs&) = delete;

  // Whether the graphs are those of this very list.
  bool over(const FactRefs& edge_facts) const { return edge_facts_ == &edge_facts; }
  // The graph of the kinds (their order does not matter); flat is the edge
  // facts flattened (flattenEdges) and ground the grounding of the store's
  // files, read only when the graph is first built.
  reachGraph& graphOf(const std::vector<std::string>& kinds, const flatEdges& flat,
                      const grounding* ground = nullptr);

 private:
  const FactRefs* edge_facts_;
  std::map<std::vector<std::string>, std::unique_ptr<reachGraph>> graphs_;
};

}  // namespace tarvo::explainers::constraints
