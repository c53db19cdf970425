// The rule-form groups of a rule's intent fact. Each adds to props the keys
// of the first form of its group that the rule carries (the form key with its
// declared value, then the form's further keys) and nothing when the rule
// carries none of them. The graph-law group is graphFormProps (graphlaws.h).
#pragma once

#include "internal/base/value.h"
#include "internal/intent/declaration.h"

namespace tarvo::intent {

// forbid, forbid_reach, allow, protect, private, require_edge, protocol.
void edgeFormProps(base::ValueMap& props, const ConstraintRule& rule);
// forbid_fact, cap, require_defines, forbid_cycles, independent, require.
void memberFormProps(base::ValueMap& props, const ConstraintRule& rule);
// require_name, forbid_name, guide.
void namingAndGuidanceProps(base::ValueMap& props, const ConstraintRule& rule);

}  // namespace tarvo::intent
