// What the runner of provider programs and the providers built into tarvo
// share: the result of one provider's task, the check every provider fact
// passes, the stamp and the order of provider facts, the digest of the
// provider cache keys, and the gate a built-in provider's output goes
// through before it joins the run.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/facts/fact.h"
#include "internal/facts/snapshot.h"
#include "internal/providerspec/spec.h"

namespace tarvo::providers {

// What one provider's task hands back: the facts it contributes (none when
// the record is skipped) and its record.
struct outcome {
  std::vector<facts::Fact> accepted;
  facts::ProviderRecord record;
};

// Marks the record skipped with the reason.
void skip(facts::ProviderRecord& record, std::string reason);

// The first rule of the provider vocabulary the fact breaks, or success:
// its kind, name, repository, relations and resolution level, and the two
// props only the runner may set.
base::Status validateFact(const facts::Fact& fact);

// The sort key of a provider fact: kind, NUL, name, NUL, file, NUL, the
// line as "%09d".
std::string factOrder(const facts::Fact& fact);
// Sorts stably, bytewise by factOrder, without building the keys.
void sortByFactOrder(std::vector<facts::Fact>& facts);

// The lowercase hex SHA-256 of the parts, each followed by one NUL byte.
std::string digestOf(std::span<const std::string_view> parts);
std::string digestOf(std::span<const std::string> parts);

// Sets the props "provider" and "provider_version" on every fact.
void stampFacts(std::vector<facts::Fact>& facts, std::string_view provider, std::string_view version);

// The gate of a built-in provider's output, after its run function returned
// without a skip: sets the record's version; skips the record (and empties
// facts) on a version other than the spec's expected one or on the first
// fact that fails validateFact; otherwise sets its census, stamps and
// orders the facts. True when the facts passed.
bool gateBuiltInOutput(const providerspec::Spec& spec, std::string_view version,
                       const facts::ProviderCensus& census, std::vector<facts::Fact>& facts,
                       facts::ProviderRecord& record);

}  // namespace tarvo::providers
