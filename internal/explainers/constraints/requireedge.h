// The require_edge rule form: every member of a component makes or receives
// at least one measured edge of a kind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/explainers/constraints/forms.h"
#include "internal/explainers/constraints/protocol.h"

namespace tarvo::explainers::constraints {

// " that makes a <when_via> edge to <t1> or <t2>", or "" without an
// antecedent.
std::string requireEdgeScope(const rule& r);
// What the member lacks, as the violation title names it.
std::string requireEdgeWitness(std::string_view member, const rule& r);
// The demand clause of the violation description.
std::string requireEdgeDemand(const rule& r);

// The one advisory listing the members whose edge visibility the snapshot
// cannot measure; blind_classes (empty outbound) names the searched file
// kinds that never source the rule's kind.
Insight requireEdgeSkipInsight(const NameSet& skipped, const std::vector<std::string>& blind_classes,
                               const memberFactIndex& member_index, const rule& r);

}  // namespace tarvo::explainers::constraints
