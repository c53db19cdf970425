// Agreement between providers: calls that two or more providers read at the
// same file and line, with the same receiver and method, are kept once (by
// the first of them in name order) and marked agreed; calls on which they
// name different receivers are counted as differences, with a cause and a
// few examples; the rest are one-sided.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/facts/fact.h"
#include "internal/facts/snapshot.h"

namespace tarvo::providers {

// A call target split at its last "#" or ".".
struct callee {
  std::string_view receiver;
  std::string_view sep;
  std::string_view method;
};

// Splits at the last "#" or "."; none when there is no separator or it is
// the first or the last character.
std::optional<callee> splitCallee(std::string_view target);

// The receiver with every marker pair (the first "<" and the first ">"
// after it, again and again) deleted, the text between them kept, then one
// leading "::" dropped.
std::string normaliseReceiver(std::string_view receiver);

// Whether the receivers are all the same text once every "<" and ">" is
// deleted.
bool sameButForMarkers(const std::set<std::string>& receivers);

// The lists of the providers (by index, as names) with the relations
// another provider confirmed left only with the first of them; fills the
// records' agreed, differing, one-sided and differences. Fewer than two
// lists come back unchanged.
std::vector<std::vector<facts::Fact>> pairAcrossProviders(const std::vector<std::string>& names,
                                                          std::vector<std::vector<facts::Fact>> lists,
                                                          std::vector<facts::ProviderRecord>& records);

}  // namespace tarvo::providers
