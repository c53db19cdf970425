/*
 * Tests both coverage tables on small stores built from two kinds of facts. The helpers service
 * and clientRoute make the facts, and coverageLines turns the coverage rows into text, so that a
 * whole table is compared at once, order included. The service table is checked a second time
 * after a round trip through JSON lines.
 */
#include "pkg/dashboard/coverage_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/io.h"
#include "internal/facts/store.h"

namespace tarvo::dashboard {
namespace {

using ::testing::ElementsAre;

// The figures passed in are the totals the service's row should show; each name in depends_on
// becomes one relation and so counts as one resolved dependency.
facts::Fact service(std::string name, std::vector<std::string> depends_on, int64_t detected, int64_t unresolved,
                    int64_t external) {
  facts::Fact f;
  f.kind = "service";
  f.name = std::move(name);
  for (std::string& d : depends_on) f.AddRelation("depends_on", std::move(d));
  // The detected total is split between the two entries: 9 becomes 8 for http and 1 for kafka. A
  // total of 0 becomes -1 and 1, which still adds up to 0.
  auto entry = [](std::string type, int64_t detected, int64_t unresolved, int64_t external) {
    base::ValueMap m;
    m.set("edge_type", base::Value(std::move(type)));
    m.set("detected", base::Value(detected));
    // Left at zero on purpose of the check: the row's Resolved must come from the relations, and
    // billing shows 2 despite this field.
    m.set("resolved", base::Value(int64_t{0}));
    m.set("unresolved", base::Value(unresolved));
    m.set("external", base::Value(external));
    return base::Value(std::move(m));
  };
  // Two edge types, so the figures are sums.
  f.SetProp("edge_coverage", base::Value(base::ValueList{entry("http", detected - 1, unresolved, external),
                                                         entry("kafka", 1, 0, 0)}));
  return f;
}

// The flag is taken as a Value rather than a bool, so that a test can also pass a flag of the
// wrong type.
facts::Fact clientRoute(std::string path, std::string repo, int line, base::Value unmatched) {
  facts::Fact f;
  f.kind = "route";
  f.name = std::move(path);
  f.repo = std::move(repo);
  f.file = "src/client.ts";
  f.line = line;
  f.SetProp("method", base::Value("GET"));
  f.SetProp("unmatched_by_server", std::move(unmatched));
  f.SetProp("unmatched_reason", base::Value("no server route"));
  return f;
}

// Each line reads as name, resolved, then detected/unresolved/external, then status, as in "worker
// 0 4/1/2 coverage_gap".
std::vector<std::string> coverageLines(const coverageDetailsResult& got) {
  std::vector<std::string> out;
  for (const coverageRow& r : got.Coverage) {
    out.push_back(r.Service + " " + std::to_string(r.Resolved) + " " + std::to_string(r.Detected) + "/" +
                  std::to_string(r.Unresolved) + "/" + std::to_string(r.External) + " " + std::string(r.Status));
  }
  return out;
}

// The module fact shows that a fact of neither kind is passed over, which an empty store would
// not.
TEST(CoverageDetails, NoStoreOrNoServiceAndRouteFactsGiveEmptyTables) {
  EXPECT_TRUE(coverageDetails(nullptr).Coverage.empty());
  facts::Store store;
  facts::Fact m;
  m.kind = "module";
  m.name = "app";
  store.Add(m);
  const auto got = coverageDetails(&store);
  EXPECT_TRUE(got.Coverage.empty());
  EXPECT_TRUE(got.UnresolvedRoutes.empty());
}

TEST(CoverageDetails, ServicesSortByNameWithTheirStatusAndReadBackFactsSumAlike) {
  facts::Store store;
  store.Add({
      service("web", {"api"}, 0, 0, 0),       // a resolved dependency connects, whatever the coverage says
      service("worker", {}, 4, 1, 2),        // detected and unresolved: a gap
      service("api", {}, 4, 0, 0),           // detected, all resolved or external: isolated
      service("billing", {"api", "web"}, 9, 3, 1),
  });
  // The services are added in another order than this one, so the comparison also checks the sort
  // by name.
  const std::vector<std::string> want = {"api 0 4/0/0 isolated", "billing 2 9/3/1 connected",
                                         "web 1 0/0/0 connected", "worker 0 4/1/2 coverage_gap"};
  EXPECT_EQ(coverageLines(coverageDetails(&store)), want);

  // The same facts through facts.jsonl: the counts come back as floats.
  std::string jsonl;
  base::StringSink sink(jsonl);
  ASSERT_TRUE(store.WriteJSONL(sink).ok());
  facts::Store read_back;
  base::StringSource source(jsonl);
  ASSERT_TRUE(read_back.ReadJSONL(source).ok());
  // These steps confirm that the round trip really changed the type of the counts; without them
  // the last comparison could pass on integers and prove nothing new. The ASSERT forms end the
  // test before a null pointer would be dereferenced.
  const facts::Value* cov = read_back.ByKind("service")[0].Prop("edge_coverage");
  ASSERT_NE(cov, nullptr);
  ASSERT_NE(cov->as_list(), nullptr);
  const base::ValueMap* entry = cov->as_list()->front().as_map();
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(entry->find("detected")->as_float(), nullptr) << "the counts should read back as floats";
  EXPECT_EQ(coverageLines(coverageDetails(&read_back)), want);
}

// Each sort key decides at least one pair: mobile comes before web although /orders and /users are
// added first, /orders comes before /users despite its higher line, and 7 comes before 30, which a
// comparison as text would reverse.
TEST(CoverageDetails, UnmatchedClientRoutesSortByRepositoryPathAndLine) {
  facts::Store store;
  store.Add({
      clientRoute("/users", "web", 30, base::Value(true)),
      clientRoute("/users", "web", 7, base::Value(true)),
      clientRoute("/orders", "web", 50, base::Value(true)),
      clientRoute("/accounts", "mobile", 1, base::Value(true)),
      clientRoute("/text-flag", "web", 2, base::Value("true")),  // not a boolean: not listed
      clientRoute("/matched", "web", 3, base::Value(false)),
  });
  std::vector<std::string> rows;
  for (const routeRow& r : coverageDetails(&store).UnresolvedRoutes) {
    rows.push_back(r.Repo + " " + r.Method + " " + r.Path + " " + r.File + ":" + std::to_string(r.Line) + " " +
                   r.Reason);
  }
  // Four of the six routes remain; the one with a text flag and the one flagged false are left
  // out.
  EXPECT_THAT(rows, ElementsAre("mobile GET /accounts src/client.ts:1 no server route",
                                "web GET /orders src/client.ts:50 no server route",
                                "web GET /users src/client.ts:7 no server route",
                                "web GET /users src/client.ts:30 no server route"));
}

}  // namespace
}  // namespace tarvo::dashboard
