/*
 * Computes the verdicts over the whole store first and only then walks the facts to write them, so
 * no verdict depends on a fact this run has already changed. Each route takes the first branch
 * that fits: observed at run time, client call, GraphQL operation, servable HTTP route, anything
 * else. The order matters, because a client call of type graphql has to leave before the GraphQL
 * branch, which writes server verdicts. Counters kept along the way feed a single log line at the
 * end.
 */
#include "internal/linkers/binders/unmatchedroutes/binder.h"

#include <optional>
#include <span>

#include "internal/base/log.h"
#include "internal/linkers/crossrepo/signals/graphqlsig/signal.h"
#include "internal/linkers/crossrepo/signals/http/verdicts.h"

namespace tarvo::binders::unmatchedroutes {

namespace {

// Builds one map per match in the order given, so the prop lists the routes as ClientRouteMatches
// returned them.
base::Value MatchesValue(const std::vector<signals::http::RouteMatch>& matches) {
  base::ValueList list;
  list.reserve(matches.size());
  for (const signals::http::RouteMatch& m : matches) {
    list.push_back(base::ValueMap{{"repo", base::Value(m.repo)},
                                  {"method", base::Value(m.method)},
                                  {"name", base::Value(m.name)},
                                  {"file", base::Value(m.file)},
                                  {"confidence", base::Value(m.confidence)}});
  }
  return list;
}

// Sets one of the two server verdicts and removes the other, or removes
// both when the route takes no part in verdicts; true when flagged unused.
bool SetServerVerdict(facts::Fact& f, bool eligible, bool unmatched) {
  // Tested before eligible, so a route whose key is in both sets counts as unused and not as
  // matched.
  if (unmatched) {
    f.SetProp("unmatched_by_clients", true);
    f.DelProp("matched_by_clients");
    return true;
  }
  if (eligible) {
    f.SetProp("matched_by_clients", true);
  } else {
    f.DelProp("matched_by_clients");
  }
  f.DelProp("unmatched_by_clients");
  return false;
}

}  // namespace

base::Status Binder::Bind(const base::Context&, facts::Store& store) {
  signals::http::IdentitySet eligible, unmatched;
  std::optional<signals::graphqlsig::OperationVerdicts> operations;
  std::unordered_map<std::string, std::string> unresolved_calls;
  std::unordered_map<std::string, std::vector<signals::http::RouteMatch>> client_matches;
  {
    // The list and the span over it end with this block, before UpdateWhere changes the facts;
    // only the computed results go on to the update.
    const facts::FactList list = store.FactsRef();
    const std::span<const facts::Fact> all(list.begin(), list.size());
    std::tie(eligible, unmatched) = signals::http::ServerRouteVerdicts(m_, all);
    operations = signals::graphqlsig::ServerOperationVerdicts(all);
    unresolved_calls = signals::http::UnmatchedClientRouteKeys(m_, all);
    client_matches = signals::http::ClientRouteMatches(m_, all);
  }

  int64_t flagged = 0, unresolved = 0, linked = 0;
  store.UpdateWhere([&](facts::Fact& f) {
    if (f.kind != "route") return;
    // Such a route gets no new verdict: unmatched_by_server and unmatched_reason stay as they
    // were, and the early return keeps it out of the counters.
    if (f.PropString("resolution_level") == "runtime-observed") {
      f.DelProp("matched_by_clients");
      f.DelProp("unmatched_by_clients");
      f.DelProp("matched_routes");
      return;
    }
    if (f.PropString("role") == "client") {
      f.DelProp("unmatched_by_clients");
      // Matches are looked up by the single call, the unresolved reason further down by the route
      // identity. Two calls of one route therefore share the reason but not the matches, and one
      // call can hold matched_routes and unmatched_by_server together.
      if (auto it = client_matches.find(signals::http::ClientCallKey(f));
          it != client_matches.end() && !it->second.empty()) {
        f.SetProp("matched_routes", MatchesValue(it->second));
        ++linked;
      } else {
        f.DelProp("matched_routes");
      }
      if (auto it = unresolved_calls.find(routeindex::RouteIdentity(f)); it != unresolved_calls.end()) {
        f.SetProp("unmatched_by_server", true);
        f.SetProp("unmatched_reason", it->second);
        ++unresolved;
      } else {
        f.DelProp("unmatched_by_server");
        f.DelProp("unmatched_reason");
      }
      return;
    }
    if (f.PropString("type") == "graphql") {
      const std::string key = signals::graphqlsig::VerdictKey(f.repo, f.name);
      // Without operation verdicts both arguments are false, which removes both props. The bool
      // result adds 0 or 1 to the count.
      flagged += SetServerVerdict(f, operations && operations->eligible.contains(key),
                                  operations && operations->unmatched.contains(key));
      return;
    }
    if (!f.repo.empty() && m_.IsServableRoute(f)) {
      const std::string id = routeindex::RouteIdentity(f);
      flagged += SetServerVerdict(f, eligible.contains(id), unmatched.contains(id));
      return;
    }
    // Reached by server routes that have no repository or are not servable, such as "/".
    f.DelProp("matched_by_clients");
    f.DelProp("unmatched_by_clients");
  });

  // The counters count verdicts that hold, not props that changed, so a second run over the same
  // facts logs the same numbers.
  if (flagged > 0 || unresolved > 0 || linked > 0) {
    base::logf(
        "[binder:unmatched-routes] flagged {} server route(s) unused by clients, {} client call(s) unresolved to a "
        "server; linked {} client call(s) to their server routes",
        flagged, unresolved, linked);
  }
  return {};
}

}  // namespace tarvo::binders::unmatchedroutes
