/*
 * Checks how client calls are paired with server routes, from text normalization up to lookups in
 * a built index. Most lookup tests follow one path: Route builds facts, IndexServerRoutes turns
 * them into an index, a lookup is asked for a path and method, and Paths flattens the answer into
 * "repo:path" strings. The index and the lookup normally come from the same matcher, because its
 * vocabulary affects both normalization and parameter matching. Many expectations are empty lists:
 * a wrong link is treated as just as much a failure as a missed one.
 */
#include "internal/linkers/crossrepo/routeindex/matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvo::routeindex {
namespace {

// An empty method leaves the prop unset, so a test can build a route with no method at all. The
// extra props are set after the method, so a "method" entry among them would replace the argument.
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

// Starts from the default vocabulary and changes one switch, so a result that differs from
// DefaultMatcher's comes from that switch alone.
Matcher ParamMatcher() {
  vocab::Set v = vocab::Default();
  v.match_literal_against_params = true;
  return Matcher(std::move(v));
}

// Keeps the order of the refs, so the comparisons below also pin the order of the answer and would
// show a ref returned twice. It prints full_path, which holds the normalized path: a route named
// /users/:id shows as "/users/{}".
std::vector<std::string> Paths(const std::vector<RouteRef>& refs) {
  std::vector<std::string> out;
  for (const RouteRef& r : refs) out.push_back(r.repo + ":" + r.full_path);
  return out;
}

// An empty result means the text names no request method, which later keeps such a route out of
// the index. "all", "use", "draw" and "middleware" end up there, while "*" and "any" pass through
// as methods of their own.
TEST(RouteMatcher, NormalizesMethods) {
  struct Case {
    std::string_view in, want;
  } cases[] = {{"get", "GET"},   {"  Get ", "GET"},  {"GET", "GET"},   {"all", ""},         {"use", ""},
               {"DRAW", ""},     {"middleware", ""}, {"", ""},         {"*", "*"},          {"options", "OPTIONS"},
               {"any", "ANY"}};
  for (const Case& c : cases) EXPECT_EQ(NormalizeMethod(c.in), c.want) << c.in;
}

// The order of the steps shows in the results: "/users/{id}.json" loses its extension first, and
// only then is "{id}" seen as a parameter. A single slash stays as the root, while "//" is
// stripped down to nothing. Extensions match by exact case and one at most is removed, so
// "/data.xml.json" keeps ".xml". A lone "{" is not a wrapped parameter, but a lone ":" does count
// as one. Empty inner segments and query text are left as they are.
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

// The second column is the number of leading segments known to be a prefix, and each number up to
// it may yield a shorter key. With 2, "/api/v1/users" gives the whole path, then the path without
// "api", then the path without "api" and "v1". The whole path is always first, and a path with no
// segments is returned as written.
TEST(RouteMatcher, KeyPathsTakeOffOnlyTheKnownPrefix) {
  const Matcher m = DefaultMatcher();
  const struct {
    std::string_view path;
    size_t prefix;
    std::vector<std::string> want;
  } cases[] = {
      {"/api/v1/users", 0, {"/api/v1/users"}},
      {"/api/v1/users", 2, {"/api/v1/users", "/v1/users", "/users"}},
      {"/api/users", 5, {"/api/users", "/users"}},     // one segment is always left
      {"/api/{}/users", 2, {"/api/{}/users", "/users"}},  // never a parameter first
      {"api//users", 1, {"/api/users", "/users"}},
      {"/", 1, {"/"}},
  };
  for (const auto& c : cases) EXPECT_EQ(m.ServerKeyPaths(c.path, c.prefix), c.want) << c.path;
}

// Generic means no segments at all, or one segment that the vocabulary lists, compared in lower
// case. A parameter makes a path neither generic nor single-segment, which is why "/{}" is false
// in both groups.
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
  // The root route separates the two tests: it has a repository, a method and a routable type, so
  // it is indexed, yet its path is too generic to be servable.
  const facts::Fact generic = Route("svc", "/", "GET");
  EXPECT_TRUE(IsIndexedServerRoute(generic));
  EXPECT_FALSE(m.IsServableRoute(generic));
  // Each of these facts breaks one shared condition: a page type, a USE method, no method, the
  // client role, and the graphql type. Both predicates must therefore reject all five.
  for (const facts::Fact& f : {Route("svc", "/orders/list", "GET", {{"type", "page"}}),
                               Route("svc", "/orders/list", "USE"), Route("svc", "/orders/list", ""),
                               Route("svc", "/orders/list", "GET", {{"role", "client"}}),
                               Route("svc", "getUser", "POST", {{"type", "graphql"}})}) {
    EXPECT_FALSE(IsIndexedServerRoute(f)) << f.name.view();
    EXPECT_FALSE(m.IsServableRoute(f)) << f.name.view();
  }
  // The repository is needed for indexing and linking but not for being servable, so this route
  // passes only the middle check.
  facts::Fact no_repo = Route("", "/orders/list", "GET");
  EXPECT_FALSE(IsIndexedServerRoute(no_repo));
  EXPECT_TRUE(m.IsServableRoute(no_repo));
  EXPECT_FALSE(m.IsLinkable(no_repo));
  facts::Fact typed = Route("svc", "/orders/list", "GET");
  typed.SetProp("method", int64_t{3});  // a prop of another type counts as absent
  EXPECT_FALSE(IsIndexedServerRoute(typed));
}

// The method is trimmed and put in upper case, but the name stays raw, so "/users/:id" and
// "/users/{id}" give different identities.
TEST(RouteMatcher, IdentitiesNameRepositoryMethodAndRawName) {
  const facts::Fact f = Route("svc", "/users/:id", " get");
  // The explicit length is needed because the text holds NUL separators, at which a plain C string
  // would end. It is 3 for svc, 1, 3 for GET, 1, and 10 for the name, 18 in all.
  EXPECT_EQ(RouteIdentity(f), std::string("svc\0GET\0/users/:id", 18));
  EXPECT_EQ(RepoFromIdentity(RouteIdentity(f)), "svc");
  // Text without a separator comes back whole instead of empty.
  EXPECT_EQ(RepoFromIdentity("plain"), "plain");
}

TEST(RouteMatcher, WholePathsMatchAndExactMethodsComeFirst) {
  const Matcher m = DefaultMatcher();
  // The "*" route is put first on purpose: the GET route must win by its method, not by its place
  // in the input.
  std::vector<facts::Fact> fs = {Route("b", "/api/users", "*"), Route("a", "/api/users", "GET")};
  RouteIndex idx = m.IndexServerRoutes(fs);
  Lookup got = m.LookupClientMatchesDetailed(idx, "/api/users", "GET");
  EXPECT_EQ(Paths(got.refs), std::vector<std::string>{"a:/api/users"});
  EXPECT_EQ(got.key, "/api/users");
  EXPECT_FALSE(got.via_param);
  // Without a GET route the "*" route answers, and a client "*" meets any verb.
  fs = {Route("b", "/api/users", "*")};
  idx = m.IndexServerRoutes(fs);
  EXPECT_EQ(Paths(m.LookupClientMatches(idx, "/api/users", "GET").first), std::vector<std::string>{"b:/api/users"});
  fs = {Route("c", "/api/users", "PATCH")};
  idx = m.IndexServerRoutes(fs);
  EXPECT_EQ(Paths(m.LookupClientMatches(idx, "/api/users", "*").first), std::vector<std::string>{"c:/api/users"});
  // A concrete client verb does not meet another concrete verb; the wildcard has to be on one of
  // the two sides.
  EXPECT_TRUE(m.LookupClientMatches(idx, "/api/users", "GET").first.empty());
}

// A call links to a route only when the whole path matches once known
// bases are taken off; sharing a tail, or a different literal segment,
// links to nothing.
TEST(RouteMatcher, NoLinkBetweenDifferentEndpoints) {
  const Matcher m = DefaultMatcher();
  std::vector<facts::Fact> fs = {
      Route("docs", "/v1/templates/{templateId}", "DELETE"), Route("docs", "/users/{userId}", "GET"),
      Route("docs", "/v1/executions/{executionId}", "GET"), Route("svc", "/users/list", "GET"),
      Route("svc", "/internal/users/list", "GET"), Route("svc", "/api/users", "GET"),
  };
  // The docs routes do not all begin with v1, so they share no prefix, and svc has no common first
  // segment either. Apart from the version segment, no base can be taken off here.
  const RouteIndex idx = m.IndexServerRoutes(fs);
  const struct {
    std::string_view path, method;
    std::vector<std::string> want;
  } cases[] = {
      {"/v1/admin/templates/{}", "DELETE", {}},
      {"/v1/admin/users/{}", "GET", {}},
      {"/v1/agents/{}/executions/{}", "GET", {}},
      {"/gateway/api/users", "GET", {}},
      {"/v2/users/{}", "GET", {}},
      {"/users/list", "GET", {"svc:/users/list"}},
      {"/internal/users/list", "GET", {"svc:/internal/users/list"}},
      {"/v1/templates/{}", "DELETE", {"docs:/v1/templates/{}"}},
      {"/templates/{}", "DELETE", {"docs:/v1/templates/{}"}},  // below the version a base may hold
  };
  for (const auto& c : cases) EXPECT_EQ(Paths(m.LookupClientMatches(idx, c.path, c.method).first), c.want) << c.path;
}

// Three sources of a base are tried together: the route's own mount_prefix, the prefix shared
// within a repository, and the base passed with the call. The nest repository has /health and edge
// has /status/all so that neither gets a shared prefix, which leaves the recorded ones to explain
// their matches.
TEST(RouteMatcher, KnownBasesAreTakenOff) {
  const Matcher m = DefaultMatcher();
  // A route records the prefix it was mounted under; a repository's routes
  // share /api; a client records its base.
  std::vector<facts::Fact> fs = {
      Route("nest", "/api/v1/users", "GET", {{"mount_prefix", "/api/v1"}}), Route("nest", "/health", "GET"),
      Route("shop", "/api/orders", "GET"), Route("shop", "/api/orders/:id", "GET"), Route("shop", "/api/tags", "GET"),
      Route("edge", "/internal/api/v1/flows", "POST"), Route("edge", "/status/all", "GET"),
      Route("posts", "/users/:id/posts/:postId", "GET", {{"mount_prefix", "/users/:id/posts"}}),
  };
  const RouteIndex idx = m.IndexServerRoutes(fs);
  const struct {
    std::string_view path, base, method;
    std::vector<std::string> want;
  } cases[] = {
      {"/users", "", "GET", {"nest:/api/v1/users"}},
      {"/v1/users", "", "GET", {"nest:/api/v1/users"}},
      {"/api/v1/users", "", "GET", {"nest:/api/v1/users"}},
      {"/users", "/api/v1", "GET", {"nest:/api/v1/users"}},
      {"/users", "/api/v2", "GET", {}},  // the base names another version
      {"/orders/{}", "", "GET", {"shop:/api/orders/{}"}},
      {"/tags", "", "GET", {"shop:/api/tags"}},
      {"/flows", "", "POST", {}},  // no prefix known for edge
      {"/v1/flows", "/internal/api", "POST", {"edge:/internal/api/v1/flows"}},
      {"/flows", "/internal/api/v1", "POST", {"edge:/internal/api/v1/flows"}},
      {"/other/v1/flows", "/internal/api", "POST", {}},
      {"/posts/{}", "", "GET", {}},  // a prefix holding a parameter is known only up to it
  };
  // The base is a separate argument and is set before the path. For "/internal/api" with
  // "/v1/flows" the two together spell edge's route, while "/other/v1/flows" under the same base
  // has a segment too many and finds nothing.
  for (const auto& c : cases) {
    EXPECT_EQ(Paths(m.LookupClientCall(idx, c.path, c.base, c.method).refs), c.want) << c.base << c.path;
  }
}

TEST(RouteMatcher, HostsTheClusterServes) {
  vocab::Set v = vocab::Default();
  // No route of billing-svc is indexed below, so the host "billing" can only be accepted through
  // this alias.
  v.service_aliases = {{"billing", "billing-svc"}};
  const Matcher m(v);
  std::vector<facts::Fact> fs = {Route("orders-api", "/orders/list", "GET")};
  const RouteIndex idx = m.IndexServerRoutes(fs);
  // Ports do not count, loopback names are accepted with or without one, and a repository name
  // matches although its separators differ: "orders_api:80" and "ordersapi.internal" both stand
  // for orders-api.
  for (std::string_view host : {"localhost:3000", "127.0.0.1", "[::1]:8080", "orders_api:80", "ordersapi.internal",
                                "billing", "api.localhost"}) {
    EXPECT_TRUE(m.ServesHost(idx, host)) << host;
  }
  // A shared first word is not enough: "orders.example.com" does not name orders-api. An empty
  // host is not served either.
  for (std::string_view host : {"api.github.com", "orders.example.com", "", "example.org:443"}) {
    EXPECT_FALSE(m.ServesHost(idx, host)) << host;
  }
}

TEST(RouteMatcher, GatewayPathsAreIndexedToo) {
  const Matcher m = DefaultMatcher();
  // The trailing slash shows that the gateway path is normalized like a route name; without that
  // the lookup for "/public/users" would miss.
  std::vector<facts::Fact> fs = {Route("svc", "/users", "GET", {{"gateway_path", "/public/users/"}})};
  RouteIndex idx = m.IndexServerRoutes(fs);
  Lookup got = m.LookupClientMatchesDetailed(idx, "/public/users", "GET");
  ASSERT_EQ(got.refs.size(), 1u);
  // The ref keeps the route's own path apart from the address that matched, so a caller can tell
  // that the hit came through the gateway.
  EXPECT_EQ(got.refs[0].path, "/users");
  EXPECT_EQ(got.refs[0].full_path, "/public/users");
}

TEST(RouteMatcher, KeysAreTheJoinedSegmentsWhateverThePathLooksLike) {
  const Matcher m = DefaultMatcher();
  // A path without a leading slash or with an empty segment is keyed by its
  // segments joined with single slashes, like any other.
  std::vector<facts::Fact> fs = {Route("a", "api//users/list", "GET"), Route("b", "/api/users/list", "GET")};
  RouteIndex idx = m.IndexServerRoutes(fs);
  Lookup got = m.LookupClientMatchesDetailed(idx, "//api/users//list", "GET");
  // The key is built from joined segments, but full_path still shows a's double slash. Both routes
  // end up under one key, so both are returned.
  EXPECT_EQ(Paths(got.refs), (std::vector<std::string>{"a:api//users/list", "b:/api/users/list"}));
  EXPECT_EQ(got.key, "/api/users/list");
  // An index key is the joined path, a bar and the method, so this entry can be read directly
  // without a lookup.
  EXPECT_EQ(Paths(idx.Get("/api/users/list|GET")), (std::vector<std::string>{"a:api//users/list", "b:/api/users/list"}));
  // Paths of many segments and long texts.
  std::string deep, long_path;
  // Gives 40 segments, "/s0" to "/s39", while the next loop gives 30 segments and 980 characters.
  // One stresses the number of segments, the other the length of the text.
  for (int i = 0; i < 40; ++i) deep += "/s" + std::to_string(i);
  for (int i = 0; i < 30; ++i) long_path += "/segment-of-a-rather-long-path-" + std::to_string(i);
  fs = {Route("c", deep, "*"), Route("d", long_path, "POST")};
  idx = m.IndexServerRoutes(fs);
  got = m.LookupClientMatchesDetailed(idx, deep, "*");
  EXPECT_EQ(Paths(got.refs), std::vector<std::string>{"c:" + deep});
  // Dropping the first three characters removes "/s0" and leaves "/s1" to "/s39". Such a tail of
  // 39 segments must not match, however much of the route it covers.
  EXPECT_TRUE(m.LookupClientMatchesDetailed(idx, deep.substr(3), "*").refs.empty());
  got = m.LookupClientMatchesDetailed(idx, long_path, "POST");
  ASSERT_EQ(got.refs.size(), 1u);
  EXPECT_EQ(got.refs[0].repo, "d");
  // The long key must come back complete, with nothing cut off.
  EXPECT_EQ(got.key, long_path);
  EXPECT_TRUE(m.LookupClientMatchesDetailed(idx, long_path, "GET").refs.empty());
}

TEST(RouteMatcher, VersionsMustAgree) {
  const Matcher m = DefaultMatcher();
  std::vector<facts::Fact> fs = {Route("a", "/v1/orders/list", "GET"), Route("b", "/orders/list", "GET")};
  RouteIndex idx = m.IndexServerRoutes(fs);
  // A version segment the server lacks is no base the client is known to
  // have: only a's own version meets it.
  EXPECT_TRUE(m.LookupClientMatches(idx, "/v2/orders/list", "GET").first.empty());
  // The separate query explains the empty lookup above: the rest of the path and the method fit a
  // route whose version is not the one asked for.
  EXPECT_TRUE(m.ServedAtAnotherVersion(idx, "/v2/orders/list", "GET"));
  EXPECT_EQ(Paths(m.LookupClientMatches(idx, "/v1/orders/list", "GET").first),
            std::vector<std::string>{"a:/v1/orders/list"});
  // A client that names no version may meet a's route below its v1 as well as b's plain one, so
  // both are returned.
  EXPECT_EQ(Paths(m.LookupClientMatches(idx, "/orders/list", "GET").first),
            (std::vector<std::string>{"a:/v1/orders/list", "b:/orders/list"}));
  // Without a version in the path or in a base there is nothing to disagree with, so the answer is
  // false even though a serves v1.
  EXPECT_FALSE(m.ServedAtAnotherVersion(idx, "/orders/list", "GET"));
  EXPECT_TRUE(m.LookupClientCall(idx, "/orders/list", "/v2", "GET").refs.size() == 1u);  // b has no version
  fs = {Route("a", "/v1/orders/list", "GET")};
  idx = m.IndexServerRoutes(fs);
  EXPECT_TRUE(m.LookupClientCall(idx, "/orders/list", "/v2", "GET").refs.empty());
  // Here the version comes from the base argument. It conflicts with a's v1 just as a v2 written
  // in the path would, whereas the previous check without a base was false.
  EXPECT_TRUE(m.ServedAtAnotherVersion(idx, "/orders/list", "GET", "/v2"));
  EXPECT_TRUE(m.LookupClientMatches(idx, "/V1/orders/list", "GET").first.empty());  // case counts
  // Segments that only look like versions are literals.
  for (std::string_view client : {"/v/orders/list", "/v2beta/orders/list", "/v1./orders/list", "/v.1/orders/list",
                                  "/v1..2/orders/list"}) {
    EXPECT_TRUE(m.LookupClientMatches(idx, client, "GET").first.empty()) << client;
    EXPECT_FALSE(m.ServedAtAnotherVersion(idx, client, "GET")) << client;
  }
  // A dotted version is compared as a whole: v1.3 is another version than v1.2 although the first
  // number agrees, and v1.2 itself is not.
  fs = {Route("a", "/v1.2/orders/list", "GET")};
  idx = m.IndexServerRoutes(fs);
  EXPECT_TRUE(m.ServedAtAnotherVersion(idx, "/v1.3/orders/list", "GET"));
  EXPECT_FALSE(m.ServedAtAnotherVersion(idx, "/v1.2/orders/list", "GET"));
}

TEST(RouteMatcher, ShortPathsMatchWholeToo) {
  const Matcher m = DefaultMatcher();
  // One-segment paths get no special refusal: "/widgets" matches whole, and "/gadgets" matches b's
  // route once v2 is taken off.
  std::vector<facts::Fact> fs = {Route("a", "/widgets", "GET"), Route("b", "/v2/gadgets", "GET")};
  RouteIndex idx = m.IndexServerRoutes(fs);
  Lookup got = m.LookupClientMatchesDetailed(idx, "/widgets", "GET");
  EXPECT_EQ(Paths(got.refs), std::vector<std::string>{"a:/widgets"});
  EXPECT_EQ(got.key, "/widgets");
  EXPECT_EQ(Paths(m.LookupClientMatches(idx, "/gadgets", "GET").first), std::vector<std::string>{"b:/v2/gadgets"});
  EXPECT_TRUE(m.LookupClientMatches(idx, "/tools", "GET").first.empty());
  // On a miss the second value is still the client's path, so a caller can report what was looked
  // up.
  EXPECT_EQ(m.LookupClientMatches(idx, "/tools", "GET").second, "/tools");
}

// A literal client segment meets a parameter of a server route where no
// server route has that literal at that place; a literal never meets a
// different literal, and two templates that fit leave the call unmatched.
TEST(RouteMatcher, LiteralSegmentsMeetParametersWhereNoRouteHasThatLiteral) {
  const Matcher m = DefaultMatcher();
  std::vector<facts::Fact> fs = {Route("svc", "/auth/oauth/:provider", "GET"),
                                 Route("svc", "/api/users/{id}/settings", "GET"), Route("svc", "/api/users/me", "GET"),
                                 Route("svc", "/api/users/{id}", "DELETE")};
  RouteIndex idx = m.IndexServerRoutes(fs);
  Lookup got = m.LookupClientMatchesDetailed(idx, "/auth/oauth/APPLE", "GET");
  EXPECT_EQ(Paths(got.refs), std::vector<std::string>{"svc:/auth/oauth/{}"});
  // The key keeps the literal the client sent, in its own case, while the ref shows the template.
  // via_param is what tells this match from an exact one.
  EXPECT_EQ(got.key, "/auth/oauth/APPLE");
  EXPECT_TRUE(got.via_param);
  // The GET route /api/users/me is what blocks the "me" rows, even for DELETE. With 42 in the same
  // place no route claims the literal, so the parameter can take it and only the method decides.
  const struct {
    std::string_view path, method;
    std::vector<std::string> want;
  } cases[] = {
      {"/api/users/42/settings", "GET", {"svc:/api/users/{}/settings"}},
      {"/api/users/me/settings", "GET", {}},  // me is a route's literal there
      {"/api/users/me", "DELETE", {}},        // whatever the method
      {"/api/users/42", "DELETE", {"svc:/api/users/{}"}},
      {"/api/users/42", "GET", {}},          // the method must match
      {"/api/teams/42/settings", "GET", {}},  // a literal never meets another
      {"/auth/oauth/APPLE/exists", "GET", {}},
      {"/api/users/{}/settings", "GET", {"svc:/api/users/{}/settings"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Paths(m.LookupClientMatches(idx, c.path, c.method).first), c.want) << c.path << " " << c.method;
  }
  // The vocabulary's match_literal_against_params lets a literal meet a
  // parameter even where a route has it.
  const Matcher loose = ParamMatcher();
  // The index is rebuilt from the same facts, so the changed vocabulary alone turns the empty
  // result for "/api/users/me/settings" into a match.
  idx = loose.IndexServerRoutes(fs);
  EXPECT_EQ(Paths(loose.LookupClientMatches(idx, "/api/users/me/settings", "GET").first),
            std::vector<std::string>{"svc:/api/users/{}/settings"});

  // Below a known prefix too, and through a server declared for "*"; never
  // through a longer client path.
  fs = {Route("svc", "/api/users/{id}/posts", "*", {{"mount_prefix", "/api"}})};
  idx = m.IndexServerRoutes(fs);
  // Two relaxations meet in one lookup: api is taken off the route as its mount prefix, and 42 is
  // taken by {id}. The key remains the path the client called, not the longer server path.
  got = m.LookupClientMatchesDetailed(idx, "/users/42/posts", "GET");
  EXPECT_EQ(got.key, "/users/42/posts");
  EXPECT_TRUE(got.via_param);
  EXPECT_TRUE(m.LookupClientMatchesDetailed(idx, "/edge/api/users/42/posts", "GET").refs.empty());

  // One literal segment, or a parameter first: never met by a literal.
  fs = {Route("svc", "/users/{id}", "GET"), Route("svc", "/{tenant}/orders/{id}/lines", "GET")};
  // "/users/{id}" has a single literal to identify it and "/{tenant}/orders/{id}/lines" begins
  // with a parameter. Both are too weak as evidence, so 42 and acme find nothing.
  idx = m.IndexServerRoutes(fs);
  EXPECT_TRUE(m.LookupClientMatches(idx, "/users/42", "GET").first.empty());
  EXPECT_TRUE(m.LookupClientMatches(idx, "/acme/orders/7/lines", "GET").first.empty());

  // users is a literal there, which {kind} does not take; where that is
  // lifted two templates fit: no guess.
  fs = {Route("a", "/api/users/{id}", "GET"), Route("b", "/api/{kind}/42", "GET")};
  idx = m.IndexServerRoutes(fs);
  // Under the default vocabulary only a's template is left, since b would need {kind} to take the
  // literal users.
  EXPECT_EQ(Paths(m.LookupClientMatches(idx, "/api/users/42", "GET").first), std::vector<std::string>{"a:/api/users/{}"});
  idx = loose.IndexServerRoutes(fs);
  got = loose.LookupClientMatchesDetailed(idx, "/api/users/42", "GET");
  // Both templates fit now, so the lookup gives up instead of choosing one. The result looks like
  // a plain miss: no refs, the client's path as key, and via_param false.
  EXPECT_TRUE(got.refs.empty());
  EXPECT_EQ(got.key, "/api/users/42");
  EXPECT_FALSE(got.via_param);
}

// Path, method and repository would all qualify this route; the test_double prop alone makes both
// predicates refuse it.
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
  // The web repository declares one route that api also serves and one that nobody else has. This
  // shows that rank is settled for each path, not for a whole repository.
  const RouteIndex idx = m.IndexServerRoutes(fs);
  EXPECT_EQ(Paths(m.LookupClientMatches(idx, "/api/users/{}", "GET").first),
            std::vector<std::string>{"api:/api/users/{}"});
  EXPECT_EQ(Paths(m.LookupClientMatches(idx, "/api/tags/list", "GET").first),
            std::vector<std::string>{"web:/api/tags/list"});
}

// Whether case counts depends on the framework of the server route, not on the client. The refs
// keep the server's spelling, so "/api/orders/7/lines" answers with "/api/Orders/{}/Lines".
TEST(RouteMatcher, CaselessFrameworksMatchLiteralSegmentsIgnoringCase) {
  const Matcher m = ParamMatcher();
  std::vector<facts::Fact> fs = {Route("orders", "/api/orders", "GET", {{"framework", "aspnetcore"}}),
                                 Route("catalog", "/api/v1/catalogbrands", "GET", {{"framework", "razorpages"}}),
                                 Route("node", "/api/carts/items", "GET", {{"framework", "express"}}),
                                 Route("orders", "/api/Orders/{id}/Lines", "GET", {{"framework", "aspnetcore"}})};
  // The vocabulary that lets literals meet parameters is used here so that the last row can
  // combine both rules: Orders and Lines differ in case while 7 fills {id}.
  const RouteIndex idx = m.IndexServerRoutes(fs);
  const struct {
    std::string_view path;
    std::vector<std::string> want;
  } cases[] = {
      {"/api/Orders", {"orders:/api/orders"}},
      {"/API/ORDERS", {"orders:/api/orders"}},
      {"/api/v1/catalogBrands", {"catalog:/api/v1/catalogbrands"}},
      {"/api/v2/catalogBrands", {}},  // another version
      {"/api/Carts/Items", {}},       // case counts for other frameworks
      {"/api/orders/{}/lines", {"orders:/api/Orders/{}/Lines"}},
      {"/api/orders/7/lines", {"orders:/api/Orders/{}/Lines"}},  // literal against parameter
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Paths(m.LookupClientMatches(idx, c.path, "GET").first), c.want) << c.path;
  }
}

// A client whose API root is prepended elsewhere (an interceptor) calls
// /user where its server serves /api/user: the prefix all of a service's
// routes share is a known prefix.
TEST(RouteMatcher, TheMountPrefixAServicesRoutesShareIsKnown) {
  const Matcher m = DefaultMatcher();
  // The "/" route has no segments and does not prevent api from being known as the shared prefix.
  std::vector<facts::Fact> api = {Route("api", "/api/user", "GET"), Route("api", "/api/user", "PUT"),
                                  Route("api", "/api/articles", "GET"), Route("api", "/api/articles/:slug", "GET"),
                                  Route("api", "/api/tags", "GET"), Route("api", "/", "GET")};
  RouteIndex idx = m.IndexServerRoutes(api);
  EXPECT_EQ(Paths(m.LookupClientMatches(idx, "/user", "PUT").first), std::vector<std::string>{"api:/api/user"});
  EXPECT_EQ(Paths(m.LookupClientMatches(idx, "/articles/{}", "GET").first),
            std::vector<std::string>{"api:/api/articles/{}"});
  EXPECT_TRUE(m.LookupClientMatches(idx, "/tags", "POST").first.empty());  // the method must match
  // A parameter's name is not a segment: "/slug" must not find the route declared with ":slug".
  EXPECT_TRUE(m.LookupClientMatches(idx, "/slug", "GET").first.empty());

  // Two services that mount the segment both answer (the signal chooses);
  // a route outside the prefix leaves none known.
  std::vector<facts::Fact> two = api;
  two.push_back(Route("laravel", "/api/tags", "GET"));
  // The second laravel route is needed, because a repository with one route has no shared prefix
  // and "/tags" would then find only api's route.
  two.push_back(Route("laravel", "/api/profiles/{user}", "GET"));
  idx = m.IndexServerRoutes(two);
  EXPECT_EQ(Paths(m.LookupClientMatches(idx, "/tags", "GET").first),
            (std::vector<std::string>{"api:/api/tags", "laravel:/api/tags"}));
  std::vector<facts::Fact> outside = api;
  // One route outside /api is enough to remove the shared prefix for the whole repository, so
  // "/user" stops matching.
  outside.push_back(Route("api", "/health", "GET"));
  idx = m.IndexServerRoutes(outside);
  EXPECT_TRUE(m.LookupClientMatches(idx, "/user", "GET").first.empty());
  // One route alone shares no prefix with others.
  std::vector<facts::Fact> lone = {Route("lone", "/api/users/list", "GET")};
  idx = m.IndexServerRoutes(lone);
  EXPECT_TRUE(m.LookupClientMatches(idx, "/list", "GET").first.empty());
  EXPECT_TRUE(m.LookupClientMatches(idx, "/users/list", "GET").first.empty());
  // Routes that ignore case meet the segment in any case.
  std::vector<facts::Fact> aspnet = {Route("shop", "/api/Orders", "GET", {{"framework", "aspnetcore"}}),
                                     Route("shop", "/api/Orders/{id}", "GET", {{"framework", "aspnetcore"}})};
  idx = m.IndexServerRoutes(aspnet);
  // The client's lower-case "/orders" meets "/api/Orders" once api is taken off, so ignoring case
  // and removing the prefix work together.
  EXPECT_EQ(Paths(m.LookupClientMatches(idx, "/orders", "GET").first), std::vector<std::string>{"shop:/api/Orders"});
}

// This set answers a weaker question than the index: whether a path exists on any server. A page
// route that the index would refuse still counts, but the whole path must fit and the route must
// name a repository.
TEST(RouteMatcher, PathSuffixSetTellsWhetherAnyServerHasThePath) {
  const Matcher m = DefaultMatcher();
  std::vector<facts::Fact> fs = {Route("a", "/items/all", "POST", {{"type", "page"}}), Route("", "/ghost/path", "GET")};
  PathSuffixSet set = m.IndexServerPathSuffixes(fs);
  EXPECT_TRUE(m.ClientPathHasServer(set, "/items/all"));  // no type test here
  EXPECT_FALSE(m.ClientPathHasServer(set, "/shop/items/all"));
  EXPECT_FALSE(m.ClientPathHasServer(set, "/ghost/path"));     // no repository
}

TEST(RouteMatcher, ServiceAliases) {
  vocab::Set v = vocab::Default();
  // The blank target checks that an alias leading nowhere is reported as not found, the same as an
  // unknown or empty name.
  v.service_aliases = {{"billing", "billing-svc"}, {"blank", ""}};
  const Matcher m(v);
  EXPECT_EQ(m.ServiceAlias("billing"), (std::pair<std::string, bool>{"billing-svc", true}));
  EXPECT_FALSE(m.ServiceAlias("blank").second);
  EXPECT_FALSE(m.ServiceAlias("").second);
  EXPECT_FALSE(m.ServiceAlias("other").second);
}

}  // namespace
}  // namespace tarvo::routeindex
