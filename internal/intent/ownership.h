// Ownership: whether a where-selected component's facts own their methods.
// A rule's override for a component wins over the component's own `owns`.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/intent/declaration.h"

namespace tarvo::intent {

// "component=owns" fields sorted and joined by one blank; "" for none.
std::string EncodeOwnership(const std::vector<ComponentOwnership>& overrides);
// The valid fields of an encoding; nullopt when there is none.
std::optional<std::map<std::string, std::string>> DecodeOwnership(std::string_view encoded);

// The rule's override when non-empty, else the component's own, else "nothing".
std::string OwnershipPrecedence(std::string_view rule_override, std::string_view component_owns);

std::vector<std::string> ownershipProblems(std::string_view label, const NameSet& declared, std::string_view noun,
                                           const ConstraintRule& rule);
std::vector<std::string> componentOwnershipProblems(std::string_view label, const ConstraintComponent& component);

}  // namespace tarvo::intent
