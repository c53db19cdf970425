// The check of one rule against the rule-form vocabulary: one form, declared
// names, each form's own keys, no key of another form, mode and because.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/intent/declaration.h"
#include "internal/intent/ownership.h"

namespace tarvo::intent {

// Problems in a fixed order, each beginning "<label> (<id>): ". declared:
// the names a rule may refer to; noun: what they are ("component", "role").
std::vector<std::string> ruleFormProblems(std::string_view label, const NameSet& declared, std::string_view noun,
                                          const ConstraintRule& rule);

}  // namespace tarvo::intent
