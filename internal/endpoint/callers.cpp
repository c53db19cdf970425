// The client call sites of the matched routes, with their frontend screens.
#include <algorithm>
#include <unordered_set>

#include "internal/endpoint/chain.h"

namespace tarvo::endpoint {

std::string screenFor(std::string_view file, const std::unordered_map<std::string, std::string>& emberRoutes) {
  std::string path(file);
  // Backslashes turn into slashes first, so that a Windows path meets both the "/routes/" search
  // and the slash-form keys of emberRoutes.
  std::replace(path.begin(), path.end(), '\\', '/');
  constexpr std::string_view kRoutes = "/routes/";
  // The first "/routes/" counts, and it needs a slash before it: a path that starts with "routes/"
  // has no screen.
  const size_t at = path.find(kRoutes);
  if (at == std::string::npos) return {};
  std::string rest = path.substr(at + kRoutes.size());
  // Only the last extension goes: users/index.test.ts is looked up as users/index.test.
  if (const size_t dot = rest.rfind('.'); dot != std::string::npos) rest.resize(dot);
  const auto it = emberRoutes.find(rest);
  return it == emberRoutes.end() ? std::string() : it->second;
}

std::vector<Caller> callersFrom(const std::vector<facts::Fact>& routeFacts, const std::vector<facts::Fact>& callerFacts) {
  std::unordered_map<std::string, std::string> ember;
  for (const facts::Fact& f : routeFacts) {
    if (f.PropString("framework") != "ember") continue;
    std::string name = f.PropString("ember_route_name").str();
    if (name.empty()) continue;
    // candidates.index becomes candidates/index, the form screenFor looks up. When two Ember
    // routes share a name, the later one stays.
    std::replace(name.begin(), name.end(), '.', '/');
    ember[name] = f.name.str();
  }
  std::vector<Caller> out;
  std::unordered_set<std::string_view> seen;
  for (const facts::Fact& f : callerFacts) {
    if (f.PropString("role") != "client" || f.PropBool("test_double")) continue;
    // A file is listed once, however many client calls it holds.
    if (!seen.insert(f.file.view()).second) continue;
    out.push_back({f.file.str(), screenFor(f.file, ember)});
  }
  std::stable_sort(out.begin(), out.end(), [](const Caller& a, const Caller& b) { return a.file < b.file; });
  return out;
}

}  // namespace tarvo::endpoint
