// The helpers of the contract and runtime linking passes (providers.h):
// what identity a declared method has, and how sets of names are written.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "internal/facts/fact.h"

namespace tarvo::providers {

// "User#save", or "User.save" for a singleton (the prop "singleton" the
// boolean true), from the fact's "receiver" and "method" props; empty when
// either is missing or empty.
std::string contractIdentity(const facts::Fact& fact);
// The members in ascending byte order, joined by sep.
std::string joinSortedSet(const std::set<std::string>& set, std::string_view sep);
// The words of existing (split at white space) and the set's members,
// without repeats, in ascending byte order, joined by single blanks.
std::string mergeViaSet(std::string_view existing, const std::set<std::string>& set);

}  // namespace tarvo::providers
