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

}  // namespace tarvo::explainers::constraints
