/*
 * Runs the verdict functions on small hand-made fact lists, where Route and Client build the
 * server and client facts and DefaultMatcher supplies the matching rules. Expected results are
 * written as route identities through Id, or looked up by ClientCallKey, so they use the same keys
 * as the code under test. Several lists hold facts that must leave no trace in the result, and
 * comparing whole sets and maps is what checks this.
 */
#include "internal/linkers/crossrepo/signals/http/verdicts.h"

#include <gtest/gtest.h>

#include "internal/linkers/crossrepo/signals/http/fakes_test.h"

namespace tarvo::signals::http {
namespace {

using namespace httptest;

std::string Id(std::string_view repo, std::string_view method, std::string_view name) {
  return routeindex::RouteIdentity(repo, method, name);
}

// The list holds one call that would match and one that would not, yet both are ignored: the
// functions return before resolving anything when only repository "a" is present.
TEST(RouteVerdicts, OneRepositoryGivesNoVerdicts) {
  const std::vector<facts::Fact> fs = {Route("a", "/orders/list", "GET"), Client("a", "/orders/list", "GET"),
                                       Client("a", "/missing/path", "GET")};
  const routeindex::Matcher m = DefaultMatcher();
  EXPECT_TRUE(ClientRouteMatches(m, fs).empty());
  EXPECT_TRUE(UnmatchedClientRouteKeys(m, fs).empty());
  auto [eligible, unmatched] = ServerRouteVerdicts(m, fs);
  EXPECT_TRUE(eligible.empty());
  EXPECT_TRUE(unmatched.empty());
}

// Three facts declare one route, two of them in svc/a.ts, so each call should list two files,
// sorted a before b although b comes first in the facts. The first two calls differ only in their
// line and must still get separate entries.
TEST(RouteVerdicts, MatchesListEveryDeclaringFileOfEachReachedRoute) {
  const facts::Fact call10 = Client("a", "/users", "GET", {}, "web/api.ts", 10);
  const facts::Fact call20 = Client("a", "/users", "GET", {}, "web/api.ts", 20);
  const facts::Fact exact = Client("a", "/api/users", "GET", {}, "web/other.ts", 3);
  const std::vector<facts::Fact> fs = {Route("svc", "/api/users", "GET", {{"mount_prefix", "/api"}}, "svc/b.ts"),
                                       Route("svc", "/api/users", "GET", {{"mount_prefix", "/api"}}, "svc/a.ts"),
                                       Route("svc", "/api/users", "GET", {{"mount_prefix", "/api"}}, "svc/a.ts"),
                                       call10,
                                       call20,
                                       exact};
  auto matches = ClientRouteMatches(DefaultMatcher(), fs);
  ASSERT_EQ(matches.size(), 3u);
  EXPECT_NE(ClientCallKey(call10), ClientCallKey(call20));
  const std::vector<RouteMatch> probable = {{"svc", "GET", "/api/users", "svc/a.ts", "probable"},
                                            {"svc", "GET", "/api/users", "svc/b.ts", "probable"}};
  // Below the route's known prefix, which the client's base is guessed to
  // hold: probable.
  EXPECT_EQ(matches[ClientCallKey(call10)], probable);
  EXPECT_EQ(matches[ClientCallKey(call20)], probable);
  EXPECT_EQ(matches[ClientCallKey(exact)][0].confidence, "verified");
}

// Client b calls /x/list, which makes repository a eligible with both of its list routes and
// leaves /y/list unmatched. The route "/" is missing from both sets because a generic path is not
// servable. Repository c is called only by itself, so neither /c/own nor the uncalled /c/unused
// appears.
TEST(RouteVerdicts, ServerRoutesGetVerdictsOnlyWhenAnotherRepositoryCalls) {
  const std::vector<facts::Fact> fs = {
      Route("a", "/x/list", "GET"),         Route("a", "/y/list", "GET"),    Route("a", "/", "GET"),
      Route("c", "/c/own", "GET"),          Route("c", "/c/unused", "GET"),  Client("b", "/x/list", "GET"),
      Client("c", "/c/own", "GET"),
  };
  auto [eligible, unmatched] = ServerRouteVerdicts(DefaultMatcher(), fs);
  EXPECT_EQ(eligible, (IdentitySet{Id("a", "GET", "/x/list"), Id("a", "GET", "/y/list")}));
  EXPECT_EQ(unmatched, IdentitySet{Id("a", "GET", "/y/list")});
}

// The first four clients fail in four different ways. The external call and the matching POST must
// give no entry, which the comparison of the whole map checks. GET and POST to /orders/new have
// different identities, so the resolved call does not disturb the failed one.
TEST(RouteVerdicts, UnmatchedCallsCarryTheirReason) {
  const std::vector<facts::Fact> fs = {
      Route("svc", "/orders/new", "POST"),
      Route("svc", "/v1/items/all", "GET"),
      Client("web", "/orders/new", "GET"),
      Client("web", "/v2/items/all", "GET"),
      Client("web", "/nothing/alike", "GET"),
      Client("web", "/orders/list", "", {}, "", 1),
      Client("web", "/elsewhere/path", "GET", {{"external", true}}),
      Client("web", "/orders/new", "POST"),
  };
  auto reasons = UnmatchedClientRouteKeys(DefaultMatcher(), fs);
  EXPECT_EQ(reasons, (std::unordered_map<std::string, std::string>{
                         {Id("web", "GET", "/orders/new"), "method_mismatch"},
                         {Id("web", "GET", "/v2/items/all"), "version_mismatch"},
                         {Id("web", "GET", "/nothing/alike"), "path_unknown"},
                         {Id("web", "", "/orders/list"), "no_method"},
                     }));
  // A call attributed through a sole declared consumer is unmatched too.
  std::vector<facts::Fact> declared = fs;
  declared.push_back(ConsumesIntent("web", "svc"));
  reasons = UnmatchedClientRouteKeys(DefaultMatcher(), declared);
  // Without the intent this call was "path_unknown"; the declared consumer now supplies the
  // reason, and the path checks are skipped.
  EXPECT_EQ(reasons[Id("web", "GET", "/nothing/alike")], "attributed_by_intent");
  EXPECT_FALSE(reasons.contains(Id("web", "GET", "/elsewhere/path")));
}

// Only web/a.ts and loose.ts agree with the target in method and path. The POST call reaches the
// route of the other repository instead.
TEST(RouteVerdicts, CallersOfTargetRoutes) {
  const facts::Fact target = Route("svc", "/api/users", "GET");
  const facts::Fact root = Route("svc", "/", "GET");
  const std::vector<facts::Fact> fs = {
      target,
      root,
      Route("other", "/api/users", "POST"),
      Client("web", "/api/users", "GET", {}, "web/a.ts", 1),
      Client("web", "/api/users", "POST", {}, "web/b.ts", 2),
      Client("web", "/", "GET", {}, "web/c.ts", 3),
      Client("", "/api/users", "GET", {}, "loose.ts", 4),  // no repository: still a caller
      Client("web", "/edge/api/users", "GET", {}, "web/d.ts", 5),  // a longer path calls nothing
  };
  const routeindex::Matcher m = DefaultMatcher();
  std::vector<facts::Fact> got = CallersOf(m, fs, {target});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].file, "web/a.ts");
  EXPECT_EQ(got[1].file, "loose.ts");
  EXPECT_TRUE(CallersOf(m, fs, {}).empty());
  // The client call to "/" is dropped as generic before any lookup, so the root route has no
  // callers even though the paths are equal.
  EXPECT_TRUE(CallersOf(m, fs, {root}).empty());
  auto finder = NewCallerFinder(m, std::make_shared<const std::vector<facts::Fact>>(fs));
  EXPECT_EQ(finder({target}).size(), 2u);
}

// Both repositories serve the same method and path, so the lookup alone cannot tell them apart.
// The hint "users" leads through the alias to svc, and narrowing to that provider removes the
// reference to other.
TEST(RouteVerdicts, DeclaredClientsOnlyCallTheirProvider) {
  vocab::Set v = vocab::Default();
  v.service_aliases = {{"users", "svc"}};
  const routeindex::Matcher m(v);
  const facts::Fact mine = Route("svc", "/api/users", "GET");
  const facts::Fact theirs = Route("other", "/api/users", "GET");
  const std::vector<facts::Fact> fs = {mine, theirs,
                                       Client("web", "/api/users", "GET", {{"client_spec", "c"}, {"target_hint", "users"}})};
  EXPECT_EQ(CallersOf(m, fs, {mine}).size(), 1u);
  EXPECT_TRUE(CallersOf(m, fs, {theirs}).empty());
}

}  // namespace
}  // namespace tarvo::signals::http
