#include "internal/explainers/queryloops/queryloops.h"

namespace tarvo::explainers::queryloops {

std::vector<Finding> All(const facts::Store&) { return {}; }

std::set<std::string, std::less<>> ClaimedSymbols(const facts::Store&) { return {}; }

}  // namespace tarvo::explainers::queryloops
