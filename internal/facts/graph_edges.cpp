// One-hop questions: edge lists, fan-in and fan-out, the facts pointing at a
// node, and the architectural subset the graph-shape explainers measure.
#include <unordered_set>

#include "internal/facts/graph.h"

namespace tarvo::facts {

namespace {

// Facts that only refer to code; their edges say nothing about its shape.
bool IsReferenceOnlyKind(std::string_view kind) {
  // This is matched against the kind of the fact chosen for an edge's source, so a route that
  // handles a symbol adds nothing to that symbol's architectural fan-in.
  return kind == "test_ref" || kind == "file_ref" || kind == "route";
}

// Outgoing edges are judged by relation alone, with no look at either end's facts. A class with
// three has_method edges, one names and one calls has a FanOut of 5 but keeps only the calls edge
// here.
bool IsArchitecturalForwardEdge(std::string_view rel) {
  return rel != "has_method" && rel != "names";
}

}  // namespace

// The id must be a real node, so callers turn kNoNode away first. Entry i of rel and nbr together
// is one edge; with reverse set, the neighbour is the edge's source, and that name lands in the
// Edge's target.
std::vector<Edge> Graph::EdgesOf(uint32_t id, bool reverse) const {
  Range r = AdjOf(id, reverse);
  std::vector<Edge> out;
  out.reserve(r.n);
  for (size_t i = 0; i < r.n; ++i) out.push_back(Edge{RelName(r.rel[i]), names_[r.nbr[i]]});
  return out;
}

bool Graph::IsArchitecturalEdge(uint32_t source, uint16_t rel) const {
  const Str& kind = RelName(rel);
  if (kind == "instantiates" || kind == "implemented_by" || kind == "names") return false;
  // The fact is looked up for this relation, so a name borne by several facts is judged by the one
  // that fits the edge.
  std::optional<size_t> idx = FactIndexForID(source, kind);
  // A source that no fact stands for cannot be shown to be reference-only, so its edge counts.
  if (!idx) return true;
  return !IsReferenceOnlyKind(facts_[*idx].kind);
}

std::vector<Edge> Graph::ForwardEdges(std::string_view name) const {
  uint32_t id = Lookup(name);
  return id == kNoNode ? std::vector<Edge>() : EdgesOf(id, false);
}

std::vector<Edge> Graph::ReverseEdges(std::string_view name) const {
  uint32_t id = Lookup(name);
  return id == kNoNode ? std::vector<Edge>() : EdgesOf(id, true);
}

int Graph::FanOut(std::string_view name) const {
  uint32_t id = Lookup(name);
  return id == kNoNode ? 0 : DegreeOf(id);
}

std::vector<Fact> Graph::ReverseFacts(std::string_view target, std::string_view rel_kind) const {
  std::vector<Fact> out;
  uint32_t id = Lookup(target);
  if (id == kNoNode) return out;
  Range r = AdjOf(id, true);
  std::unordered_set<uint32_t> seen;
  for (size_t i = 0; i < r.n; ++i) {
    const Str& kind = RelName(r.rel[i]);
    // Filtering comes before the seen set; otherwise an edge of another kind would use up its
    // source and hide a later matching edge.
    if (!rel_kind.empty() && kind != rel_kind) continue;
    // The first edge that passes the filter settles which fact represents a source; its further
    // edges are skipped.
    if (!seen.insert(r.nbr[i]).second) continue;
    if (std::optional<size_t> idx = FactIndexForID(r.nbr[i], kind)) out.push_back(facts_[*idx]);
  }
  return out;
}

std::vector<Edge> Graph::ArchitecturalReverseEdges(std::string_view name) const {
  std::vector<Edge> out;
  uint32_t id = Lookup(name);
  if (id == kNoNode) return out;
  Range r = AdjOf(id, true);
  for (size_t i = 0; i < r.n; ++i) {
    if (IsArchitecturalEdge(r.nbr[i], r.rel[i])) out.push_back(Edge{RelName(r.rel[i]), names_[r.nbr[i]]});
  }
  return out;
}

int Graph::ArchitecturalFanIn(std::string_view name) const {
  uint32_t id = Lookup(name);
  if (id == kNoNode) return 0;
  Range r = AdjOf(id, true);
  int n = 0;
  // Each passing edge adds one, so a source that both calls and injects the target counts twice.
  for (size_t i = 0; i < r.n; ++i) n += IsArchitecturalEdge(r.nbr[i], r.rel[i]);
  return n;
}

std::vector<Edge> Graph::ArchitecturalForwardEdges(std::string_view name) const {
  std::vector<Edge> out;
  uint32_t id = Lookup(name);
  if (id == kNoNode) return out;
  Range r = AdjOf(id, false);
  for (size_t i = 0; i < r.n; ++i) {
    const Str& kind = RelName(r.rel[i]);
    if (IsArchitecturalForwardEdge(kind)) out.push_back(Edge{kind, names_[r.nbr[i]]});
  }
  return out;
}

int Graph::ArchitecturalFanOut(std::string_view name) const {
  uint32_t id = Lookup(name);
  if (id == kNoNode) return 0;
  Range r = AdjOf(id, false);
  int n = 0;
  for (size_t i = 0; i < r.n; ++i) n += IsArchitecturalForwardEdge(RelName(r.rel[i]));
  return n;
}

}  // namespace tarvo::facts
