#include "internal/explainers/deadmethods/deadmethods.h"

namespace tarvo::explainers::deadmethods {

std::set<std::string, std::less<>> ClaimedSymbols(const facts::Store&) { return {}; }

}  // namespace tarvo::explainers::deadmethods
