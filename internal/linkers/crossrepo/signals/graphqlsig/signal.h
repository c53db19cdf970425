// The GraphQL signal: links each client operation to the one repository
// that serves an operation of that name, and counts client operations as
// coverage. The verdicts over server operations serve the unmatched-routes
// binder.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <unordered_set>

#include "internal/facts/fact.h"
#include "pkg/plugin/signals.h"

namespace tarvo::signals::graphqlsig {

inline const plugin::Bucket kEndpointsBucket{"endpoints", "endpoint_count", "endpoints", ""};
inline constexpr std::string_view kCoverageEdgeType = "graphql_client";

class Signal : public plugin::CrossRepoSignal {
 public:
  void Contribute(plugin::SignalInput& input, plugin::EvidenceSink& sink) override;
  std::string Name() override { return "graphql"; }
  plugin::SignalPhase Phase() override { return plugin::kPhaseDirectional; }
};

// Keys are the repository label, a zero byte and the operation name.
struct OperationVerdicts {
  std::unordered_set<std::string> eligible;
  std::unordered_set<std::string> unmatched;  // a subset of eligible
};

// The repository label, a zero byte and the operation name.
std::string VerdictKey(std::string_view repo, std::string_view operation);

// For every repository with a server operation that some client sends
// (from any repository, its own included): all its server operations are
// eligible, and those no client sends are unmatched. nullopt when there is
// no server or no client operation at all.
std::optional<OperationVerdicts> ServerOperationVerdicts(std::span<const facts::Fact> facts);

}  // namespace tarvo::signals::graphqlsig
