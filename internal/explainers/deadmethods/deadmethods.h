// What the dead-methods explainer reports as its own: the symbols it names
// as dead methods, so that other analyses leave them to it. The explainer
// itself arrives with the Ruby analyses; until then it claims nothing.
#pragma once

#include <functional>
#include <set>
#include <string>

namespace tarvo::facts {
class Store;
}

namespace tarvo::explainers::deadmethods {

// The names of the symbols the explainer reports (its reportable
// candidates, capped per repository).
std::set<std::string, std::less<>> ClaimedSymbols(const facts::Store& store);

}  // namespace tarvo::explainers::deadmethods
