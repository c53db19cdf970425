// Validation of a declaration's components and rules as a whole, the pattern
// grammars they use (shared with the evaluation's matching), and the JSON
// form of a rule's exemptions inside its intent fact.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/intent/declaration.h"

namespace tarvo::intent {

// Every component's problems in order, then every rule's; never fails.
std::vector<std::string> constraintProblems(const std::vector<ConstraintComponent>& components,
                                            const std::vector<ConstraintRule>& rules);

bool isLowercaseToken(std::string_view s);
// An exact name, "prefix*" or "*suffix".
bool ValidNamePattern(std::string_view pattern);
bool MatchBoundedName(std::string_view name, std::string_view pattern);
// An exact path, "prefix/**" or "**/" and a basename glob.
bool validConstraintMatch(std::string_view pattern);
bool ValidBasenameGlob(std::string_view glob);
bool validConstantPath(std::string_view path);
// The text two components of one name must share.
std::string selectorOf(const ConstraintComponent& component);

// Compact JSON list sorted by witness; "" for none.
std::string EncodeExemptions(const std::vector<ConstraintExemption>& exemptions);
// Empty for "", null or anything that is not a JSON list.
std::vector<ConstraintExemption> DecodeExemptions(std::string_view text);

}  // namespace tarvo::intent
