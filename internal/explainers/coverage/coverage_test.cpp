#include "internal/explainers/coverage/coverage.h"

#include <gtest/gtest.h>

#include "internal/linkers/crossrepo/signals/http/signal.h"
#include "internal/linkers/linktest/linktest.h"

namespace tarvo::explainers::coverage {
namespace {

using base::Value;
using base::ValueList;
using base::ValueMap;

facts::Fact Route(std::string_view repo, std::string_view name, std::string_view method, std::string_view file,
                  bool client) {
  facts::Fact f;
  f.kind = "route";
  f.repo = repo;
  f.name = name;
  f.file = file;
  f.SetProp("method", method);
  if (client) f.SetProp("role", "client");
  return f;
}

Value CoverageList(int64_t detected, int64_t resolved, int64_t unresolved, int64_t external) {
  return ValueList{Value(ValueMap{{"edge_type", Value("http_client")},
                                  {"detected", Value(detected)},
                                  {"resolved", Value(resolved)},
                                  {"unresolved", Value(unresolved)},
                                  {"external", Value(external)}})};
}

facts::Fact Service(std::string_view repo, Value coverage, int depends_on = 0) {
  facts::Fact f;
  f.kind = "service";
  f.name = repo;
  f.repo = repo;
  f.SetProp("synthetic", "crossrepo");
  f.SetProp("edge_coverage", std::move(coverage));
  for (int i = 0; i < depends_on; ++i) f.AddRelation("depends_on", "other" + std::to_string(i));
  return f;
}

facts::Fact DeclaredClient(std::string_view repo, std::string_view spec, int64_t receivers, int64_t detected) {
  facts::Fact f;
  f.kind = "extraction";
  f.name = std::string("typescript:client:") + std::string(spec);
  f.repo = repo;
  f.file = repo;
  f.SetProp("client_spec", spec);
  f.SetProp("receivers", receivers);
  f.SetProp("edge_coverage", ValueList{Value(ValueMap{{"edge_type", Value("configured_http_call")},
                                                      {"detected", Value(detected)}})});
  return f;
}

plugin::InsightList Explain(std::vector<facts::Fact> facts) {
  facts::Store store;
  store.Add(std::move(facts));
  auto got = CoverageExplainer().Explain(base::Context(), store);
  EXPECT_TRUE(got.ok());
  return got.ok() ? *got : plugin::InsightList{};
}

TEST(CoverageExplainer, ReadsCoverageAsWrittenAndAsReadBack) {
  facts::Fact f;
  f.SetProp("edge_coverage",
            ValueList{Value("junk"), Value(ValueMap{{"edge_type", Value("http_client")},
                                                    {"detected", Value(5.9)},
                                                    {"resolved", Value(2.0)},
                                                    {"unresolved", Value(int64_t{2})},
                                                    {"external", Value(1.2)}})});
  std::vector<coverageEntry> got = readCoverage(f);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].detected, 5);
  EXPECT_EQ(coverageDetail(got), "http_client 2/5 resolved (2 unresolved, 1 external)");
  got.push_back({"graphql_client", 1, 1, 0, 0});
  EXPECT_EQ(coverageDetail(got),
            "http_client 2/5 resolved (2 unresolved, 1 external), graphql_client 1/1 resolved (0 unresolved)");
  f.SetProp("edge_coverage", "not a list");
  EXPECT_TRUE(readCoverage(f).empty());
  EXPECT_EQ(coverageDetail({}), "");
}

TEST(CoverageExplainer, RouteKeysFoldParameterForms) {
  struct Case {
    std::string_view method, name, want;
  } cases[] = {{"get", "/users/{}", "GET /users/:param"}, {"GET", "/users/:id", "GET /users/:param"},
               {"GET", "/files/*rest/", "GET /files/:param"}, {"GET", "/", "GET "},
               {"", "/a/{id}", " /a/{id}"}};
  for (const Case& c : cases) EXPECT_EQ(routeKey(Route("r", c.name, c.method, "f", false)), c.want) << c.name;
}

TEST(CoverageExplainer, IsolatedServicesAreGapsAndConnectedOnesPartial) {
  plugin::InsightList got = Explain({Service("web", CoverageList(4, 0, 4, 0)),
                                     Service("shop", CoverageList(4, 3, 1, 0), 1),
                                     Service("quiet", CoverageList(9, 5, 0, 4))});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].title, "Coverage gap: service web appears isolated but has 4 unresolved outbound call site(s)");
  EXPECT_EQ(got[0].description,
            "tarvo detected 4 outbound call site(s) from web but could not resolve 4 of them to a loaded service, and "
            "the service has no resolved outbound dependencies. It may not be isolated — verify these call sites "
            "against source. Details: http_client 0/4 resolved (4 unresolved).");
  EXPECT_EQ(got[0].confidence, 0.9);
  EXPECT_EQ(got[0].actions.size(), 2u);
  ASSERT_TRUE(got[0].evidence);
  EXPECT_EQ((*got[0].evidence)[0].fact, "web");
  EXPECT_EQ((*got[0].evidence)[0].detail, "http_client 0/4 resolved (4 unresolved)");
  EXPECT_EQ(got[1].title, "Partial coverage: service shop has 1 unresolved outbound call site(s)");
  EXPECT_EQ(got[1].description,
            "tarvo resolved some of shop's outbound dependencies but 1 of 4 detected call site(s) did not resolve to "
            "a loaded service (external target or unloaded repo). Details: http_client 3/4 resolved (1 unresolved).");
  EXPECT_EQ(got[1].confidence, 0.75);
  EXPECT_TRUE(got[1].actions.empty());
}

TEST(CoverageExplainer, NamesTheBusiestDirectoriesOfUnresolvedCalls) {
  std::vector<facts::Fact> fs = {Service("web", CoverageList(40, 0, 40, 0)),
                                 Route("api", "/users/:id", "GET", "api/routes.ts", false)};
  // Twelve directories: dNN holds NN % 3 + 1 unresolved calls.
  for (int d = 0; d < 12; ++d) {
    for (int i = 0; i <= d % 3; ++i) {
      fs.push_back(Route("web", "/missing/" + std::to_string(i), "GET", "web/d" + std::to_string(10 + d) + "/x.ts", true));
    }
  }
  fs.push_back(Route("web", "/users/{}", "get", "web/served/x.ts", true));   // served as GET /users/:id
  fs.push_back(Route("web", "/users/{}", "GET", "root.ts", true));           // served too
  fs.push_back(Route("web", "/nowhere/x", "GET", "main.ts", true));          // at the root
  fs.push_back(Route("web", "/nowhere/x", "GET", "/abs.ts", true));          // only slash first
  facts::Fact mock = Route("web", "/nowhere/x", "GET", "web/mocks/m.ts", true);
  mock.SetProp("test_double", true);
  fs.push_back(mock);
  fs.push_back(Route("other", "/nowhere/x", "GET", "other/x.ts", true));     // another repository
  plugin::InsightList got = Explain(fs);
  ASSERT_EQ(got.size(), 1u);
  std::vector<std::string> dirs;
  for (const facts::Evidence& e : *got[0].evidence) dirs.push_back(e.fact.str() + "=" + e.detail.str());
  EXPECT_EQ(dirs, (std::vector<std::string>{
                      "web=http_client 0/40 resolved (40 unresolved)",
                      "web/d12=3 unresolved outbound call site(s) from here",
                      "web/d15=3 unresolved outbound call site(s) from here",
                      "web/d18=3 unresolved outbound call site(s) from here",
                      "web/d21=3 unresolved outbound call site(s) from here",
                      "web/d11=2 unresolved outbound call site(s) from here",
                      "web/d14=2 unresolved outbound call site(s) from here",
                      "web/d17=2 unresolved outbound call site(s) from here",
                      "web/d20=2 unresolved outbound call site(s) from here",
                  }));
  // Fewer directories: the root-level files count under their own names.
  fs = {Service("web", CoverageList(2, 0, 2, 0)), Route("web", "/nowhere/x", "GET", "main.ts", true),
        Route("web", "/nowhere/y", "GET", "/abs.ts", true)};
  got = Explain(fs);
  ASSERT_EQ(got[0].evidence->size(), 3u);
  EXPECT_EQ((*got[0].evidence)[1].fact, "/abs.ts");
  EXPECT_EQ((*got[0].evidence)[2].fact, "main.ts");
}

TEST(CoverageExplainer, DeclaredClientsWithoutCallSites) {
  plugin::InsightList got = Explain({DeclaredClient("web", "billing", 3, 0), DeclaredClient("admin", "billing", 0, 0),
                                     DeclaredClient("web", "auth", 0, 0), DeclaredClient("web", "users", 2, 0),
                                     DeclaredClient("admin", "users", 0, 4)});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].title, "Declared client auth matched no call site");
  EXPECT_EQ(got[0].description,
            "The config declares the in-house client auth, but no class in any loaded repository declares a member "
            "of its receiver types, so it contributed no client route. The dependencies it would carry are missing "
            "from the graph, not absent from the code.");
  EXPECT_EQ(got[0].actions, std::vector<std::string>{
                                "Check receiver_types against the type a class injects (constructor parameter or "
                                "inject() field)"});
  EXPECT_EQ(got[1].title, "Declared client billing matched no call site");
  EXPECT_NE(got[1].description.find("but 3 member(s) of its receiver types exist, but none of its declared methods "
                                    "is called on them, so"),
            std::string::npos);
  ASSERT_EQ(got[1].evidence->size(), 2u);
  EXPECT_EQ((*got[1].evidence)[0].detail, "admin: 0 receiver(s), 0 call site(s)");
  EXPECT_EQ((*got[1].evidence)[1].detail, "web: 3 receiver(s), 0 call site(s)");
  EXPECT_EQ(got[1].confidence, 0.9);
}

TEST(CoverageExplainer, ReportsUnresolvedCallsOfALinkedSnapshot) {
  auto store = linktest::LoadFixture(TARVO_TESTDATA "/two_services.jsonl");
  ASSERT_TRUE(store.ok()) << store.error().message();
  linktest::Plugins plugins;
  plugins.signals = {std::make_shared<signals::http::Signal>(routeindex::Matcher(vocab::Default()))};
  plugins.explainers = {std::make_shared<CoverageExplainer>()};
  auto run = linktest::RunStages(**store, plugins);
  ASSERT_TRUE(run.ok()) << run.error().message();
  ASSERT_EQ(run->insights.size(), 1u);
  const facts::Insight& in = run->insights[0];
  EXPECT_EQ(in.source, "coverage");
  // A mock server's route is no outbound call: it counts nowhere.
  EXPECT_EQ(in.title, "Partial coverage: service web has 2 unresolved outbound call site(s)");
  ASSERT_TRUE(in.evidence);
  ASSERT_EQ(in.evidence->size(), 2u);
  EXPECT_EQ((*in.evidence)[0].detail, "http_client 1/3 resolved (2 unresolved)");
  EXPECT_EQ((*in.evidence)[1].fact, "web/src/orders");
  EXPECT_EQ((*in.evidence)[1].detail, "2 unresolved outbound call site(s) from here");
}

}  // namespace
}  // namespace tarvo::explainers::coverage
