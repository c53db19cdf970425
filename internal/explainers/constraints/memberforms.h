// The member rule forms judge one component's members one by one, without
// walking edges to other components: forbid_fact (no members at all), cap (a
// bound on the member count), require (a selected member carries a prop
// value) and require_defines (a plain class member defines a method). The
// helpers below are shared with the require_edge form and the rule
// statements.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/explainers/constraints/records.h"

namespace tarvo::explainers::constraints {

// The evidence with the "count: " and "growth: " items appended when the rule
// allows growth over its baseline. The change gate reads these two facts
// back, so their texts are fixed.
std::vector<facts::Evidence> capEvidence(std::vector<facts::Evidence> evidence, int64_t count, const rule& r);

// The edge antecedent: with no patterns every fact passes with an empty
// target; otherwise the first relation of the kind whose whole target matches
// a pattern (relations, then patterns, in order) passes with that target.
std::pair<std::string, bool> factEdgeTo(std::string_view kind, const std::vector<std::string>& patterns,
                                        const Fact& fact);

// The antecedent phrase of a require rule: empty, or a blank followed by the
// prop clause and the edge clause joined with " and ".
std::string requireScope(const rule& r);

// The advisory of a require or require_edge rule whose edge antecedent
// selected none of the component's members, so its silence is not read as
// compliance.
Insight requireEdgeAntecedentSkipInsight(size_t member_count, const rule& r);

// The methods a require_defines rule accepts: any_of when given, else the one
// method.
std::vector<std::string> wantedMethods(const rule& r);
// "any of " and the any_of names joined with ", ", else the method.
std::string wantedSentence(const rule& r);

}  // namespace tarvo::explainers::constraints
