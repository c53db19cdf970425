// The steps of the endpoint chain, shared by its source files.
#pragma once

#include <string>
#include <vector>

#include "internal/endpoint/endpoint.h"

namespace tarvo::endpoint {

// routeFacts: every route fact of the store (the Ember routes among them
// name the screens); callerFacts: what the caller finder returned.
std::vector<Caller> callersFrom(const std::vector<facts::Fact>& routeFacts,
                                const std::vector<facts::Fact>& callerFacts);

// The summary sentence(s) of a finished impact.
std::string summarize(bool capped, const Impact& impact);

}  // namespace tarvo::endpoint
