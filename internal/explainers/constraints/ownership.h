// Ownership resolution: whether an edge's source and target stand in a
// component, and on which basis (exact member, owned method, by file).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/base/huge_pages.h"
#include "internal/explainers/constraints/grounding.h"
#include "internal/explainers/constraints/records.h"

namespace tarvo::facts {
class Graph;
}

namespace tarvo::explainers::constraints {

// The methods of owners, over a graph of the store's facts built on first
// use.
class methodIndex {
 public:
  explicit methodIndex(const factIndex& facts);
  ~methodIndex();
  methodIndex(const methodIndex&) = delete;
  methodIndex& operator=(const methodIndex&) = delete;

  // The facts named by the owner's has_method edges, by name then file.
  const FactRefs& methodsOfOwner(std::string_view owner);

 private:
  const factIndex* facts_;
  std::shared_ptr<const facts::Graph> graph_;
  std::unordered_map<std::string, FactRefs, base::StrHash, base::StrEq> by_owner_;
};

struct ownedFacts {
  FactRefs facts;                                          // by name then file
  std::unordered_map<std::string, std::string, base::StrHash, base::StrEq> ownerOf;  // method -> member
};

// The relations of a list of edge facts flattened, fact by fact in list
// order, with targets and kinds numbered by first appearance: a form that
// walks every edge for one rule reads one array and keeps its per-target
// answers in a dense vector instead of chasing facts and hashing names.
struct flatEdge {
  const Fact* fact;
  uint32_t target;  // index into flatEdges::targets
  uint32_t kind;    // index into flatEdges::kinds
};
struct flatEdges {
  static constexpr uint32_t kNoNumber = UINT32_MAX;

  // The large arrays sit on huge pages: they are read at random.
  base::HugeVector<flatEdge> edges;
  // Targets are numbered by buffer, so a text held in several buffers has
  // several numbers; kinds are numbered by text, one number each.
  base::HugeVector<std::string_view> targets;
  std::vector<std::string_view> kinds;
  // Each target number's next number of the same text, kNoNumber at the
  // end of the chain, and the chain's first number (the text's own number
  // for tables keyed by text).
  base::HugeVector<uint32_t> next_same;
  base::HugeVector<uint32_t> first_of;

  // Calls fn with every number of the target text, ascending (none when no
  // edge targets it): a form marks its members' numbers instead of asking
  // about every target.
  template <class Fn>
  void eachNumberOf(std::string_view text, Fn&& fn) const {
    for (uint32_t n = firstNumberOf(text); n != kNoNumber; n = next_same[n]) fn(n);
  }
  uint32_t firstNumberOf(std::string_view text) const;
  // Fills the text look-up once the targets are numbered.
  void indexTargets();

 private:
  // Open addressing over the target texts: the first number plus one, 0
  // for an empty slot.
  base::HugeVector<uint32_t> text_slots_;
};

flatEdges flattenEdges(const FactRefs& edge_facts);

// The flat table of one edge-fact list, made on first use: a resolver keeps
// its own, or shares one that outlives it (the repositories of one
// evaluation, the evaluations of one store).
struct flatEdgesSlot {
  const FactRefs* of = nullptr;
  std::shared_ptr<const flatEdges> table;

  const flatEdges& ofList(const FactRefs& edge_facts);
};

class resolver {
 public:
  // Keeps references: every argument must outlive the resolver.
  resolver(const ByComponent<component>& components, const ByComponent<NameSet>& member_names,
           const ByComponent<FactRefs>& member_facts, const ByComponent<FactRefs>& source_facts,
           const grounding& ground, methodIndex& methods);
  // A resolver may point at its own flat table: never copied.
  resolver(const resolver&) = delete;
  resolver& operator=(const resolver&) = delete;

  const ByComponent<component>& components() const { return *components_; }
  const grounding& ground() const { return *grounding_; }
  // Empty for an undeclared component.
  const NameSet& memberNames(std::string_view component_name) const;
  const FactRefs& memberFacts(std::string_view component_name) const;
  const FactRefs& sourceFacts(std::string_view component_name) const;

  bool ownsMethods(const rule& r, std::string_view component_name) const;
  const ownedFacts& ownedMethodsOf(std::string_view component_name);
  FactRefs sources(const rule& r, std::string_view component_name);
  std::pair<basis, bool> source(const rule& r, const Fact& fact, std::string_view component_name);
  bool sourceIn(const rule& r, const Fact& fact, const std::vector<std::string>& component_names);
  std::optional<std::string> memberOfSource(const rule& r, const Fact& fact, std::string_view component_name);
  std::pair<basis, bool> target(const rule& r, const Fact& fact, std::string_view component_name,
                                std::string_view kind, std::string_view target_name);
  bool memberAtCarriedFile(std::string_view component_name, std::string_view member, const Fact& fact);
  // Whether the edge rides a file's reference fact while a member fact of
  // the same file makes it too: the member's edge is the one judged, so
  // one reference gives one verdict.
  bool restatedByMember(std::string_view component_name, const Fact& source, const facts::Relation& rel);
  std::optional<std::string> memberBehind(const rule& r, std::string_view component_name, std::string_view name);
  // flattenEdges of the list, made on first use and kept for the resolver's
  // life, or for the shared slot's (the list must not change meanwhile).
  const flatEdges& flatEdgesOf(const FactRefs& edge_facts) { return flat_->ofList(edge_facts); }
  void shareFlatEdges(flatEdgesSlot& slot) { flat_ = &slot; }

 private:
  const ByComponent<component>* components_;
  const ByComponent<NameSet>* member_names_;
  const ByComponent<FactRefs>* member_facts_;
  const ByComponent<FactRefs>* source_facts_;
  const grounding* grounding_;
  methodIndex* methods_;
  ByComponent<ownedFacts> owned_;
  ByComponent<std::unordered_map<std::string, fileSet, base::StrHash, base::StrEq>> carried_;
  ByComponent<std::unordered_map<std::string_view, FactRefs>> members_by_file_;
  flatEdgesSlot own_flat_;
  flatEdgesSlot* flat_ = &own_flat_;
};

}  // namespace tarvo::explainers::constraints
