// The declaration side of the graph laws (storage_stays_home, cap_runtime,
// require_consumer, unique_across, require_governed), the component keys
// `handles` and `governed_by`, and the `since` and `growth` rule keys.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/value.h"
#include "internal/intent/declaration.h"
#include "internal/intent/ruleforms.h"

namespace tarvo::intent {

std::vector<std::string> graphComponentProblems(std::string_view label, const ConstraintComponent& component);
std::vector<std::string> graphRuleProblems(std::string_view label, const ConstraintRule& rule);

// Adds the component's `handles` and `governed_by` props.
void graphComponentProps(base::ValueMap& props, const ConstraintComponent& component);
// Adds the props of the rule's graph-law form, then `since` and `growth`.
void graphFormProps(base::ValueMap& props, const ConstraintRule& rule);

// The page part and the qualifier of a `governed_by` value.
std::pair<std::string, std::string> SplitGovernedBy(std::string_view value);
bool validPageGlob(std::string_view glob);
// The set sorted and joined by ", ".
std::string joinSortedKeys(const WordSet& set);
// A calendar date written YYYY-MM-DD whose day exists.
bool validCalendarDate(std::string_view text);

}  // namespace tarvo::intent
