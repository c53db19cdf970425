// The policy half of the dead-code finder: which symbols may be reported
// at all, which pass the caller's filter, how far their usage is tracked,
// and whether nothing references them in or out.
#pragma once

#include <string_view>
#include <vector>

#include "internal/orphans/collect.h"
#include "internal/orphans/orphans.h"

namespace tarvo::orphans {

// Symbols that frameworks reach by convention, test code, generated code
// and the like; the first rule that applies excludes.
bool isExcluded(const symInput& in, const args& filter);
bool passesFilters(const symInput& in, const args& filter);
bool isCandidate(const symInput& in, const args& filter);

// "high", "medium" or "low".
std::string_view confidenceFor(const symInput& in);

// Whether the member name (after the last "." or "#") starts with
// something other than a letter or "_": +, <=>, [], 2x.
bool isOperatorName(std::string_view name);

// The orphans among the inputs, in input order; sources are those the index
// was given.
std::vector<Orphan> classify(std::span<const symInput> inputs, const refIndex& index, const refSources& sources,
                             const args& filter);

// isCandidate of each input, in input order.
std::vector<bool> candidates(std::span<const symInput> inputs, const args& filter);

// The same for the inputs of c, read through their remembered index
// entries; candidate is what
// candidates gives for them under the same filter.
std::vector<Orphan> classify(const collected& c, const std::vector<bool>& candidate, const args& filter);

// The counts of the orphans classify gives for the inputs of c and of the
// candidates among them, in one pass and without the list.
Summary countOrphans(const collected& c, const args& filter);

// Stable, by Package then Name (bytes).
void sortOrphans(std::vector<Orphan>& orphans);

}  // namespace tarvo::orphans
