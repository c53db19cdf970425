// The independence law: no member of a component (typically its mixins) may
// reach a class that includes it, as the resolved ancestry tells who
// includes whom.
#pragma once

#include <string_view>

#include "internal/explainers/constraints/forms.h"

namespace tarvo::explainers::constraints {

// The text before the first "#" or "." of a name, when that character is
// not the name's first; otherwise the whole name.
std::string_view ownerPart(std::string_view name);

}  // namespace tarvo::explainers::constraints
