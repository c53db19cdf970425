// The guide rule form, which steers a component's authors instead of
// enforcing a law, and the one-sentence law of every rule that contracts,
// the constraints-for-a-file tool and component explanations show.
#pragma once

#include <string>

#include "internal/explainers/constraints/records.h"

namespace tarvo::explainers::constraints {

// The law of the rule in one sentence, or "" for a form that states none
// (forbid_cycles, independent, forbid_name, guide, the graph laws, a
// protocol of fewer than two steps).
std::string statement(const rule& r);

}  // namespace tarvo::explainers::constraints
