// How a finding is recognised across two snapshots: its key (the explainer
// and its title with the numbers masked, or for cycles the sorted entities
// of its evidence), the order findings are listed in, and a short stable
// identity the change gate attaches to every finding it grades.
#pragma once

#include <string>
#include <string_view>

#include "internal/facts/fact.h"

namespace tarvo::diff {

// Every run of digits, with an optional point and digits, becomes "#".
std::string normalizeTitle(std::string_view title);
// The item's fact, else symbol, else file; empty when all three are.
std::string_view firstNonEmpty(const facts::Evidence& e);
// The items' entities sorted bytewise (repeats kept), joined by 0x1F.
std::string sortedEvidenceEntities(const facts::Insight& in);
// source NUL (cycles: the evidence entities; else the masked title).
std::string findingKey(const facts::Insight& in);
// The evidence entities NUL the title.
std::string intraInsightOrder(const facts::Insight& in);
// findingKey NUL evidence entities NUL title.
std::string findingSortKey(const facts::Insight& in);
// 16 lowercase hex digits: the first 8 bytes of the SHA-256 of the key.
std::string FindingIdentity(const facts::Insight& in);

}  // namespace tarvo::diff
