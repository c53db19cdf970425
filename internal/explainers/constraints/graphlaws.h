// The graph laws: forms whose verdicts rest on facts beyond the edges
// between two components — storage ownership (storage_stays_home), runtime
// measurements (cap_runtime), cross-repository matches (require_consumer,
// unique_across) and knowledge pages (require_governed). The verdict
// functions themselves are declared with every other form in forms.h.
#pragma once

#include <string_view>
#include <utility>

#include "internal/explainers/constraints/forms.h"
#include "internal/explainers/constraints/graphlaw_support.h"

namespace tarvo::explainers::constraints {

// The one insight a graph law makes instead of verdicts when the snapshot
// lacks what it reads: titled "Constraint rule R cannot be evaluated:
// PROBLEM", so nothing reads it as a breach; confidence 1.0 whatever the
// mode; the rule's declaration as evidence with the cause token.
Insight unevaluableRule(std::string_view cause, std::string_view problem, std::string_view description,
                        std::string_view action, const rule& r);

// The anchor keys of every compiled anchor, and whether any page fact
// exists.
std::pair<anchorKeySet, bool> anchoredFiles(const factIndex& facts);

}  // namespace tarvo::explainers::constraints
