// How one client call is resolved to a provider repository. Shared by the
// signal and by the per-call verdicts, so that a call the signal counts as
// resolved is exactly one that gets matched routes, and one it counts as
// unresolved or declared is exactly one that is flagged.
#pragma once

#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/facts/fact.h"
#include "internal/linkers/crossrepo/routeindex/matcher.h"
#include "pkg/plugin/signals.h"

namespace tarvo::signals::http {

enum Outcome {
  outcomeUnresolved = 0,
  outcomeResolved = 1,
  outcomeExternal = 2,
  outcomeDeclared = 3,
};

struct callResolution {
  Outcome outcome = outcomeUnresolved;
  std::string method;       // normalised
  std::string path;         // normalised
  std::string lookup_path;  // path with a leading "/"
  std::vector<routeindex::RouteRef> candidates;
  std::string matched_key;
  bool via_param = false;
  std::string provider;  // "" when none
  bool certain = false;  // the provider was chosen without guessing
  // "no_method", "generic_path", "alias_not_serving", "ambiguous_provider",
  // "attributed_by_intent" or "".
  std::string reason;
};

// Repository label → the one repository it declares it consumes over
// "http-client".
using SoleTargets = std::unordered_map<std::string, std::string>;

inline const plugin::Bucket kEndpointsBucket{"endpoints", "endpoint_count", "endpoints", ""};
inline const plugin::Bucket kParamSegmentBucket{"param_segment_endpoints", "param_segment_endpoint_count",
                                                "param_segment_endpoints", ""};
inline constexpr std::string_view kHTTPClientEdge = "http_client";

// A client call: a route with a repository, role "client", not GraphQL,
// and not a mock server's route (a test double answers no real service).
bool IsClientCall(const facts::Fact& fact);
// Whether at least two distinct non-empty repository labels occur.
bool HasTwoRepos(std::span<const facts::Fact> facts);

// The lookup of one client call (its path normalised and slash-prefixed,
// its method normalised): after the base its client records ("base_path"),
// and only when the host it names, if any, may be one of the cluster's.
routeindex::Lookup lookupCall(const routeindex::Matcher& m, const routeindex::RouteIndex& index,
                              const facts::Fact& call, std::string_view path, std::string_view method);
// The client's base, normalised ("" for none).
std::string callBase(const routeindex::Matcher& m, const facts::Fact& call);

callResolution resolveCall(const routeindex::Matcher& m, const routeindex::RouteIndex& index,
                           const SoleTargets& sole, const facts::Fact& call);
SoleTargets soleDeclaredHTTPTargets(std::span<const facts::Fact> facts);
std::pair<std::string, bool> pickProvider(const routeindex::Matcher& m,
                                          const std::vector<routeindex::RouteRef>& candidates,
                                          const facts::Fact& call);
std::pair<std::string, bool> declaredProvider(const routeindex::Matcher& m, const facts::Fact& call);
std::string namedProvider(const routeindex::Matcher& m, const facts::Fact& call);
std::string serviceHint(const facts::Fact& call);
std::string_view matchConfidence(std::string_view matched_key, std::string_view path, std::string_view provider,
                                 const std::vector<routeindex::RouteRef>& candidates, bool certain);

}  // namespace tarvo::signals::http
