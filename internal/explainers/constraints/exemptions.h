// Exemptions: declared decisions that one violation, named by its witness,
// is accepted. Exempted verdicts are replaced by exemption insights, and
// exemptions that name no verdict are reported dead.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/explainers/constraints/records.h"

namespace tarvo::explainers::constraints {

// skipped_sources: the sources of the edges the rule's ground-skip advisory
// passed over; an exemption whose witness could name one of them is not
// reported dead.
std::vector<Insight> exemptVerdicts(std::vector<Insight> insights, const rule& r,
                                    const std::set<std::string>& skipped_sources = {});
Insight exemptedInsight(std::string_view witness, std::string_view owner, std::string_view because,
                        std::string_view since, const rule& r, const Insight& verdict);
Insight deadExemptionInsight(std::string_view witness, std::string_view owner, std::string_view because,
                             std::string_view since, const rule& r);

}  // namespace tarvo::explainers::constraints
