// What the constraints subcommands share: the count-and-noun wording of
// their reports, and the text layouts of the explanations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/explainers/constraints/explainfile.h"
#include "internal/facts/fact.h"
#include "internal/facts/store.h"

namespace tarvo::command {

// "<count> <noun>", with an "s" added to the noun unless the count is 1
// ("0 rules", "1 rule", "2 rules").
std::string pluralS(int64_t count, std::string_view noun);

// The resolution store of lint: the snapshot's facts without its own
// component and rule facts (page-declared intent stays), then the declared
// intent facts, those without a repository given label.
std::unique_ptr<facts::Store> lintStore(const facts::FactList& snapshot, const std::vector<facts::Fact>& declared,
                                        std::string_view label);

// The text layouts of constraints explain.
std::string RenderFileExplanation(const explainers::constraints::FileExplanation& x);
std::string RenderPartExplanation(const explainers::constraints::PartExplanation& x);

}  // namespace tarvo::command
