// How controller classes, handler texts and member names meet.
#include <string>

#include "internal/endpoint/endpoint.h"
#include "internal/facts/lower.h"

namespace tarvo::endpoint {

std::string ControllerKey(std::string_view name) {
  std::string lowered = facts::ToLower(name);
  std::string key;
  key.reserve(lowered.size());
  for (size_t i = 0; i < lowered.size(); ++i) {
    if (lowered.compare(i, 2, "::") == 0) {
      key += '/';
      ++i;
    } else {
      key += lowered[i];
    }
  }
  constexpr std::string_view kSuffix = "controller";
  if (key.size() >= 10 && key.ends_with(kSuffix)) key.resize(key.size() - kSuffix.size());
  if (key.ends_with('_')) key.pop_back();
  std::erase(key, '_');
  return key;
}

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
