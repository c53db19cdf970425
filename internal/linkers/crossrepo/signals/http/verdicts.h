// Per-route and per-call verdicts over the whole union, built from the same
// call resolution as the signal: which server routes each resolved client
// call reaches, which server routes take part in cross-repository traffic
// and which of those nobody calls, which client calls reach no server and
// why, and which client calls reach given server routes. Each function builds
// its own index from the facts it is given.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/facts/fact.h"
#include "internal/linkers/crossrepo/routeindex/matcher.h"

namespace tarvo::signals::http {

// One server route reached by a client call.
struct RouteMatch {
  std::string repo;
  std::string method;  // normalised
  std::string name;    // the server route's name as extracted
  std::string file;    // a file that declares the route
  std::string confidence;  // "verified" or "probable"
  friend bool operator==(const RouteMatch&, const RouteMatch&) = default;
};

using IdentitySet = std::unordered_set<std::string>;

// The client's route identity, a zero byte, its file, a zero byte and its
// line: tells two calls of one route apart by place.
std::string ClientCallKey(const facts::Fact& call);

// Client call key → the server routes the resolved call reaches, sorted by
// repository, name, method and file. Empty with fewer than two repositories.
std::unordered_map<std::string, std::vector<RouteMatch>> ClientRouteMatches(const routeindex::Matcher& m,
                                                                           std::span<const facts::Fact> facts);

// The servable routes of repositories that another repository calls
// (eligible), and among them those no client calls (unmatched). Both empty
// with fewer than two repositories.
std::pair<IdentitySet, IdentitySet> ServerRouteVerdicts(const routeindex::Matcher& m,
                                                        std::span<const facts::Fact> facts);

// Client route identity → why the unresolved (or intent-attributed) call
// reaches no server; a later call of the same identity replaces the reason.
// Empty with fewer than two repositories.
std::unordered_map<std::string, std::string> UnmatchedClientRouteKeys(const routeindex::Matcher& m,
                                                                      std::span<const facts::Fact> facts);

// The client route facts that call any of targets, in fact order, each once.
std::vector<facts::Fact> CallersOf(const routeindex::Matcher& m, std::span<const facts::Fact> facts,
                                   const std::vector<facts::Fact>& targets);

// CallersOf over a fixed fact list, as a function of the targets.
using CallerFinder = std::function<std::vector<facts::Fact>(const std::vector<facts::Fact>&)>;
CallerFinder NewCallerFinder(routeindex::Matcher m, std::shared_ptr<const std::vector<facts::Fact>> facts);

}  // namespace tarvo::signals::http
