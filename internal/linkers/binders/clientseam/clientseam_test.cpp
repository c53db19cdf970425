/*
 * Exercises the client-seam binder on small fact lists built in memory. Helpers build Go symbols
 * with "calls" relations and recorded calls, the binder runs over a store holding them, and the
 * resulting routes are rendered as text lines and compared in store order. The cases cover which
 * callees count as seams, where a route's method comes from, which of several callers gives a
 * route its position, and that the transient props are gone afterwards. The last case skips the
 * binder and calls reachesHTTP directly on a very long chain.
 */
#include "internal/linkers/binders/clientseam/clientseam.h"

#include <gtest/gtest.h>

#include "internal/facts/graph_testutil.h"
#include "internal/facts/store.h"

namespace tarvo::binders::clientseam {
namespace {

using facts::testing::F;

// Joins the three parts with zero bytes added as single characters, since appending the literal
// "\0" as a C string would add nothing. Both separators are written even for an empty method:
// Entry("client.fetch", "/x", "") ends in a zero byte, which is how a call that states no method
// is recorded.
std::string Entry(std::string_view callee, std::string_view path, std::string_view method) {
  std::string e(callee);
  e += '\0';
  e += path;
  e += '\0';
  e += method;
  return e;
}

F Sym(std::string_view repo, std::string_view name, std::string_view file, int line) {
  return F("symbol", name).Repo(repo).File(file).Line(line).Prop("language", "go");
}

// Stores the entries in the order given; the tests with several entries on one symbol expect their
// routes in that same order.
F Calls(F f, std::vector<std::string> entries) {
  return f.Prop("client_path_calls", base::StringList(entries.begin(), entries.end()));
}

// A fetch wrapper over net/http and a typed client method over fetch.
std::vector<facts::Fact> Wrappers(std::string_view repo) {
  // client.fetch reaches the primitive in one step and client.getUser in two, through fetch.
  // client.format calls only fmt.Sprintf, so it is the wrapper that must never act as a seam.
  return {
      Sym(repo, "client.fetch", "client/fetch.go", 3).Rel("calls", "net/http.NewRequest"),
      Sym(repo, "client.getUser", "client/users.go", 10).Rel("calls", "client.fetch"),
      Sym(repo, "client.format", "client/fmt.go", 2).Rel("calls", "fmt.Sprintf"),
  };
}

// "repo method path file:line seam" of every route in store order.
std::vector<std::string> Routes(const facts::Store& store) {
  std::vector<std::string> out;
  for (const facts::Fact& f : store.ByKind("route")) {
    out.push_back(f.repo.str() + " " + f.PropString("method").str() + " " + f.name.str() + " " + f.file.str() + ":" +
                  std::to_string(f.line) + " " + f.PropString("seam").str());
  }
  return out;
}

// Runs the binder on a fresh store and also checks that no symbol keeps its recorded calls, so
// each test built on this helper covers the cleanup too. The facts are taken by value, which
// leaves the caller's list usable for a second store.
std::vector<std::string> Bind(std::vector<facts::Fact> facts) {
  facts::Store store;
  store.Add(std::move(facts));
  Binder b;
  EXPECT_TRUE(b.Bind(base::Context(), store).ok());
  for (const facts::Fact& f : store.ByKind("symbol")) {
    EXPECT_EQ(f.Prop("client_path_calls"), nullptr) << f.name.view();
  }
  return Routes(store);
}

TEST(ClientSeam, CallThroughAWrapperBecomesAClientRoute) {
  auto facts = Wrappers("svc");
  facts.push_back(Calls(Sym("svc", "api.handler", "api/handler.go", 20), {Entry("client.getUser", "/users/1", "GET")}));
  facts::Store store;
  store.Add(facts);
  Binder b;
  ASSERT_TRUE(b.Bind(base::Context(), store).ok());
  const std::vector<facts::Fact> routes = store.ByKind("route");
  ASSERT_EQ(routes.size(), 1u);
  const facts::Fact& r = routes[0];
  EXPECT_EQ(r.name, "/users/1");
  EXPECT_EQ(r.file, "api/handler.go");
  EXPECT_EQ(r.line, 20);
  EXPECT_EQ(r.repo, "svc");
  EXPECT_TRUE(r.Rels().empty());
  // Stops the test here if the route has no props, because the next check dereferences the
  // pointer.
  ASSERT_NE(r.props.get(), nullptr);
  // Compares the whole map, so an extra or missing prop on the route fails the test, not just a
  // wrong value.
  EXPECT_EQ(*r.props, (facts::ValueMap{{"role", "client"},
                                       {"method", "GET"},
                                       {"language", "go"},
                                       {"framework", "client-seam"},
                                       {"source", "go-client-seam"},
                                       {"seam", "client.getUser"}}));

  // The recorded calls are gone, so a second run adds nothing.
  ASSERT_TRUE(b.Bind(base::Context(), store).ok());
  EXPECT_EQ(store.ByKind("route").size(), 1u);
}

TEST(ClientSeam, OnlyCallsIntoFunctionsThatReachHTTPInTheirRepositoryCount) {
  auto facts = Wrappers("svc");
  for (const facts::Fact& f : Wrappers("other")) facts.push_back(f);
  // Three entries, one route: client.format reaches no primitive, the bare "client.getUser" has no
  // zero bytes and so no path, and client.fetch gives GET /x because neither the call nor the seam
  // states a method.
  facts.push_back(Calls(Sym("svc", "api.a", "api/a.go", 5),
                        {Entry("client.format", "/not/http", "GET"), "client.getUser", Entry("client.fetch", "/x", "")}));
  // "lib.get" reaches HTTP only in repository other.
  facts.push_back(Sym("other", "lib.get", "lib/get.go", 1).Rel("calls", "net/http.Get"));
  facts.push_back(Calls(Sym("svc", "api.b", "api/b.go", 9), {Entry("lib.get", "/y", "GET")}));
  EXPECT_EQ(Bind(facts), (std::vector<std::string>{"svc GET /x api/a.go:5 client.fetch"}));
}

// A call that states no method calls the one its seam sets on its requests
// (a Put wrapper over a generic request function); a stated one wins.
TEST(ClientSeam, ACallWithoutAMethodTakesTheOneItsSeamSets) {
  // The four entries cover each source of a method: Put without one takes PUT from sets_method,
  // Get has no sets_method and falls back to GET, the stated PATCH beats Put's PUT, and DELETE is
  // stated on a call straight into client.execute.
  std::vector<facts::Fact> facts = {
      Sym("svc", "client.execute", "client/request.go", 30).Rel("calls", "net/http.NewRequestWithContext"),
      Sym("svc", "client.request.Put", "client/request.go", 10).Rel("calls", "client.execute").Prop("sets_method", "PUT"),
      Sym("svc", "client.request.Get", "client/request.go", 5).Rel("calls", "client.execute"),
      Calls(Sym("svc", "client.Client.RefreshFeeds", "client/client.go", 9),
            {Entry("client.request.Put", "/v1/feeds/refresh", ""), Entry("client.request.Get", "/v1/me", ""),
             Entry("client.request.Put", "/v1/other", "PATCH"), Entry("client.execute", "/v1/raw", "DELETE")}),
  };
  EXPECT_EQ(Bind(facts), (std::vector<std::string>{
                             "svc PUT /v1/feeds/refresh client/client.go:9 client.request.Put",
                             "svc GET /v1/me client/client.go:9 client.request.Get",
                             "svc PATCH /v1/other client/client.go:9 client.request.Put",
                             "svc DELETE /v1/raw client/client.go:9 client.execute"}));
  // The helper above checks only client_path_calls, so a second run on a store of its own checks
  // that sets_method is removed as well.
  facts::Store store;
  store.Add(std::move(facts));
  ASSERT_TRUE(Binder().Bind(base::Context(), store).ok());
  for (const facts::Fact& f : store.ByKind("symbol")) EXPECT_EQ(f.Prop("sets_method"), nullptr) << f.name.view();
}

// A store where no symbol calls an HTTP primitive reaches nothing, however
// the recorded calls chain.
TEST(ClientSeam, WithoutAnHTTPPrimitiveNoCallBecomesARoute) {
  // net/http.Transport belongs to the HTTP library but does not count as performing a request, so
  // client.send, and client.fetch above it, stay outside the reaching set.
  std::vector<facts::Fact> facts = {
      Calls(Sym("svc", "api.a", "api/a.go", 5), {Entry("client.fetch", "/x", "GET")}),
      Sym("svc", "client.fetch", "client/fetch.go", 1).Rel("calls", "client.send"),
      Sym("svc", "client.send", "client/send.go", 1).Rel("calls", "net/http.Transport"),
  };
  EXPECT_TRUE(Bind(facts).empty());
}

TEST(ClientSeam, OneRoutePerMethodAndPathAtTheFirstFileThenTheSmallestLine) {
  auto facts = Wrappers("svc");
  facts.push_back(Calls(Sym("svc", "web.z", "web/z.go", 1), {Entry("client.getUser", "/users", "GET")}));
  facts.push_back(Calls(Sym("svc", "web.late", "api/h.go", 40), {Entry("client.getUser", "/users", "GET")}));
  facts.push_back(Calls(Sym("svc", "web.early", "api/h.go", 12),
                        {Entry("client.getUser", "/users", "GET"), Entry("client.fetch", "/users", "POST")}));
  facts.push_back(Calls(Sym("svc", "web.later", "api/h.go", 30), {Entry("client.getUser", "/users", "GET")}));
  // Values read back from facts.jsonl are lists of any values.
  facts.push_back(F("symbol", "web.read").Repo("svc").File("b.go").Line(1).Prop(
      "client_path_calls", base::ValueList{facts::Value(7), facts::Value(Entry("client.fetch", "/orders", "GET"))}));
  EXPECT_EQ(Bind(facts), (std::vector<std::string>{"svc GET /users api/h.go:12 client.getUser",
                                                   "svc POST /users api/h.go:12 client.fetch",
                                                   "svc GET /orders b.go:1 client.fetch"}));
}

TEST(ClientSeam, ReachabilityFollowsLongChainsWithoutRecursion) {
  std::vector<facts::Fact> facts;
  constexpr int kDepth = 100000;
  // f0 calls the primitive and each later function calls the one before it, so a walk that
  // recursed once per link would need about 100,000 nested frames.
  facts.push_back(Sym("svc", "f0", "a.go", 1).Rel("calls", "net/http.Client.Do"));
  for (int i = 1; i < kDepth; ++i) {
    facts.push_back(Sym("svc", "f" + std::to_string(i), "a.go", i).Rel("calls", "f" + std::to_string(i - 1)));
  }
  const auto reached = reachesHTTP(facts::testing::MakeList(facts));
  // Equality shows that every function of the chain is in the set and that the primitive itself is
  // not.
  EXPECT_EQ(reached.size(), static_cast<size_t>(kDepth));
  EXPECT_TRUE(reached.contains(SymbolKey("svc", "f99999")));
  EXPECT_FALSE(reached.contains(SymbolKey("other", "f99999")));
}

}  // namespace
}  // namespace tarvo::binders::clientseam
