/*
 * Tests the HTTP signal at two levels: Resolve exposes the full resolution of one call, with its
 * reason and candidates, while RunSignal shows what reaches the sink. Both index the given facts
 * with the real matcher, so the expectations also depend on its path and host rules. The cases
 * cover the skipped lookups, the choice of provider, the confidence, and the fallbacks for calls
 * that nothing serves.
 */
#include "internal/linkers/crossrepo/signals/http/signal.h"

#include <gtest/gtest.h>

#include "internal/linkers/crossrepo/signals/http/fakes_test.h"
#include "internal/linkers/crossrepo/signals/http/resolve.h"

namespace tarvo::signals::http {
namespace {

using namespace httptest;

// The facts supply the server routes and the declared targets; the call itself need not be among
// them.
callResolution Resolve(const std::vector<facts::Fact>& facts, const facts::Fact& call,
                       const routeindex::Matcher& m = DefaultMatcher()) {
  const routeindex::RouteIndex index = m.IndexServerRoutes(facts);
  return resolveCall(m, index, soleDeclaredHTTPTargets(facts), call);
}

// The sink keeps labels and samples in its own strings, so it can be returned after the input and
// its facts are gone.
FakeSink RunSignal(std::vector<facts::Fact> facts, const routeindex::Matcher& m = DefaultMatcher()) {
  FakeInput input(std::move(facts));
  FakeSink sink;
  Signal(m).Contribute(input, sink);
  return sink;
}

TEST(HTTPSignal, NameAndPhase) {
  Signal s(DefaultMatcher());
  EXPECT_EQ(s.Name(), "http");
  EXPECT_EQ(s.Phase(), plugin::kPhaseDirectional);
}

TEST(HTTPSignal, CallsWithoutMethodOrOnGenericPathsAreNotLookedUp) {
  // The generic paths and /orders/list are all served by b, so those calls fail because of their
  // method or path and not for want of a route.
  const std::vector<facts::Fact> servers = {Route("b", "/", "GET"), Route("b", "/health", "GET"),
                                            Route("b", "/orders/list", "GET")};
  struct Case {
    facts::Fact call;
    Outcome outcome;
    std::string_view reason;
  } cases[] = {
      {Client("a", "/orders/list", "use"), outcomeUnresolved, "no_method"},
      {Client("a", "/orders/list", ""), outcomeUnresolved, "no_method"},
      {Client("a", "/orders/list", "", {{"external", true}}), outcomeExternal, "no_method"},
      {Client("a", "/", "GET"), outcomeUnresolved, "generic_path"},
      {Client("a", "/health", "GET"), outcomeUnresolved, "generic_path"},
      {Client("a", "/nothing/here", "GET"), outcomeUnresolved, ""},
  };
  for (const Case& c : cases) {
    const callResolution r = Resolve(servers, c.call);
    EXPECT_EQ(r.outcome, c.outcome) << c.call.name.view();
    EXPECT_EQ(r.reason, c.reason) << c.call.name.view();
    // A reason here means that the lookup was skipped, so there must be no candidates, even for
    // the external call that keeps "no_method".
    if (!c.reason.empty()) {
      EXPECT_TRUE(r.candidates.empty()) << c.call.name.view();
    }
  }
  std::vector<facts::Fact> all = servers;
  for (const Case& c : cases) all.push_back(c.call);
  FakeSink sink = RunSignal(all);
  // Calls that are never looked up still count as detected, so all six appear, and only the
  // flagged one moves to external.
  EXPECT_EQ(sink.CoverageOf("a").detected, 6);
  EXPECT_EQ(sink.CoverageOf("a").resolved, 0);
  EXPECT_EQ(sink.CoverageOf("a").external, 1);
  EXPECT_TRUE(sink.edges.empty());
}

TEST(HTTPSignal, OwnRepositoryWinsAndMakesNoEdge) {
  // Two repositories serve the path and the call has no hint, yet it is not ambiguous, because the
  // caller's own route is preferred.
  FakeSink sink = RunSignal({Route("a", "/orders/list", "GET"), Route("b", "/orders/list", "GET"),
                       Client("a", "/orders/list", "GET")});
  EXPECT_EQ(sink.CoverageOf("a").resolved, 1);
  EXPECT_TRUE(sink.edges.empty());
}

TEST(HTTPSignal, ChoosesBetweenServingRepositoriesOnlyWithAHint) {
  const std::vector<facts::Fact> servers = {Route("b", "/orders/list", "GET"), Route("Shop_C", "/orders/list", "GET")};
  callResolution r = Resolve(servers, Client("a", "/orders/list", "GET"));
  EXPECT_EQ(r.outcome, outcomeUnresolved);
  EXPECT_EQ(r.reason, "ambiguous_provider");

  std::vector<facts::Fact> all = servers;
  // "shop-c" selects Shop_C since labels are normalised before they are compared. The edge carries
  // the label as the route has it, and its confidence is only "probable" because two repositories
  // served the path.
  all.push_back(Client("a", "/orders/list", "GET", {{"target_hint", "shop-c"}}));
  FakeSink sink = RunSignal(all);
  ASSERT_EQ(sink.edges.size(), 1u);
  const auto& [pair, edge] = *sink.edges.begin();
  EXPECT_EQ(pair, (std::pair<std::string, std::string>{"a", "Shop_C"}));
  EXPECT_EQ(edge.confidence, "probable");
  EXPECT_EQ(edge.vias, std::set<std::string>{"http"});
  EXPECT_EQ(edge.samples.at("endpoints"), std::set<std::string>{"GET /orders/list"});

  // Other hints: the api prop, then the base name of the API description file; a
  // hint that is part of one label picks it too.
  for (auto hint : {std::pair<std::string_view, std::string_view>{"api", "shopc"},
                    {"spec_file", "specs/shop-c.yaml"},
                    {"target_hint", "c"}}) {
    // "c" matches as a part of Shop_C's label and has nothing in common with "b". The path has two
    // segments, so a guessed provider is accepted without having to be named by target_hint.
    r = Resolve(servers, Client("a", "/orders/list", "GET", {{hint.first, hint.second}}));
    EXPECT_EQ(r.provider, "Shop_C") << hint.second;
    EXPECT_FALSE(r.certain) << hint.second;
  }
}

TEST(HTTPSignal, DeclaredClientAliasMustServeTheCall) {
  vocab::Set v = vocab::Default();
  // "billing" leads to d, which serves nothing here, and "orders" leads to c, one of the two
  // servers.
  v.service_aliases = {{"billing", "d"}, {"orders", "c"}};
  const routeindex::Matcher m(v);
  const std::vector<facts::Fact> servers = {Route("b", "/orders/list", "GET"), Route("c", "/orders/list", "GET")};
  // The alias rules out both b and c, so the reason is "alias_not_serving" and not
  // "ambiguous_provider", although candidates were found.
  callResolution r = Resolve(servers, Client("a", "/orders/list", "GET", {{"client_spec", "billing-client"}, {"target_hint", "billing"}}), m);
  EXPECT_EQ(r.outcome, outcomeUnresolved);
  EXPECT_EQ(r.reason, "alias_not_serving");
  r = Resolve(servers, Client("a", "/orders/list", "GET", {{"client_spec", "orders-client"}, {"target_hint", "orders"}}), m);
  EXPECT_EQ(r.provider, "c");
  EXPECT_FALSE(r.certain);  // two repositories served it
  // Without a client specification the alias is not consulted.
  r = Resolve(servers, Client("a", "/orders/list", "GET", {{"target_hint", "orders"}}), m);
  // "orders" is now compared as a plain label, and it neither equals, contains nor is contained in
  // "b" or "c".
  EXPECT_EQ(r.reason, "ambiguous_provider");
}

TEST(HTTPSignal, SingleSegmentPathsNeedACertainOrNamedProvider) {
  // With a single serving repository the choice is certain, so a one-segment path needs no hint.
  callResolution r = Resolve({Route("b", "/widgets", "GET")}, Client("a", "/widgets", "GET"));
  EXPECT_EQ(r.outcome, outcomeResolved);
  EXPECT_EQ(r.provider, "b");
  EXPECT_TRUE(r.certain);

  const std::vector<facts::Fact> two = {Route("b", "/widgets", "GET"), Route("c", "/widgets", "GET")};
  // "b-api" contains "b", so b is guessed as a partial match. It is then dropped because the two
  // labels are not equal, which a one-segment path requires of a guess.
  r = Resolve(two, Client("a", "/widgets", "GET", {{"target_hint", "b-api"}}));
  EXPECT_EQ(r.outcome, outcomeUnresolved);
  EXPECT_EQ(r.provider, "");
  EXPECT_EQ(r.reason, "ambiguous_provider");
  // "B" normalises to the same label as b, so the guess stands although the provider is still not
  // certain.
  r = Resolve(two, Client("a", "/widgets", "GET", {{"target_hint", "B"}}));
  EXPECT_EQ(r.outcome, outcomeResolved);
  EXPECT_EQ(r.provider, "b");
}

TEST(HTTPSignal, ConfidenceFollowsHowMuchOfThePathMatched) {
  using Props = std::initializer_list<std::pair<std::string_view, facts::Value>>;
  struct Case {
    std::string_view server;
    Props server_props;
    std::string_view client;
    Props client_props;
    std::string_view want;
  } cases[] = {
      {"/api/users", {}, "/api/users", {}, "verified"},
      {"/internal/users/list", {}, "/users/list", {{"base_path", "/internal"}}, "verified"},
      {"/internal/users/list", {{"mount_prefix", "/internal"}}, "/users/list", {}, "probable"},
      {"/api/users/:id", {}, "/api/users/{id}", {}, "probable"},  // a parameter in the client path
  };
  for (const Case& c : cases) {
    FakeSink sink = RunSignal({Route("b", c.server, "GET", c.server_props), Client("a", c.client, "GET", c.client_props)});
    ASSERT_EQ(sink.edges.size(), 1u) << c.client;
    EXPECT_EQ(sink.edges.begin()->second.confidence, c.want) << c.client;
  }
  // A call that shares only the route's tail links to nothing.
  EXPECT_TRUE(RunSignal({Route("b", "/api/users", "GET"), Client("a", "/gateway/api/users", "GET")}).edges.empty());
  // One verified call makes the edge verified.
  FakeSink sink = RunSignal({Route("b", "/internal/users/list", "GET", {{"mount_prefix", "/internal"}}),
                             Route("b", "/api/users", "GET"), Client("a", "/users/list", "GET"),
                             Client("a", "/api/users", "GET")});
  // The call matched without its mount prefix comes first and sets "probable"; the exact one then
  // raises it. Both calls leave a sample on the same edge.
  EXPECT_EQ(sink.edges.begin()->second.confidence, "verified");
  EXPECT_EQ(sink.edges.begin()->second.samples.at("endpoints"),
            (std::set<std::string>{"GET /api/users", "GET /users/list"}));
}

// A call to an absolute URL names its host: one the cluster does not serve
// is another service's, whatever its path.
TEST(HTTPSignal, CallsToForeignHostsLinkToNothing) {
  const std::vector<facts::Fact> servers = {Route("backend", "/v2/users/{id}", "DELETE")};
  const struct {
    std::string_view host;
    Outcome want;
  } cases[] = {
      {"api.example.com", outcomeExternal},
      {"localhost:8080", outcomeResolved},
      {"backend.internal", outcomeResolved},
  };
  for (const auto& c : cases) {
    const callResolution r =
        Resolve(servers, Client("web", "/v2/users/{}", "DELETE", {{"host", c.host}, {"external", true}}));
    EXPECT_EQ(r.outcome, c.want) << c.host;
    // Empty candidates confirm that the foreign host stopped the lookup, rather than the provider
    // being rejected afterwards.
    EXPECT_EQ(r.candidates.empty(), c.want == outcomeExternal) << c.host;
  }
}

TEST(HTTPSignal, ParameterMatchesAreSampledTwiceAndProbable) {
  // The last segment of the call is a literal that matches only through the route's :provider
  // parameter. The lower-case "get" checks that the sample shows the normalised method, while the
  // path keeps its spelling.
  FakeSink sink = RunSignal({Route("b", "/auth/oauth/:provider", "GET"), Client("a", "/auth/oauth/APPLE", "get")},
                            routeindex::Matcher(vocab::Default()));
  ASSERT_EQ(sink.edges.size(), 1u);
  const FakeEdge& edge = sink.edges.begin()->second;
  EXPECT_EQ(edge.confidence, "probable");
  EXPECT_EQ(edge.samples.at("endpoints"), std::set<std::string>{"GET /auth/oauth/APPLE"});
  // The same sample goes to both buckets, so calls matched through a parameter remain part of the
  // endpoints and can also be told apart.
  EXPECT_EQ(edge.samples.at("param_segment_endpoints"), std::set<std::string>{"GET /auth/oauth/APPLE"});
}

TEST(HTTPSignal, ViaNamesTheKindOfClient) {
  // One method per server sends each call to a different repository, so the three vias land on
  // separate edges. The first call has an HTTP client source as well, to show that the framework
  // decides.
  FakeSink sink = RunSignal({Route("b", "/orders/list", "GET"), Route("c", "/orders/list", "POST"),
                       Route("d", "/orders/list", "PUT"),
                       Client("a", "/orders/list", "GET", {{"framework", "grpc"}, {"source", "go-http-client"}}),
                       Client("a", "/orders/list", "POST", {{"source", "ts-http-client"}}),
                       Client("a", "/orders/list", "PUT", {{"source", "fetch-literal"}})});
  EXPECT_EQ((sink.edges[{"a", "b"}].vias), std::set<std::string>{"grpc"});
  EXPECT_EQ((sink.edges[{"a", "c"}].vias), std::set<std::string>{"http-client"});
  EXPECT_EQ((sink.edges[{"a", "d"}].vias), std::set<std::string>{"http"});
}

TEST(HTTPSignal, ASoleDeclaredConsumerAttributesUnresolvedCalls) {
  // Nothing serves /orders/list, so the call reaches the fallback, and the single declared target
  // x is enough although no route belongs to it.
  FakeSink sink = RunSignal({ConsumesIntent("a", "x"), Client("a", "/orders/list", "GET"), Route("b", "/other/path", "GET")});
  EXPECT_EQ(sink.CoverageOf("a").detected, 1);
  EXPECT_EQ(sink.CoverageOf("a").declared, 1);
  sink = RunSignal({ConsumesIntent("a", "x"), ConsumesIntent("a", "y"), Client("a", "/orders/list", "GET"),
              Route("b", "/other/path", "GET")});
  // With two declarations it is unclear which one the call belongs to, so neither is used.
  EXPECT_EQ(sink.CoverageOf("a").declared, 0);
  // A declaration of the repository itself attributes nothing.
  sink = RunSignal({ConsumesIntent("a", "a"), Client("a", "/orders/list", "GET"), Route("b", "/other/path", "GET")});
  EXPECT_EQ(sink.CoverageOf("a").declared, 0);
}

TEST(HTTPSignal, GraphQLOperationsAndServerRoutesAreNoClientCalls) {
  FakeSink sink = RunSignal({Route("b", "/orders/list", "GET"), Client("a", "/orders/list", "GET", {{"type", "graphql"}}),
                       Route("a", "/orders/list", "GET", {{"role", "server"}})});
  // Reads the map itself, since CoverageOf would insert the entry whose absence is being checked.
  EXPECT_EQ(sink.coverage.size(), 0u);
}

// A mock server's routes (an Ember Mirage config, MSW handlers) answer the
// frontend's own tests: they neither call the backend nor serve anyone.
TEST(HTTPSignal, MockServerRoutesNeitherMakeNorSupportAnEdge) {
  // The facts form two pairs: a real route with a mock client, and a mock route with a real
  // client. Neither pair may link.
  FakeSink sink = RunSignal({Route("api", "/api/articles/feed", "GET"),
                             Client("web", "/api/articles/feed", "GET", {{"test_double", true}}, "mirage/config.js"),
                             Route("mocks", "/api/tags/list", "GET", {{"test_double", true}}),
                             Client("web", "/api/tags/list", "GET")});
  EXPECT_EQ(sink.edges.size(), 0u);
  // Only the second client counts as a call. It stays unresolved because the one route with its
  // path belongs to a mock server.
  EXPECT_EQ(sink.CoverageOf("web").detected, 1);
  EXPECT_EQ(sink.CoverageOf("web").resolved, 0);
}

}  // namespace
}  // namespace tarvo::signals::http
