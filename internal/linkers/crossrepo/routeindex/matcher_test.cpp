#include "internal/linkers/crossrepo/routeindex/matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvo::routeindex {
namespace {

facts::Fact Route(std::string_view repo, std::string_view name, std::string_view method,
                  std::initializer_list<std::pair<std::string_view, std::string_view>> props = {}) {
  facts::Fact f;
  f.kind = "route";
  f.repo = repo;
  f.name = name;
  f.file = "routes.ts";
  if (!method.empty()) f.SetProp("method", method);
  for (const auto& [k, v] : props) f.SetProp(k, v);
  return f;
}

Matcher DefaultMatcher() { return Matcher(vocab::Default()); }

Matcher ParamMatcher() {
  vocab::Set v = vocab::Default();
  v.match_literal_against_params = true;
  return Matcher(std::move(v));
}

std::vector<std::string> Paths(const std::vector<RouteRef>& refs) {
  std::vector<std::string> out;
  for (const RouteRef& r : refs) out.push_back(r.repo + ":" + r.full_path);
  return out;
}

TEST(RouteMatcher, NormalizesMethods) {
  struct Case {
    std::string_view in, want;
  } cases[] = {{"get", "GET"},   {"  Get ", "GET"},  {"GET", "GET"},   {"all", ""},         {"use", ""},
               {"DRAW", ""},     {"middleware", ""}, {"", ""},         {"*", "*"},          {"options", "OPTIONS"},
               {"any", "ANY"}};
  for (const Case& c : cases) EXPECT_EQ(NormalizeMethod(c.in), c.want) << c.in;
}

TEST(RouteMatcher, NormalizesPaths) {
  const Matcher m = DefaultMatcher();
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"/users/:id/", "/users/{}"},
      {"/users/{id}.json", "/users/{}"},
      {"/files/<path:name>", "/files/{}"},
      {"/[slug]", "/{}"},
      {"users/{id}", "users/{}"},
      {"/", "/"},
      {"//", ""},
      {"  /Users  ", "/Users"},
      {"/a/.json", "/a/.json"},  // the extension alone is the whole segment
      {"/report.JSON", "/report.JSON"},
      {"/data.xml.json", "/data.xml"},
      {"/x/{", "/x/{"},
      {"/x/:", "/x/{}"},
      {"/a//b?q=1", "/a//b?q=1"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(m.NormalizePath(c.in), c.want) << c.in;
}

TEST(RouteMatcher, SuffixKeysRunFromTheWholePathDownToTheMinimum) {
  const Matcher m = DefaultMatcher();
  EXPECT_EQ(m.PathMatchKeys("/api/v1/users"), (std::vector<std::string>{"/api/v1/users", "/v1/users"}));
  EXPECT_EQ(m.PathMatchKeys("/widgets"), std::vector<std::string>{"/widgets"});
  vocab::Set three = vocab::Default();
  three.thresholds.min_shared_segments = 3;
  EXPECT_EQ(Matcher(three).PathMatchKeys("/a/b/c/d"), (std::vector<std::string>{"/a/b/c/d", "/b/c/d"}));
}

TEST(RouteMatcher, GenericAndSingleSegmentPaths) {
  const Matcher m = DefaultMatcher();
  EXPECT_TRUE(m.IsGenericPath("/"));
  EXPECT_TRUE(m.IsGenericPath(""));
  EXPECT_TRUE(m.IsGenericPath("/api"));
  EXPECT_TRUE(m.IsGenericPath("/API"));
  EXPECT_TRUE(m.IsGenericPath("/health"));
  EXPECT_FALSE(m.IsGenericPath("/{}"));
  EXPECT_FALSE(m.IsGenericPath("/api/users"));
  EXPECT_FALSE(m.IsGenericPath("/widgets"));
  EXPECT_TRUE(SingleSegmentPath("/widgets"));
  EXPECT_FALSE(SingleSegmentPath("/{}"));
  EXPECT_FALSE(SingleSegmentPath("/a/b"));
}

TEST(RouteMatcher, IndexedAndServableRoutes) {
  const Matcher m = DefaultMatcher();
  const facts::Fact generic = Route("svc", "/", "GET");
  EXPECT_TRUE(IsIndexedServerRoute(generic));
  EXPECT_FALSE(m.IsServableRoute(generic));
  for (const facts::Fact& f : {Route("svc", "/orders/list", "GET", {{"type", "page"}}),
                               Route("svc", "/orders/list", "USE"), Route("svc", "/orders/list", ""),
                               Route("svc", "/orders/list", "GET", {{"role", "client"}}),
                               Route("svc", "getUser", "POST", {{"type", "graphql"}})}) {
    EXPECT_FALSE(IsIndexedServerRoute(f)) << f.name.view();
    EXPECT_FALSE(m.IsServableRoute(f)) << f.name.view();
  }
  facts::Fact no_repo = Route("", "/orders/list", "GET");
  EXPECT_FALSE(IsIndexedServerRoute(no_repo));
  EXPECT_TRUE(m.IsServableRoute(no_repo));
  EXPECT_FALSE(m.IsLinkable(no_repo));
  facts::Fact typed = Route("svc", "/orders/list", "GET");
  typed.SetProp("method", int64_t{3});  // a prop of another type counts as absent
  EXPECT_FALSE(IsIndexedServerRoute(typed));
}

TEST(RouteMatcher, IdentitiesNameRepositoryMethodAndRawName) {
  const facts::Fact f = Route("svc", "/users/:id", " get");
  EXPECT_EQ(RouteIdentity(f), std::string("svc\0GET\0/users/:id", 18));
  EXPECT_EQ(RepoFromIdentity(RouteIdentity(f)), "svc");
  EXPECT_EQ(RepoFromIdentity("plain"), "plain");
}

TEST(RouteMatcher, SuffixLookupPrefersLongerKeysAndExactMethods) {
  const Matcher m = DefaultMatcher();
  std::vector<facts::Fact> fs = {Route("b", "/api/users", "*"), Route("a", "/api/users", "GET")};
  RouteIndex idx = m.IndexServerRoutes(fs);
  Lookup got = m.LookupClientMatchesDetailed(idx, "/gateway/api/users", "GET");
  EXPECT_EQ(Paths(got.refs), std::vector<std::string>{"a:/api/users"});
  EXPECT_EQ(got.key, "/api/users");
  EXPECT_FALSE(got.via_param);
  // Without a GET route the "*" route answers, and a client "*" meets any verb.
  fs = {Route("b", "/api/users", "*")};
  idx = m.IndexServerRoutes(fs);
  EXPECT_EQ(Paths(m.LookupClientMatches(idx, "/gateway/api/users", "GET").first),
            std::vector<std::string>{"b:/api/users"});
  fs = {Route("c", "/api/users", "PATCH")};
  idx = m.IndexServerRoutes(fs);
  EXPECT_EQ(Paths(m.LookupClientMatches(idx, "/api/users", "*").first), std::vector<std::string>{"c:/api/users"});
  EXPECT_TRUE(m.LookupClientMatches(idx, "/api/users", "GET").first.empty());
  // The longer shared suffix wins over a shorter one.
  fs = {Route("short", "/users/list", "GET"), Route("long", "/internal/users/list", "GET")};
  idx = m.IndexServerRoutes(fs);
  got = m.LookupClientMatchesDetailed(idx, "/internal/users/list", "GET");
  EXPECT_EQ(Paths(got.refs), std::vector<std::string>{"long:/internal/users/list"});
  got = m.LookupClientMatchesDetailed(idx, "/users/list", "GET");
  EXPECT_EQ(Paths(got.refs), (std::vector<std::string>{"short:/users/list", "long:/internal/users/list"}));
}

TEST(RouteMatcher, GatewayPathsAreIndexedToo) {
  const Matcher m = DefaultMatcher();
  std::vector<facts::Fact> fs = {Route("svc", "/users", "GET", {{"gateway_path", "/public/users/"}})};
  RouteIndex idx = m.IndexServerRoutes(fs);
  Lookup got = m.LookupClientMatchesDetailed(idx, "/public/users", "GET");
  ASSERT_EQ(got.refs.size(), 1u);
  EXPECT_EQ(got.refs[0].path, "/users");
  EXPECT_EQ(got.refs[0].full_path, "/public/users");
}

TEST(RouteMatcher, KeysAreTheJoinedSegmentsWhateverThePathLooksLike) {
  const Matcher m = DefaultMatcher();
  // A path without a leading slash or with an empty segment is keyed by its
  // segments joined with single slashes, like any other.
  std::vector<facts::Fact> fs = {Route("a", "api//users/list", "GET"), Route("b", "/api/users/list", "GET")};
  RouteIndex idx = m.IndexServerRoutes(fs);
  Lookup got = m.LookupClientMatchesDetailed(idx, "/edge//api/users/list", "GET");
  EXPECT_EQ(Paths(got.refs), (std::vector<std::string>{"a:api//users/list", "b:/api/users/list"}));
  EXPECT_EQ(got.key, "/api/users/list");
  EXPECT_EQ(Paths(idx.Get("/api/users/list|GET")), (std::vector<std::string>{"a:api//users/list", "b:/api/users/list"}));
  // Client paths of many segments and long texts.
  std::string deep, long_path;
  for (int i = 0; i < 40; ++i) deep += "/s" + std::to_string(i);
  for (int i = 0; i < 30; ++i) long_path += "/segment-of-a-rather-long-path-" + std::to_string(i);
  fs = {Route("c", "/s38/s39", "*"), Route("d", long_path.substr(long_path.size() - 70), "POST")};
  idx = m.IndexServerRoutes(fs);
  got = m.LookupClientMatchesDetailed(idx, deep, "*");
  EXPECT_EQ(Paths(got.refs), std::vector<std::string>{"c:/s38/s39"});
  EXPECT_EQ(got.key, "/s38/s39");
  got = m.LookupClientMatchesDetailed(idx, long_path, "POST");
  ASSERT_EQ(got.refs.size(), 1u);
  EXPECT_EQ(got.refs[0].repo, "d");
  EXPECT_TRUE(long_path.ends_with(got.key));
  EXPECT_TRUE(m.LookupClientMatchesDetailed(idx, long_path, "GET").refs.empty());
}

TEST(RouteMatcher, VersionGuardDropsServersOfAnotherVersion) {
  const Matcher m = DefaultMatcher();
  std::vector<facts::Fact> fs = {Route("a", "/v1/orders/list", "GET"), Route("b", "/orders/list", "GET")};
  RouteIndex idx = m.IndexServerRoutes(fs);
  EXPECT_EQ(Paths(m.LookupClientMatches(idx, "/v2/orders/list", "GET").first),
            std::vector<std::string>{"b:/orders/list"});
  EXPECT_FALSE(m.ServedAtAnotherVersion(idx, "/v2/orders/list", "GET"));
  fs = {Route("a", "/v1/orders/list", "GET")};
  idx = m.IndexServerRoutes(fs);
  EXPECT_TRUE(m.LookupClientMatches(idx, "/v2/orders/list", "GET").first.empty());
  EXPECT_TRUE(m.ServedAtAnotherVersion(idx, "/v2/orders/list", "GET"));
  EXPECT_EQ(m.LookupClientMatches(idx, "/V1/orders/list", "GET").first.size(), 1u);
  // Segments that only look like versions do not guard.
  for (std::string_view client : {"/v/orders/list", "/v2beta/orders/list", "/v1./orders/list", "/v.1/orders/list",
                                  "/v1..2/orders/list"}) {
    EXPECT_EQ(m.LookupClientMatches(idx, client, "GET").first.size(), 1u) << client;
  }
  fs = {Route("a", "/v1.2/orders/list", "GET")};
  idx = m.IndexServerRoutes(fs);
  EXPECT_TRUE(m.ServedAtAnotherVersion(idx, "/v1.3/orders/list", "GET"));
  EXPECT_FALSE(m.ServedAtAnotherVersion(idx, "/v1.2/orders/list", "GET"));
}

TEST(RouteMatcher, ShortPathsMatchExactlyWithoutTheVersionGuard) {
  const Matcher m = DefaultMatcher();
  std::vector<facts::Fact> fs = {Route("a", "/widgets", "GET"), Route("b", "/v1/widgets", "GET")};
  RouteIndex idx = m.IndexServerRoutes(fs);
  Lookup got = m.LookupClientMatchesDetailed(idx, "/widgets", "GET");
  EXPECT_EQ(Paths(got.refs), std::vector<std::string>{"a:/widgets"});
  EXPECT_EQ(got.key, "/widgets");
  EXPECT_TRUE(m.LookupClientMatches(idx, "/gadgets", "GET").first.empty());
  EXPECT_EQ(m.LookupClientMatches(idx, "/gadgets", "GET").second, "/gadgets");
}

TEST(RouteMatcher, LiteralSegmentsMeetParametersOnlyWhenEnabled) {
  std::vector<facts::Fact> fs = {Route("svc", "/api/users/{id}", "GET")};
  const Matcher off = DefaultMatcher();
  RouteIndex idx = off.IndexServerRoutes(fs);
  EXPECT_TRUE(off.LookupClientMatches(idx, "/api/users/42", "GET").first.empty());

  const Matcher on = ParamMatcher();
  idx = on.IndexServerRoutes(fs);
  Lookup got = on.LookupClientMatchesDetailed(idx, "/api/users/42", "GET");
  EXPECT_EQ(Paths(got.refs), std::vector<std::string>{"svc:/api/users/{}"});
  EXPECT_EQ(got.key, "/api/users/42");
  EXPECT_TRUE(got.via_param);
  // Through a longer client path too, and through a server declared for "*".
  fs = {Route("svc", "/api/users/{id}", "*")};
  idx = on.IndexServerRoutes(fs);
  got = on.LookupClientMatchesDetailed(idx, "/edge/api/users/42", "GET");
  EXPECT_EQ(got.key, "/api/users/42");
  EXPECT_TRUE(got.via_param);

  // One literal segment, or a parameter first: never in the parameter index.
  fs = {Route("svc", "/users/{id}", "GET"), Route("svc", "/{tenant}/orders/{id}/lines", "GET")};
  idx = on.IndexServerRoutes(fs);
  EXPECT_TRUE(on.LookupClientMatches(idx, "/users/42", "GET").first.empty());
  EXPECT_TRUE(on.LookupClientMatches(idx, "/acme/orders/7/lines", "GET").first.empty());

  // Two templates fit: no guess.
  fs = {Route("a", "/api/users/{id}", "GET"), Route("b", "/api/{kind}/42", "GET")};
  idx = on.IndexServerRoutes(fs);
  got = on.LookupClientMatchesDetailed(idx, "/api/users/42", "GET");
  EXPECT_TRUE(got.refs.empty());
  EXPECT_EQ(got.key, "/api/users/42");
  EXPECT_FALSE(got.via_param);
}

TEST(RouteMatcher, MockServerRoutesServeNothing) {
  facts::Fact mock = Route("web", "/api/articles", "GET");
  mock.SetProp("test_double", true);
  EXPECT_FALSE(IsIndexedServerRoute(mock));
  EXPECT_FALSE(DefaultMatcher().IsServableRoute(mock));
}

// A client that keeps its server's OpenAPI document declares that server's
// routes too; the routes served by code answer, a document alone still does.
TEST(RouteMatcher, ServedRoutesOutrankRoutesOnlyADocumentDeclares) {
  const Matcher m = DefaultMatcher();
  std::vector<facts::Fact> fs = {Route("web", "/api/users/{id}", "GET", {{"source", "openapi"}}),
                                 Route("api", "/api/users/:id", "GET", {{"framework", "express"}}),
                                 Route("web", "/api/tags/list", "GET", {{"source", "openapi"}})};
  const RouteIndex idx = m.IndexServerRoutes(fs);
  EXPECT_EQ(Paths(m.LookupClientMatches(idx, "/api/users/{}", "GET").first),
            std::vector<std::string>{"api:/api/users/{}"});
  EXPECT_EQ(Paths(m.LookupClientMatches(idx, "/api/tags/list", "GET").first),
            std::vector<std::string>{"web:/api/tags/list"});
}

TEST(RouteMatcher, CaselessFrameworksMatchLiteralSegmentsIgnoringCase) {
  const Matcher m = ParamMatcher();
  std::vector<facts::Fact> fs = {Route("orders", "/api/orders", "GET", {{"framework", "aspnetcore"}}),
                                 Route("catalog", "/api/v1/catalogbrands", "GET", {{"framework", "razorpages"}}),
                                 Route("node", "/api/carts/items", "GET", {{"framework", "express"}}),
                                 Route("orders", "/api/Orders/{id}/Lines", "GET", {{"framework", "aspnetcore"}})};
  const RouteIndex idx = m.IndexServerRoutes(fs);
  const struct {
    std::string_view path;
    std::vector<std::string> want;
  } cases[] = {
      {"/api/Orders", {"orders:/api/orders"}},
      {"/API/ORDERS", {"orders:/api/orders"}},
      {"/api/v1/catalogBrands", {"catalog:/api/v1/catalogbrands"}},
      {"/api/v2/catalogBrands", {}},  // the version guard still holds
      {"/api/Carts/Items", {}},       // case counts for other frameworks
      {"/api/orders/{}/lines", {"orders:/api/Orders/{}/Lines"}},
      {"/api/orders/7/lines", {"orders:/api/Orders/{}/Lines"}},  // literal against parameter
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Paths(m.LookupClientMatches(idx, c.path, "GET").first), c.want) << c.path;
  }
}

// A client whose API root is prepended elsewhere (an interceptor) calls
// /user where its server serves /api/user.
TEST(RouteMatcher, OneSegmentMeetsARouteRightBelowItsServicesMountPrefix) {
  const Matcher m = DefaultMatcher();
  std::vector<facts::Fact> api = {Route("api", "/api/user", "GET"), Route("api", "/api/user", "PUT"),
                                  Route("api", "/api/articles", "GET"), Route("api", "/api/articles/:slug", "GET"),
                                  Route("api", "/api/tags", "GET"), Route("api", "/", "GET")};
  RouteIndex idx = m.IndexServerRoutes(api);
  EXPECT_EQ(Paths(m.LookupClientMatches(idx, "/user", "PUT").first), std::vector<std::string>{"api:/api/user"});
  EXPECT_EQ(Paths(m.LookupClientMatches(idx, "/tags", "GET").first), std::vector<std::string>{"api:/api/tags"});
  EXPECT_TRUE(m.LookupClientMatches(idx, "/tags", "POST").first.empty());  // the method must match
  EXPECT_TRUE(m.LookupClientMatches(idx, "/tags", "*").first.empty());
  EXPECT_TRUE(m.LookupClientMatches(idx, "/slug", "GET").first.empty());

  // Two services that mount the segment, a route outside the prefix, or a
  // prefix no route has a segment below: no match.
  std::vector<facts::Fact> two = api;
  two.push_back(Route("laravel", "/api/tags", "GET"));
  two.push_back(Route("laravel", "/api/profiles/{user}", "GET"));
  idx = m.IndexServerRoutes(two);
  EXPECT_TRUE(m.LookupClientMatches(idx, "/tags", "GET").first.empty());
  EXPECT_EQ(Paths(m.LookupClientMatches(idx, "/user", "GET").first), std::vector<std::string>{"api:/api/user"});
  std::vector<facts::Fact> outside = api;
  outside.push_back(Route("api", "/health", "GET"));
  idx = m.IndexServerRoutes(outside);
  EXPECT_TRUE(m.LookupClientMatches(idx, "/user", "GET").first.empty());
  std::vector<facts::Fact> deep = {Route("deep", "/api/v1/users/list", "GET"), Route("deep", "/api/v2/users", "GET")};
  idx = m.IndexServerRoutes(deep);
  EXPECT_EQ(Paths(m.LookupClientMatches(idx, "/users", "GET").first), std::vector<std::string>{});
  // Routes that ignore case meet the segment in any case.
  std::vector<facts::Fact> aspnet = {Route("shop", "/api/Orders", "GET", {{"framework", "aspnetcore"}}),
                                     Route("shop", "/api/Orders/{id}", "GET", {{"framework", "aspnetcore"}})};
  idx = m.IndexServerRoutes(aspnet);
  EXPECT_EQ(Paths(m.LookupClientMatches(idx, "/orders", "GET").first), std::vector<std::string>{"shop:/api/Orders"});
}

TEST(RouteMatcher, PathSuffixSetTellsWhetherAnyServerHasThePath) {
  const Matcher m = DefaultMatcher();
  std::vector<facts::Fact> fs = {Route("a", "/items/all", "POST", {{"type", "page"}}), Route("", "/ghost/path", "GET")};
  PathSuffixSet set = m.IndexServerPathSuffixes(fs);
  EXPECT_TRUE(m.ClientPathHasServer(set, "/shop/items/all"));  // no type test here
  EXPECT_FALSE(m.ClientPathHasServer(set, "/ghost/path"));     // no repository
}

TEST(RouteMatcher, ServiceAliases) {
  vocab::Set v = vocab::Default();
  v.service_aliases = {{"billing", "billing-svc"}, {"blank", ""}};
  const Matcher m(v);
  EXPECT_EQ(m.ServiceAlias("billing"), (std::pair<std::string, bool>{"billing-svc", true}));
  EXPECT_FALSE(m.ServiceAlias("blank").second);
  EXPECT_FALSE(m.ServiceAlias("").second);
  EXPECT_FALSE(m.ServiceAlias("other").second);
}

}  // namespace
}  // namespace tarvo::routeindex
