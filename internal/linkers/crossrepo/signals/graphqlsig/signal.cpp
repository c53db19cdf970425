/*
 * Matches GraphQL client operations to server operations purely by operation name, in two
 * independent ways. Contribute first learns which repository owns a name, then walks the client
 * operations and turns them into coverage counts and edges. ServerOperationVerdicts looks from the
 * other side and sorts server operations by whether some client sends them. Both read route facts
 * through the same IsOperation filter, so facts without a repository label count in neither.
 */
#include "internal/linkers/crossrepo/signals/graphqlsig/signal.h"

#include <map>
#include <unordered_map>
#include <vector>

#include "internal/base/str.h"

namespace tarvo::signals::graphqlsig {
namespace {

bool IsOperation(const facts::Fact& f, std::string_view role) {
  return f.kind == "route" && !f.repo.empty() && f.PropString("type") == "graphql" &&
         f.PropString("role") == role;
}

// The transparent tag, together with std::equal_to<>, lets owners.find take a string_view without
// building a std::string per client fact.
struct Hash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

std::string VerdictKey(std::string_view repo, std::string_view operation) { return base::pair_key(repo, operation); }

void Signal::Contribute(plugin::SignalInput& input, plugin::EvidenceSink& sink) {
  struct Owner {
    std::string repo;  // the first repository that serves the name
    bool ambiguous = false;
  };
  std::unordered_map<std::string, Owner, Hash, std::equal_to<>> owners;
  for (const facts::Fact& f : input.Facts()) {
    if (!IsOperation(f, "server")) continue;
    auto [it, fresh] = owners.try_emplace(f.name.str(), Owner{f.repo.str(), false});
    // Serving a name twice within one repository is harmless; a second repository marks the name
    // ambiguous for good, whatever the order of the facts.
    if (!fresh && it->second.repo != f.repo.view()) it->second.ambiguous = true;
  }
  for (const facts::Fact& f : input.Facts()) {
    if (!IsOperation(f, "client")) continue;
    plugin::Coverage& cov = sink.Coverage(f.repo.view(), kCoverageEdgeType);
    ++cov.detected;
    auto it = owners.find(f.name.view());
    if (it == owners.end() || it->second.ambiguous) continue;
    ++cov.resolved;
    if (it->second.repo == f.repo.view()) continue;
    plugin::EdgeEvidence& edge = sink.Edge(f.repo.view(), it->second.repo);
    edge.Via("graphql");
    edge.Sample(kEndpointsBucket, f.name.view());
  }
}

std::optional<OperationVerdicts> ServerOperationVerdicts(std::span<const facts::Fact> facts) {
  std::map<std::string, std::vector<std::string_view>, std::less<>> served;  // by repository
  std::unordered_set<std::string_view> sent;
  for (const facts::Fact& f : facts) {
    if (IsOperation(f, "server")) served[f.repo.str()].push_back(f.name.view());
    if (IsOperation(f, "client")) sent.insert(f.name.view());
  }
  if (served.empty() || sent.empty()) return std::nullopt;
  OperationVerdicts out;
  for (const auto& [repo, names] : served) {
    bool used = false;
    for (std::string_view n : names) used = used || sent.contains(n);
    if (!used) continue;
    for (std::string_view n : names) {
      std::string key = VerdictKey(repo, n);
      // The key is copied here before the next statement moves it away, so the two inserts cannot
      // be swapped.
      if (!sent.contains(n)) out.unmatched.insert(key);
      out.eligible.insert(std::move(key));
    }
  }
  return out;
}

}  // namespace tarvo::signals::graphqlsig
