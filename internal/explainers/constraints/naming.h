// The naming rule forms (require_name, forbid_name) and the name parts they
// and the cut suggestions read: a member name is qualified with "." or "#"
// between owner and member (a method Foo#bar, a symbol pkg.Foo).
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/explainers/constraints/forms.h"
#include "internal/explainers/constraints/records.h"

namespace tarvo::explainers::constraints {

// The part after the last "." or "#"; the whole name when neither occurs or
// the separator ends the name. A view into the argument.
std::string_view memberShortName(std::string_view name);

// (owner part up to and including the last "#" or ".", short part after
// it); an empty owner and the whole name without a separator. Views into
// the argument.
std::pair<std::string_view, std::string_view> splitOwner(std::string_view name);

// The non-empty text the pattern's first * stands for in the short name;
// nullopt when the pattern holds no *, the name does not fit around it, or
// the text would be empty. A view into the short name.
std::optional<std::string_view> capturedBase(std::string_view short_name, std::string_view pattern);

// require_name with `requires`: every member matching the pattern needs the
// partner member the convention derives from it.
std::vector<Insight> verdictRequireNamePairs(const rule& r, const ByComponent<FactRefs>& member_facts,
                                             const ByComponent<NameSet>& members);

}  // namespace tarvo::explainers::constraints
