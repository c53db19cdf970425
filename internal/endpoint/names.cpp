// How controller classes, handler texts and member names meet.
#include <string>

#include "internal/endpoint/endpoint.h"

namespace tarvo::endpoint {

std::string_view ownerOf(std::string_view name) {
  if (const size_t hash = name.find('#'); hash != std::string_view::npos) return name.substr(0, hash);
  const size_t colons = name.rfind("::");
  if (colons != std::string_view::npos && colons > 0) return name.substr(0, colons);
  return {};
}

std::vector<std::string> singularCandidates(std::string_view word) {
  std::vector<std::string> out{std::string(word)};
  if (word.size() >= 3 && word.ends_with("ies")) {
    out.push_back(std::string(word.substr(0, word.size() - 3)) + "y");
  } else if (word.size() >= 4 && (word.ends_with("sses") || word.ends_with("shes") || word.ends_with("ches"))) {
    out.emplace_back(word.substr(0, word.size() - 2));
  } else if (word.ends_with('s') && !word.ends_with("ss")) {
    out.emplace_back(word.substr(0, word.size() - 1));
  }
  return out;
}

}  // namespace tarvo::endpoint
