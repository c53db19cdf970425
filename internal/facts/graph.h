// The graph index: a read-only, compressed adjacency index over the
// relations of a fact list, and every graph question asked of it (edge
// lists, traversal, path search, impact sets, governing intent).
//
// A node is a name. Declared nodes (distinct non-empty fact names, in order
// of first occurrence) get the ids 0 .. NodeCount()-1; relation targets that
// name no fact get the ids after them. Edges are (source, target, relation
// kind) triples, each held once, in flat forward and reverse arrays addressed
// through offsets. Every node's edge range is ordered by the neighbour's name
// and then the relation kind's name, both bytewise ascending.
//
// A graph never changes once built, so any number of threads may query it at
// once without locking. It keeps the fact list it was built from alive and
// reads fact fields at query time, so in-place edits of those facts show
// through.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/base/json_writer.h"
#include "internal/base/str.h"
#include "internal/facts/fact.h"
#include "internal/base/huge_pages.h"
#include "internal/facts/name_table.h"
#include "internal/facts/store.h"

namespace tarvo::facts {

using base::HugePageAllocator;
using base::HugeVector;

// One edge seen from a node: the relation kind and the neighbour's name (the
// target of an outgoing edge, the source of an incoming one).
struct Edge {
  Str rel_kind;
  Str target;
  friend bool operator==(const Edge&, const Edge&) = default;
};

// The view of one node in traversal, path and impact results.
struct TraversalNode {
  Str name;
  Str kind;  // of the fact chosen for the node; empty when unresolved
  Str file;
  int32_t line = 0;
  Str repo;
  int depth = 0;
  bool unresolved = false;  // no fact stands for the node
  // The distinct kinds of the facts sharing the name, sorted, when two or more.
  std::vector<Str> conflated;
};

struct TraversalEdge {
  Str source;
  Str target;
  Str kind;
  friend bool operator==(const TraversalEdge&, const TraversalEdge&) = default;
};

struct TraversalStats {
  int64_t nodes_visited = 0;
  int64_t edges_traversed = 0;
  int max_depth_reached = 0;
  bool truncated = false;
};

struct TraversalResult {
  std::vector<TraversalNode> nodes;
  std::vector<TraversalEdge> edges;
  // The edges were narrowed to those between listed nodes; an empty list is
  // then written as [] rather than null.
  bool edges_filtered = false;
  TraversalStats stats;
};

struct PathResult {
  Str from;
  Str to;
  bool found = false;
  std::vector<TraversalNode> path;
  std::vector<TraversalEdge> edges;
};

struct GoverningRelation {
  Str rel;
  Str to;
  Str to_type;
  Str to_status;
};

struct GoverningPage {
  Str page;
  Str type;
  Str status;
  std::vector<GoverningRelation> relations;
};

struct AnchorCoverage {
  Str repo;
  Str path;
  int64_t measured_files = 0;
  int64_t measured_facts = 0;
};

// The names an import of a file gives it: the path as written, the path
// without its extension (how scripts import one another) and, for a barrel
// file (index.*, __init__.py), its directory.
std::vector<std::string> ImportForms(std::string_view file);

// A part of the dependents an impact query counted but did not list or
// walk, and why.
struct ImpactCut {
  std::string reason;  // "node_limit" or "max_depth"
  int64_t dependents = 0;
  std::string detail;
};

struct ImpactResult {
  Str target;
  // The listed dependents by depth (1 and up), each list in walk order.
  std::map<int, std::vector<TraversalNode>> by_depth;
  std::vector<TraversalEdge> edges;
  bool edges_filtered = false;  // as in TraversalResult
  int64_t total_dependents = 0;
  std::string summary;
  TraversalStats stats;
  std::optional<TraversalResult> forward;
  std::vector<Str> cross_repo_impact;
  std::vector<GoverningPage> governing_intent;
  // What the walk left out, in that order: dependents the node limit kept
  // off the lists, dependents one hop past the depth limit.
  std::vector<ImpactCut> cut;
};

// JSON encoders; each writes one value (an object) at the writer's position.
void WriteJSON(base::JsonWriter& w, const TraversalNode& n);
void WriteJSON(base::JsonWriter& w, const TraversalEdge& e);
void WriteJSON(base::JsonWriter& w, const TraversalStats& s);
void WriteJSON(base::JsonWriter& w, const TraversalResult& r);
void WriteJSON(base::JsonWriter& w, const PathResult& p);
void WriteJSON(base::JsonWriter& w, const GoverningRelation& r);
void WriteJSON(base::JsonWriter& w, const GoverningPage& p);
void WriteJSON(base::JsonWriter& w, const AnchorCoverage& a);
void WriteJSON(base::JsonWriter& w, const ImpactResult& r);
// The members of an impact result without their braces, for a record that
// carries them at its own level.
void WriteImpactMembers(base::JsonWriter& w, const ImpactResult& r);

// The plural of a fact kind as summaries write it ("symbols", "dependencies",
// "storage", "class").
std::string PluralKind(std::string_view kind);

class Graph {
 public:
  Graph(Graph&&) noexcept = default;
  Graph& operator=(Graph&&) noexcept = default;

  // The fact list the graph was built from.
  const FactList& Facts() const { return facts_; }

  // Name lookups.
  bool Declares(std::string_view name) const;
  // The index (into Facts()) of the fact that stands for the node when it is
  // reached over rel_kind ("" for none); nullopt for an unknown name or an
  // undeclared node.
  std::optional<size_t> FactIndexFor(std::string_view name, std::string_view rel_kind) const;
  // The node view; a name that is no node gives an unresolved view.
  TraversalNode NodeFor(std::string_view name, int depth, std::string_view rel_kind) const;
  // The declared type that owns a method name ("" when none): the text
  // before the last "#", "." or "::", tried in that order.
  std::string MethodOwner(std::string_view name) const;
  // The name itself when the fact chosen for it is a symbol of a type-like
  // symbol_kind; "" otherwise.
  std::string DeclaredTypeNamed(std::string_view name) const;

  // One-hop queries. A name that is no node gives an empty list or 0. Lists
  // follow the node's adjacency order.
  std::vector<Edge> ForwardEdges(std::string_view name) const;
  std::vector<Edge> ReverseEdges(std::string_view name) const;
  int FanOut(std::string_view name) const;
  // One fact per source node with an edge of rel_kind ("" for any) into the
  // target, in adjacency order.
  std::vector<Fact> ReverseFacts(std::string_view target, std::string_view rel_kind) const;
  // Incoming edges other than instantiates/implemented_by/names whose source
  // is not a reference-only fact (test_ref, file_ref, route).
  std::vector<Edge> ArchitecturalReverseEdges(std::string_view name) const;
  int ArchitecturalFanIn(std::string_view name) const;
  // Outgoing edges other than has_method and names.
  std::vector<Edge> ArchitecturalForwardEdges(std::string_view name) const;
  int ArchitecturalFanOut(std::string_view name) const;
  // Declared nodes only.
  size_t NodeCount() const { return declared_nodes_; }
  size_t EdgeCount() const { return fwd_tgt_.size(); }

  // Breadth-first walks. direction "reverse" follows incoming edges, anything
  // else outgoing ones. max_depth below 1 is 5, above 20 is 20; limit below 1
  // is 100, above 500 is 500.
  TraversalResult Traverse(std::string_view start, std::string_view direction,
                           const std::vector<std::string>& rel_kinds,
                           const std::vector<std::string>& node_kinds, int max_depth,
                           int limit) const;
  TraversalResult TraverseFrom(const std::vector<std::string>& starts, std::string_view direction,
                               const std::vector<std::string>& rel_kinds,
                               const std::vector<std::string>& node_kinds, int max_depth,
                               int limit) const;
  // A shortest path over outgoing edges; max_depth below 1 is 10, above 20 is 20.
  PathResult FindPath(std::string_view from, std::string_view to,
                      const std::vector<std::string>& rel_kinds, int max_depth) const;
  // FindPath(from, targets[i], rel_kinds, max_depth) for every target, from
  // one walk shared by all of them.
  std::vector<PathResult> FindPaths(std::string_view from, const std::vector<std::string>& targets,
                                    const std::vector<std::string>& rel_kinds, int max_depth) const;

  // What depends on a target. max_depth below 1 is 3, above 10 is 10; limit
  // below 1 is 200, above 500 is 500.
  ImpactResult ImpactSet(std::string_view target, int max_depth, int limit,
                         bool include_forward) const;
  // file: the file declaring the names (the target label when not given),
  // whose importers depend on it as well.
  ImpactResult ImpactSetOf(std::string_view target_label, const std::vector<std::string>& names,
                           int max_depth, int limit, bool include_forward, std::string_view file = {}) const;
  // The names that stand for a node in impact walks: the name, and for a
  // type its methods and its declared constructor.
  std::vector<std::string> RollupSeeds(std::string_view name) const;

  // Intent pages governing code, and the code a page covers.
  std::vector<GoverningPage> GoverningIntent(std::string_view name) const;
  std::vector<GoverningPage> GoverningIntentForFile(std::string_view repo,
                                                    std::string_view file) const;
  // nullopt when no compiled page has that path.
  std::optional<std::vector<AnchorCoverage>> GovernedByPage(std::string_view page) const;
  bool HasCompiledPages() const;

 private:
  friend class GraphBuilder;
  Graph() = default;

  static constexpr uint32_t kNoNode = UINT32_MAX;

  // name → node id, keys read from names_.
  class NodeTable : public BasicNameTable<HugePageAllocator> {
   public:
    using BasicNameTable::Find;
    uint32_t Find(std::string_view key, uint32_t h, const HugeVector<Str>& names) const {
      return BasicNameTable::Find(key, h, [&names](uint32_t id) -> const Str& { return names[id]; });
    }
  };
  static_assert(kNoNode == NameTable::kNone);

  struct Range {
    const uint32_t* nbr = nullptr;
    const uint16_t* rel = nullptr;
    size_t n = 0;
  };

  // A caller's depth or limit as the queries use it: below_one when it is
  // below 1, at most max.
  static int ClampArg(int v, int below_one, int max);

  // Internal lookups shared by the queries.
  uint32_t Lookup(std::string_view name) const;  // kNoNode when absent
  Range AdjOf(uint32_t id, bool reverse) const;
  int DegreeOf(uint32_t id) const;
  const Str& RelName(uint16_t rel) const;
  uint16_t RelID(std::string_view kind) const;  // kNoRel when absent
  std::pair<const int32_t*, const int32_t*> FactIdxsOf(uint32_t id) const;
  std::optional<size_t> FactIndexForID(uint32_t id, std::string_view rel_kind) const;
  std::vector<Str> ConflatedKindsOf(uint32_t id) const;
  // A declared node whose chosen fact (preferring symbols) is a type-like symbol.
  bool IsDeclaredType(uint32_t id) const;
  uint32_t MethodOwnerID(std::string_view name) const;  // kNoNode when none
  TraversalNode NodeForID(uint32_t id, int depth, std::string_view rel_kind) const;
  // Marks res found with the path of chain: (node, relation that reached
  // it) pairs from the source on.
  void SetPath(PathResult& res, const std::vector<std::pair<uint32_t, uint16_t>>& chain) const;
  std::vector<Edge> EdgesOf(uint32_t id, bool reverse) const;
  bool IsArchitecturalEdge(uint32_t source, uint16_t rel) const;

  // The admitted relation ids of a relation-kind list; empty optional for
  // "no filter".
  std::optional<std::vector<bool>> RelIDSet(const std::vector<std::string>& rel_kinds) const;
  TraversalResult Walk(const std::vector<std::string>& starts, bool reverse,
                       const std::vector<std::string>& rel_kinds,
                       const std::vector<std::string>& node_kinds, int max_depth,
                       int limit) const;
  std::vector<std::string> ImpactSeeds(std::string_view name) const;
  // The reverse walk of an impact query: the seeds' dependents, and through
  // every dependent that stands for its file (a dependency or file
  // reference fact, a symbol named like its file) the importers of that
  // file; files: the import forms of a file that depends on the seeds'
  // changes too. Lists the seeds and limit - 1 dependents, and counts them
  // all to max_depth, and those one hop past it.
  struct DependentsWalk {
    TraversalResult walk;
    int64_t total = 0;
    int64_t beyond = 0;
    int64_t starts = 0;
  };
  DependentsWalk WalkDependents(const std::vector<std::string>& seeds, const std::vector<std::string>& files,
                                int max_depth, int limit) const;
  // The nodes an import of the file of node id names, when the node stands
  // for its file; appended to out.
  void FileImportNodes(uint32_t id, std::vector<uint32_t>& out) const;
  ImpactResult ImpactFrom(std::string_view target, const std::vector<std::string>& seeds,
                          const std::vector<std::string>& forward_starts, int max_depth, int limit,
                          bool include_forward, const std::vector<std::string>& files = {}) const;
  Str RepoOf(std::string_view name) const;
  std::vector<GoverningPage> GoverningForFile(std::string_view repo, std::string_view file) const;

  static constexpr uint16_t kNoRel = UINT16_MAX;

  FactList facts_;
  NodeTable ids_;
  // The large arrays are read at random by the build and the walks alike.
  HugeVector<Str> names_;  // by node id
  uint32_t declared_nodes_ = 0;
  std::vector<Str> rel_kinds_;  // by relation id
  std::unordered_map<Str, uint16_t, base::StrHash, base::StrEq> rel_ids_;
  HugeVector<uint32_t> fwd_off_{0};
  HugeVector<uint32_t> fwd_tgt_;
  HugeVector<uint16_t> fwd_rel_;
  HugeVector<uint32_t> rev_off_{0};
  HugeVector<uint32_t> rev_tgt_;
  HugeVector<uint16_t> rev_rel_;
  HugeVector<uint32_t> fact_off_{0};
  HugeVector<int32_t> fact_idxs_;
};

// Builds the index over the facts; aliases (relation target → declaring
// fact) may be null. Facts with more than 2^16 distinct relation kinds keep
// only the edges of the first 65,535 kinds.
// threads: how many threads the table look-ups may be spread over; the
// graph is the same for any number.
Graph NewGraphWithAliases(FactList facts, const TargetAliases* aliases, size_t threads = 1);
Graph NewGraph(FactList facts);

}  // namespace tarvo::facts
