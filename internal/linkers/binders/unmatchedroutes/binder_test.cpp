/*
 * Runs the binder over fixture stores and small handmade ones and compares the verdict props left
 * on single route facts. Most tests go through Link, which runs the linker stages with this binder
 * and the HTTP signal and hands back a new outcome, and then read the result with Verdicts by file
 * and line. Log output is checked by capturing stderr around the run, so the capture has to start
 * before the binder is called.
 */
#include "internal/linkers/binders/unmatchedroutes/binder.h"

#include <gtest/gtest.h>

#include "internal/base/format.h"
#include "internal/linkers/crossrepo/signals/http/signal.h"
#include "internal/linkers/linktest/linktest.h"

namespace tarvo::binders::unmatchedroutes {
namespace {

// The binder and the HTTP signal each get a matcher built from the same default vocabulary, so
// both judge routes by the same rules.
routeindex::Matcher DefaultMatcher() { return routeindex::Matcher(vocab::Default()); }

// A fixture that fails to load is reported here and replaced by an empty store, so the test goes
// on to fail on its own expectations instead of reading a missing store.
std::shared_ptr<facts::Store> Fixture(const std::string& name) {
  auto store = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/" + name);
  EXPECT_TRUE(store.ok()) << (store.ok() ? "" : store.error().message());
  return store.ok() ? *store : std::make_shared<facts::Store>();
}

// The verdicts are to be read from the store of the returned outcome, not from the one passed in,
// which is const.
linktest::Outcome Link(const facts::Store& store) {
  linktest::Plugins plugins;
  plugins.binders = {std::make_shared<Binder>(DefaultMatcher())};
  plugins.signals = {std::make_shared<signals::http::Signal>(DefaultMatcher())};
  auto run = linktest::RunStages(store, plugins);
  EXPECT_TRUE(run.ok()) << (run.ok() ? "" : run.error().message());
  return std::move(*run);
}

// The verdict props of the route fact at file:line, as "key=value" texts.
std::vector<std::string> Verdicts(const facts::Store& store, std::string_view file, int line) {
  std::vector<std::string> out;
  for (const facts::Fact& f : store.ByFile(file)) {
    if (f.line != line || f.kind != "route") continue;
    // The fixed key order decides the order of the result, whatever order the props were set in.
    // An absent prop adds nothing, so an empty result means that the route has no verdict at all.
    for (std::string_view key : {"matched_by_clients", "unmatched_by_clients", "matched_routes", "unmatched_by_server",
                                 "unmatched_reason"}) {
      if (const base::Value* v = f.Prop(key)) out.push_back(std::string(key) + "=" + base::format_value(*v));
    }
  }
  return out;
}

TEST(UnmatchedRoutesBinder, NameAndStage) {
  Binder b(DefaultMatcher());
  EXPECT_EQ(b.Name(), "unmatched-routes");
  EXPECT_EQ(b.Stage(), plugin::kBindPostLink);
}

TEST(UnmatchedRoutesBinder, WritesVerdictsAndClearsStaleOnes) {
  auto fixture = Fixture("shop.jsonl");
  ::testing::internal::CaptureStderr();
  linktest::Outcome run = Link(*fixture);
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The two flagged routes are api/server.ts:5 and api/schema.graphql:2. The unresolved call is
  // web/src/gone.ts:7; live.ts:2 holds the same props but returns before the counters. The call in
  // users.ts:4 counts once as linked although it reaches two routes.
  EXPECT_NE(log.find("[binder:unmatched-routes] flagged 2 server route(s) unused by clients, 1 client call(s) "
                     "unresolved to a server; linked 1 client call(s) to their server routes"),
            std::string::npos)
      << log;
  const facts::Store& s = *run.store;
  // One call can reach several routes: GET /api/users is served in both legacy.ts and server.ts,
  // and the prop lists both.
  EXPECT_EQ(Verdicts(s, "web/src/users.ts", 4),
            std::vector<std::string>{"matched_routes=[map[confidence:verified file:api/legacy.ts method:GET "
                                     "name:/api/users repo:api] map[confidence:verified file:api/server.ts "
                                     "method:GET name:/api/users repo:api]]"});
  EXPECT_EQ(Verdicts(s, "web/src/gone.ts", 7),
            (std::vector<std::string>{"unmatched_by_server=true", "unmatched_reason=path_unknown"}));
  EXPECT_EQ(Verdicts(s, "api/server.ts", 3), std::vector<std::string>{"matched_by_clients=true"});
  EXPECT_EQ(Verdicts(s, "api/server.ts", 5), std::vector<std::string>{"unmatched_by_clients=true"});
  EXPECT_TRUE(Verdicts(s, "api/server.ts", 1).empty());  // "/" is never servable
  // Observed at run time: keeps what the server side said, loses the rest.
  EXPECT_EQ(Verdicts(s, "web/src/live.ts", 2),
            (std::vector<std::string>{"unmatched_by_server=true", "unmatched_reason=path_unknown"}));
  // GraphQL: listUsers is served next to a used operation and sent by nobody;
  // the client operation gets no HTTP verdict.
  EXPECT_EQ(Verdicts(s, "api/schema.graphql", 1), std::vector<std::string>{"matched_by_clients=true"});
  EXPECT_EQ(Verdicts(s, "api/schema.graphql", 2), std::vector<std::string>{"unmatched_by_clients=true"});
  EXPECT_TRUE(Verdicts(s, "web/src/queries.ts", 1).empty());

  // A second run over the bound facts changes nothing.
  linktest::Outcome again = Link(s);
  // The pairs cover a linked call, an unresolved call, a matched and an unused HTTP route and an
  // unused GraphQL operation, so each kind of verdict is shown to survive a rerun.
  for (auto [file, line] : {std::pair<std::string_view, int>{"web/src/users.ts", 4}, {"web/src/gone.ts", 7},
                            {"api/server.ts", 3}, {"api/server.ts", 5}, {"api/schema.graphql", 2}}) {
    EXPECT_EQ(Verdicts(*again.store, file, line), Verdicts(s, file, line)) << file;
  }
}

TEST(UnmatchedRoutesBinder, OneRepositoryLosesHTTPVerdictsButKeepsGraphQLOnes) {
  auto fixture = Fixture("shop.jsonl");
  // Takes away the HTTP calls of web but leaves its GraphQL facts. The route at api/server.ts:5,
  // unused in the full fixture, now has no verdict, while the GraphQL operation is still reported
  // as unused.
  fixture->RemoveWhere([](const facts::Fact& f) { return f.repo == "web" && f.PropString("type") != "graphql"; });
  linktest::Outcome run = Link(*fixture);
  EXPECT_TRUE(Verdicts(*run.store, "api/server.ts", 5).empty());
  EXPECT_TRUE(Verdicts(*run.store, "api/server.ts", 1).empty());
  EXPECT_EQ(Verdicts(*run.store, "api/schema.graphql", 2), std::vector<std::string>{"unmatched_by_clients=true"});
}

TEST(UnmatchedRoutesBinder, CallsOfOneRouteShareTheUnresolvedReason) {
  // Builds facts that share name, line and method, so only repository, file, role and the extra
  // props tell them apart. Server routes get no role at all.
  auto mk = [](std::string_view repo, std::string_view file, bool client,
               std::initializer_list<std::pair<std::string_view, std::string_view>> props) {
    facts::Fact f;
    f.kind = "route";
    f.repo = repo;
    f.name = "/orders/list";
    f.file = file;
    f.line = 1;
    f.SetProp("method", "GET");
    if (client) f.SetProp("role", "client");
    for (auto [k, v] : props) f.SetProp(k, v);
    return f;
  };
  facts::Store store;
  // Both b and c serve GET /orders/list, so the plain call cannot be given to one of them. The
  // hinted call names c as its target and is linked there.
  store.Add({mk("b", "b/routes.ts", false, {}), mk("c", "c/routes.ts", false, {}),
             mk("web", "web/hinted.ts", true, {{"target_hint", "c"}}), mk("web", "web/plain.ts", true, {})});
  ::testing::internal::CaptureStderr();
  linktest::Outcome run = Link(store);
  ::testing::internal::GetCapturedStderr();
  // The hinted call has a match of its own and still shows the reason of the plain call, because
  // the reason is stored per route identity and both calls have the same one.
  EXPECT_EQ(Verdicts(*run.store, "web/hinted.ts", 1),
            (std::vector<std::string>{"matched_routes=[map[confidence:probable file:c/routes.ts method:GET "
                                      "name:/orders/list repo:c]]",
                                      "unmatched_by_server=true", "unmatched_reason=ambiguous_provider"}));
  EXPECT_EQ(Verdicts(*run.store, "web/plain.ts", 1),
            (std::vector<std::string>{"unmatched_by_server=true", "unmatched_reason=ambiguous_provider"}));
}

// A call links only to a route whose whole path it calls once known bases
// are taken off; one that shares a route's tail, or differs from it in a
// literal segment, stays unmatched rather than linked to the best partial.
TEST(UnmatchedRoutesBinder, LinksOnlyWholePaths) {
  auto fixture = Fixture("links.jsonl");
  ::testing::internal::CaptureStderr();
  linktest::Outcome run = Link(*fixture);
  ::testing::internal::GetCapturedStderr();
  const facts::Store& s = *run.store;
  const std::vector<std::string> unknown = {"unmatched_by_server=true", "unmatched_reason=path_unknown"};
  // The first four cases are calls that must stay unresolved, the last two are calls that must
  // link, one with confidence verified and one with probable.
  const struct {
    std::string_view file;
    int line;
    std::vector<std::string> want;
  } cases[] = {
      {"web/src/templates.ts", 3, unknown},
      {"web/src/users.ts", 5, unknown},
      {"web/src/agents.ts", 9, unknown},
      {"backend/src/integrations/crm.ts", 7, unknown},
      {"web/src/templates.ts", 12,
       {"matched_routes=[map[confidence:verified file:backend/src/admin.ts method:GET "
        "name:/internal/api/v1/admin/templates repo:backend]]"}},
      {"web/src/templates.ts", 20,
       {"matched_routes=[map[confidence:probable file:backend/openapi.yaml method:DELETE "
        "name:/v1/templates/{templateId} repo:backend]]"}},
  };
  // The whole list of props is compared, so a linked case also proves that no unmatched_by_server
  // is left on the call, and an unresolved one that no partial match was written.
  for (const auto& c : cases) EXPECT_EQ(Verdicts(s, c.file, c.line), c.want) << c.file << ":" << c.line;
}

TEST(UnmatchedRoutesBinder, NothingToSayLogsNothing) {
  facts::Store store;
  facts::Fact f;
  f.kind = "module";
  f.name = "src";
  f.repo = "a";
  store.Add(f);
  ::testing::internal::CaptureStderr();
  // Calls Bind directly instead of through Link, so the captured stderr holds the output of this
  // binder alone. The module fact is not a route, all counters stay 0 and the log line is skipped.
  ASSERT_TRUE(Binder(DefaultMatcher()).Bind(base::Context(), store).ok());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace tarvo::binders::unmatchedroutes
