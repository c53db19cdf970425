/*
 * Checks the insights the Explainer lists and the perf_risk marks it writes on symbol facts. Most
 * tests hand a fact list to linktest::RunStages with a fresh Explainer and read the resulting
 * insights and store. The last two call Annotate and Explain directly on one Explainer, because
 * they check what it keeps between the two calls: the findings made while annotating serve one
 * Explain of the same, ungrown store. Expected orders follow the shared ranking of severity first,
 * then risk score, then symbol.
 */
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/linkers/linktest/explain.h"
#include "internal/perf/findings_testing.h"
#include "internal/perf/perf.h"

namespace tarvo::perf {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Calls;
using testing::Function;

// A failed run is recorded without stopping the test, since EXPECT_TRUE is non-fatal, and the
// caller goes on with a default Outcome. Each call builds its own Explainer, so nothing is kept
// from one run to the next.
linktest::Outcome explainerRun(std::vector<facts::Fact> facts) {
  linktest::Plugins plugins;
  plugins.explainers = {std::make_shared<Explainer>()};
  auto out = linktest::RunStages(std::move(facts), plugins);
  EXPECT_TRUE(out.ok());
  return out.ok() ? std::move(*out) : linktest::Outcome{};
}

// (repo, name) -> perf_risk of every symbol fact that has one.
std::map<std::string, std::string> explainerRisks(const facts::Store& store) {
  std::map<std::string, std::string> out;
  for (const facts::Fact& f : store.FactsRef()) {
    if (f.kind == "symbol" && f.Prop("perf_risk") != nullptr) {
      // Facts sharing a repository and name collapse into one entry, and the last one in store
      // order wins.
      out[f.repo.str() + ":" + f.name.str()] = f.PropString("perf_risk").str();
    }
  }
  return out;
}

TEST(PerformanceExplainer, ListsMediumAndHighFindingsInRankingOrder) {
  auto out = explainerRun(testing::LoadShop()->All());
  // The two high findings come first although their scores are lower: listOrders of shop scores 1
  // × 0.6 × 1.3 = 0.78, below the 3 × 0.8 = 2.4 of build. Among the medium ones the score decides:
  // 2.4, then 4 × 0.5 = 2.0, 2 × 0.8 = 1.6, 2.5 × 0.5 = 1.25, 2 × 0.6 = 1.2 and 0.6. The last
  // title repeats the second because admin has a function of the same name.
  EXPECT_THAT(linktest::Titles(out.insights),
              ElementsAre("Performance risk (call-in-loop, O(n)): src/sync.pushAll",
                          "Performance risk (call-in-loop, O(n)): src/api.listOrders",
                          "Performance risk (nested-loop, depth 3): src/report.build",
                          "Performance risk (compounded, depth 4+): src/report.outer",
                          "Performance risk (nested-loop, depth 2): app/models/Foo#|",
                          "Performance risk (recursion, O(?) — recursive): src/tree.walk",
                          "Performance risk (nested-loop, depth 2): src/report.grid",
                          "Performance risk (call-in-loop, O(n)): src/api.listOrders"));
  for (const facts::Insight& in : out.insights) EXPECT_EQ(in.source, "performance");
}

TEST(PerformanceExplainer, InsightCarriesWhyEvidenceAndActions) {
  auto out = explainerRun(testing::LoadShop()->All());
  // The test reads entries 1 and 6, so it must stop here when there are fewer than seven.
  ASSERT_GE(out.insights.size(), 7u);
  const facts::Insight& handler = out.insights[1];  // the route handler of shop
  const std::string why =
      "Calls db.query inside a loop — a likely N+1 / per-iteration I/O pattern; batch or hoist out of the loop.";
  EXPECT_EQ(handler.description,
            why + " Big-O is a deterministic estimate of structural worst case from parser facts, not a proof — "
                  "treat as a lead to verify.");
  // Being a route handler raises severity and risk score but not confidence, which stays at the
  // 0.6 of this call-in-loop finding.
  EXPECT_DOUBLE_EQ(handler.confidence, 0.6);
  ASSERT_TRUE(handler.evidence.has_value());
  // The first evidence entry holds the location and the explanation; the finding's own evidence
  // strings follow as entries with no file.
  ASSERT_EQ(handler.evidence->size(), 2u);
  EXPECT_EQ((*handler.evidence)[0].file, "src/api.ts");
  EXPECT_EQ((*handler.evidence)[0].symbol, "src/api.listOrders");
  EXPECT_EQ((*handler.evidence)[0].detail, why);
  EXPECT_EQ((*handler.evidence)[1].file, "");
  EXPECT_EQ((*handler.evidence)[1].detail, "call_in_loop=db.query");
  EXPECT_THAT(handler.actions,
              ElementsAre("Confirm the hot path with a profiler or benchmark before optimizing",
                          "Batch or hoist per-iteration I/O out of loops; add memoization or an iterative rewrite "
                          "for recursion"));

  // A depth finding has no big-O sentence; the discounted one says why its
  // depth is lower than its loops.
  const facts::Insight& grid = out.insights[6];
  EXPECT_EQ(grid.description,
            "Loops nest 2 deep. That is a count of nested loops, not a complexity: they multiply only when each "
            "walks an independent collection. A walk from parents to their children, a loop over a fixed list, or "
            "a callee finishing its caller's traversal nests without multiplying. Check which loops here do. "
            "(Enclosing loops over bounded or constant ranges are already excluded.)");
  // An undiscounted nest of depth 2 would have 0.8; discounting bounded loops caps it at 0.6.
  EXPECT_DOUBLE_EQ(grid.confidence, 0.6);
  ASSERT_EQ(grid.evidence->size(), 3u);
  // The evidence keeps the raw depth of 3 while the title and description speak of the scaling
  // depth 2, so a reader can see where the difference comes from.
  EXPECT_EQ((*grid.evidence)[1].detail, "loop_depth=3, loop_count=3, cyclomatic=5");
  EXPECT_EQ((*grid.evidence)[2].detail, "scaling_loop_depth=2 (bounded loops discounted)");
}

TEST(PerformanceExplainer, AnnotatesHighFindingsPerRepository) {
  auto out = explainerRun(testing::LoadShop()->All());
  // The shop handler is high; admin's function of the same name is no route
  // handler there and stays medium; the one-shot script was downranked.
  EXPECT_EQ(explainerRisks(*out.store), (std::map<std::string, std::string>{
                                            {"shop:src/api.listOrders", "call-in-loop"},
                                            {"shop:src/sync.pushAll", "call-in-loop"},
                                        }));
}

// Naming db.query in io_calls confirms the call as I/O, which makes its finding high. Loop depth
// alone, whether 2 or 3, gives a medium nested-loop finding, and that writes no mark.
TEST(PerformanceExplainer, AnnotationNamesTheHighKindAndReplacesAnEarlierMark) {
  // A nested loop with an I/O call in it: of its two findings only the
  // call-in-loop is high, so that is the kind written.
  std::vector<facts::Fact> facts = {
      Function("api.list", "api.ts", "r",
               {{"loop_depth", base::Value(2)}, {"calls_in_loop", Calls({"db.query"})},
                {"io_calls", Calls({"db.query"})}}),
      Function("api.quiet", "api.ts", "r", {{"loop_depth", base::Value(3)}}),
  };
  facts[0].SetProp("perf_risk", base::Value("stale"));
  facts[1].SetProp("perf_risk", base::Value("earlier"));  // no high finding: left as it was
  auto out = explainerRun(std::move(facts));
  EXPECT_EQ(explainerRisks(*out.store),
            (std::map<std::string, std::string>{{"r:api.list", "call-in-loop"}, {"r:api.quiet", "earlier"}}));
}

TEST(PerformanceExplainer, AnnotationReachesEveryFactOfAStoreOfManyRanges) {
  // The edit finds its facts in ranges on the workers: facts of one risky
  // function far apart, the first and the last of the store among them,
  // are all marked, and the filler between them is not.
  const auto risky = [] {
    return Function("api.list", "api.ts", "r",
                    {{"loop_depth", base::Value(2)}, {"calls_in_loop", Calls({"db.query"})},
                     {"io_calls", Calls({"db.query"})}});
  };
  std::vector<facts::Fact> facts = {risky()};
  for (int i = 0; i < 50000; ++i) {
    // One filler fact in the middle bears the risky name but belongs to repository q. It must stay
    // unmarked, which shows that the match is on repository and name together.
    facts.push_back(Function(i == 20000 ? "api.list" : "f" + std::to_string(i), "f.ts", i == 20000 ? "q" : "r", {}));
    if (i == 33333) facts.push_back(risky());
  }
  facts.push_back(risky());
  auto out = explainerRun(std::move(facts));
  std::vector<size_t> marked;
  const facts::FactList list = out.store->FactsRef();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].Prop("perf_risk") != nullptr) marked.push_back(i);
  }
  // Filler i sits at index i + 1 behind the first risky fact, so filler 33333 is at 33334 and the
  // second risky fact at 33335. The last follows 1 + 50000 + 1 facts, at index 50002.
  EXPECT_THAT(marked, ElementsAre(0u, 33335u, 50002u));
}

TEST(PerformanceExplainer, CapsInsightsPerRepositoryAndRollsUpTheRest) {
  std::vector<facts::Fact> facts;
  for (int i = 0; i < 120; ++i) {
    facts.push_back(Function("a.f" + std::to_string(i), "a.go", "one", {{"loop_depth", base::Value(2)}}));
  }
  for (int i = 0; i < 10; ++i) {
    facts.push_back(Function("b.f" + std::to_string(i), "b.go", "two", {{"loop_depth", base::Value(2)}}));
  }
  // Low findings are neither listed nor counted in the rollup.
  facts.push_back(Function("migrate.f", "db/migrations/m.go", "one", {{"loop_depth", base::Value(2)}}));
  auto out = explainerRun(std::move(facts));
  // Repository one has 120 medium findings and lists 50; repository two lists its 10. The other 70
  // become one rollup insight, so 50 + 10 + 1 = 61.
  ASSERT_EQ(out.insights.size(), 61u);
  const facts::Insight& rollup = out.insights.back();
  EXPECT_EQ(rollup.title, "Additional performance risks: 70 more (see analyze_performance)");
  EXPECT_EQ(rollup.description,
            "70 further findings at medium severity or above are not listed individually. They are ranked below "
            "those above, not dismissed: call analyze_performance for the full set, with min_severity and "
            "package/repo filters.");
  EXPECT_DOUBLE_EQ(rollup.confidence, 0.5);
  EXPECT_FALSE(rollup.evidence.has_value());
  EXPECT_THAT(rollup.actions, ElementsAre("Call analyze_performance with min_severity=high to see the worst of the "
                                          "remainder"));
  // Every listed candidate scores 2 × 0.8 = 1.6, so ties go by symbol and the a. functions precede
  // the b. ones. A single cap over both repositories would fill up with a. functions; finding all
  // ten b. ones proves the cap is per repository.
  int two = 0;
  for (const facts::Insight& in : out.insights) two += in.title.find(": b.f") != std::string::npos;
  EXPECT_EQ(two, 10);
}

// With no findings there is no rollup insight either.
TEST(PerformanceExplainer, EmptyStoreGivesNothing) {
  auto out = explainerRun({});
  EXPECT_TRUE(out.insights.empty());
}

// One function nesting its loops depth deep, alone in a store.
std::shared_ptr<facts::Store> explainerNested(const std::string& name, int depth) {
  auto store = std::make_shared<facts::Store>();
  store->Add(Function(name, "a.go", "r", {{"loop_depth", base::Value(depth)}}));
  return store;
}

// Changes the depth of the facts in place and adds none, so the store keeps its identity and its
// size while a fresh analysis would give a different title.
void explainerDeepen(facts::Store& store, int depth) {
  store.UpdateWhere([&](facts::Fact& f) { f.SetProp("loop_depth", base::Value(depth)); });
}

// Calls Explain without the stage runner, so the test decides which Explainer and which store meet
// and in what order.
std::vector<std::string> explainerTitles(Explainer& ex, facts::Store& store) {
  auto insights = ex.Explain(base::Context::background(), store);
  EXPECT_TRUE(insights.ok());
  return insights.ok() ? linktest::Titles(*insights) : std::vector<std::string>{};
}

// An edit that keeps the fact count tells a kept answer from a fresh one.
TEST(PerformanceExplainer, ExplainTakesTheAnnotatorsFindingsOnce) {
  Explainer ex;
  auto store = explainerNested("a.loop", 3);
  ASSERT_TRUE(ex.Annotate(base::Context::background(), *store).ok());
  explainerDeepen(*store, 5);
  // Depth 3 is the value from before the edit, so this answer comes from the findings kept by
  // Annotate.
  EXPECT_THAT(explainerTitles(ex, *store), ElementsAre("Performance risk (nested-loop, depth 3): a.loop"));
  // The first Explain used up what was kept; the second analyses the store again and sees depth 5.
  EXPECT_THAT(explainerTitles(ex, *store), ElementsAre("Performance risk (nested-loop, depth 5): a.loop"));
}

TEST(PerformanceExplainer, AnotherOrGrownStoreIsAnalysedAfresh) {
  {
    Explainer ex;
    auto annotated = explainerNested("a.loop", 3);
    auto other = explainerNested("b.loop", 4);
    ASSERT_TRUE(ex.Annotate(base::Context::background(), *annotated).ok());
    // Both stores hold exactly one fact, so the size cannot tell them apart. Depth 4 of b.loop
    // shows that the findings are tied to the store they came from.
    EXPECT_THAT(explainerTitles(ex, *other), ElementsAre("Performance risk (nested-loop, depth 4): b.loop"));
    // The other store's Explain dropped what was kept.
    explainerDeepen(*annotated, 5);
    EXPECT_THAT(explainerTitles(ex, *annotated),
                ElementsAre("Performance risk (nested-loop, depth 5): a.loop"));
  }
  {
    Explainer ex;
    auto store = explainerNested("a.loop", 3);
    ASSERT_TRUE(ex.Annotate(base::Context::background(), *store).ok());
    explainerDeepen(*store, 5);
    // The added function has no loop and gives no finding of its own, but it takes the fact count
    // from one to two. That is enough to discard the kept depth 3.
    store->Add(Function("a.flat", "a.go", "r", {}));
    EXPECT_THAT(explainerTitles(ex, *store), ElementsAre("Performance risk (nested-loop, depth 5): a.loop"));
  }
}

}  // namespace
}  // namespace tarvo::perf
