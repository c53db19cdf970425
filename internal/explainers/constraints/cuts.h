// Cut suggestions: the first action of a decided verdict, one concrete
// change found in the graph that would remove the breach. Every builder
// falls back on one fixed sentence when the graph offers nothing better;
// all are pure reads of the resolver.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/explainers/constraints/ownership.h"
#include "internal/explainers/constraints/records.h"

namespace tarvo::explainers::constraints {

// A component-level edge of a cycle, weighed by the symbol edges behind it.
struct weightedEdge {
  std::string from;
  std::string to;
  int64_t weight = 0;
  friend bool operator==(const weightedEdge&, const weightedEdge&) = default;
};

// "No cut the graph can see: ..." — the sentence every builder falls back on.
std::string_view noVisibleCut();

// For an edge to `edge_target` from `offender` reaching `far_component`,
// a component the edge must not reach: a public member of the same short
// name, the far component's public surface, or a move of the offender to
// where the rest of its edges go.
std::string cutForEdge(const resolver& res, std::string_view far_component, std::string_view edge_target,
                       const Fact& offender);

// The declared component other than `far_component` that the fact's
// relation targets land in most often, ties to the first in byte order; ""
// when no target is a member of such a component.
std::string mostReachedComponent(const resolver& res, std::string_view far_component, const Fact& fact);

// The lightest edge of the circle, ties to the smaller from-then-to text.
std::string cutForCycle(const std::vector<weightedEdge>& edges);

// For a reach into `table`, the storage fact named `reached_name`, from
// outside its owner: a public member of the owner already using it, the
// owner's public surface, or an operation asked of the owner. The owner is
// the first component in byte order, other than the rule's own, holding
// the reached name.
std::string cutForStorage(const resolver& res, std::string_view reached_name, std::string_view table,
                          const rule& r);

}  // namespace tarvo::explainers::constraints
