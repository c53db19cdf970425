// The edge rule forms: forbid, allow (with only), protect (with owners) and
// private (with except). Each judges single measured edges, a relation
// carried by a fact, and titles a breach "source -> target via kind".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/explainers/constraints/forms.h"

namespace tarvo::explainers::constraints {

// Whether any bounded name pattern accepts the edge target, or, for a
// pattern without "." and "#", the target's part after its last "." or "#":
// exec matches exec and os.exec, os.exec matches only os.exec.
bool matchesAnyBoundedName(std::string_view target, const std::vector<std::string>& patterns);

// The evidence of a verdict on an edge carried by `source`: its file, name
// and line (for a dependency fact, the line of the import), so that the
// offending edge can be placed; `fact` names the far end.
facts::Evidence edgeSourceEvidence(const Fact& source, std::string_view fact, std::string_view detail);

}  // namespace tarvo::explainers::constraints
