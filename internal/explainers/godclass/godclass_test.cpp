/*
 * Checks which symbols the god-class explainer reports, in what order, and with what confidence
 * and evidence. AddHub builds a symbol with a chosen number of dependents, and symbols that
 * nothing depends on are added around it to keep the threshold low. Explained then runs the
 * explainer over the facts. The last test calls Explain directly on a store, to reach the path
 * without a graph.
 */
#include "internal/explainers/godclass/godclass.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/linkers/linktest/explain.h"

namespace tarvo::explainers::godclass {
namespace {

std::vector<facts::Insight> Explained(std::vector<facts::Fact> facts) {
  return linktest::ExplainWith<GodClassExplainer>(std::move(facts));
}

facts::Fact Symbol(const std::string& name, const std::string& file = "src/x.ts") {
  return linktest::SymbolFact(name, file);
}

// A symbol with fan_in dependents of its own.
void AddHub(std::vector<facts::Fact>& out, const std::string& name, int fan_in) {
  out.push_back(Symbol(name));
  for (int i = 0; i < fan_in; ++i) {
    // Starting at 100 keeps the numbers at three digits, so the dependents sort by name in the
    // order they were made.
    facts::Fact dep = Symbol(name + "_dep" + std::to_string(100 + i));
    // The relation sits on the dependent and points at the hub, so each turn raises the fan-in of
    // the hub by one.
    dep.AddRelation("calls", name);
    out.push_back(dep);
  }
}

TEST(GodClassExplainer, ReportsOutlyingFanInButNeverFrameworkBasesOrTests) {
  auto store = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/god.jsonl");
  ASSERT_TRUE(store.ok()) << store.error().message();
  const auto insights = Explained((*store)->All());
  // Four symbols have 12 dependents; ApplicationRecord (a Rails base) and
  // the one under spec/ are left out; Seven has only 7.
  ASSERT_EQ(insights.size(), 2u);
  // Both have 12 dependents, so the name decides: "D" sorts before "s".
  EXPECT_EQ(insights[0].title, "High fan-in symbol: Database (12 dependents)");
  const facts::Insight& hub = insights[1];
  EXPECT_EQ(hub.title, "High fan-in symbol: src/core.Hub (12 dependents)");
  EXPECT_EQ(hub.description,
            "\"src/core.Hub\" is depended upon by 12 other symbols — well above the repo average. High "
            "fan-in concentrates change risk: edits here ripple across many call sites, and it often "
            "indicates a missing or overly broad abstraction.");
  EXPECT_EQ(hub.source, "god-class");
  EXPECT_FALSE(hub.informational);
  // Strictly above 0.5, because a symbol is reported only when its fan-in exceeds the threshold.
  EXPECT_GT(hub.confidence, 0.5);
  EXPECT_LE(hub.confidence, 0.95);
  // One entry for the symbol itself and 8 of its 12 dependents, the first by name.
  ASSERT_EQ(hub.evidence->size(), 9u);
  const auto& ev = *hub.evidence;
  EXPECT_EQ(ev[0].symbol, "src/core.Hub");
  EXPECT_EQ(ev[0].file, "src/core.ts");  // the first fact of the name
  EXPECT_EQ(ev[0].detail, "12 symbols depend on this");
  EXPECT_EQ(ev[1].symbol, "src/dep.D01");
  EXPECT_EQ(ev[1].detail, "depends on src/core.Hub");
  EXPECT_TRUE(ev[1].file.empty());
  EXPECT_EQ(ev[8].symbol, "src/dep.D08");
  EXPECT_EQ(hub.actions, (std::vector<std::string>{
                             "Split the symbol along distinct responsibilities its callers use",
                             "Introduce narrower interfaces so callers depend only on what they need",
                             "Stabilize its public contract to limit churn for dependents"}));
}

TEST(GodClassExplainer, ConfidenceGrowsWithTheMarginAndIsCapped) {
  // 15 ÷ 10 − 1 is 0.5, half of which added to 0.5 gives 0.75. For 30 the formula gives 1.5, which
  // the cap brings down to 0.95.
  EXPECT_DOUBLE_EQ(confidence(15, 10), 0.75);
  EXPECT_DOUBLE_EQ(confidence(30, 10), 0.95);
  EXPECT_DOUBLE_EQ(confidence(11, 10), 0.55);
}

TEST(GodClassExplainer, FanInFloorAndStrictThreshold) {
  struct Case {
    std::string name;
    int fan_in;
    int quiet;  // symbols nothing depends on, lowering the threshold
    size_t want;
  } cases[] = {
      {"seven is never enough", 7, 400, 0},
      {"eight above the threshold", 8, 400, 1},
  };
  for (const Case& c : cases) {
    std::vector<facts::Fact> facts;
    AddHub(facts, "src/hub.H", c.fan_in);
    // With so many zeros the threshold falls below 1 (about 0.81 for the hub of eight), so a
    // fan-in of 7 exceeds it as well and only the floor of 8 keeps that hub out.
    for (int i = 0; i < c.quiet; ++i) facts.push_back(Symbol("src/q.Q" + std::to_string(i)));
    EXPECT_EQ(Explained(facts).size(), c.want) << c.name;
  }
  // Nine symbols each depended upon by the eight others: fan-in 8 equals
  // the threshold (no deviation), which is not exceeded.
  std::vector<facts::Fact> even;
  for (int i = 0; i < 9; ++i) {
    facts::Fact f = Symbol("s" + std::to_string(i));
    for (int j = 0; j < 9; ++j) {
      if (j != i) f.AddRelation("calls", "s" + std::to_string(j));
    }
    even.push_back(f);
  }
  EXPECT_TRUE(Explained(even).empty());
}

TEST(GodClassExplainer, AtMostTwentyFiveByFanInThenName) {
  std::vector<facts::Fact> facts;
  // Makes hub10 to hub39, the first five with 20 dependents and the rest with 10. Two-digit
  // numbers keep the order by name equal to the order by number.
  for (int i = 0; i < 30; ++i) AddHub(facts, "hub" + std::to_string(10 + i), i < 5 ? 20 : 10);
  for (int i = 0; i < 3000; ++i) facts.push_back(Symbol("q" + std::to_string(i)));
  const auto insights = Explained(facts);
  ASSERT_EQ(insights.size(), 25u);
  EXPECT_EQ(insights[0].title, "High fan-in symbol: hub10 (20 dependents)");
  EXPECT_EQ(insights[4].title, "High fan-in symbol: hub14 (20 dependents)");
  EXPECT_EQ(insights[5].title, "High fan-in symbol: hub15 (10 dependents)");
  // All 30 hubs qualify; the cut at 25 comes after the sort, so hub35 to hub39 are the ones
  // dropped.
  EXPECT_EQ(insights[24].title, "High fan-in symbol: hub34 (10 dependents)");
}

TEST(GodClassExplainer, NothingWithoutGraphOrSymbols) {
  facts::Store store;
  facts::Fact s = Symbol("a");
  store.Add(s);
  GodClassExplainer ex;
  // This test builds no graph for the store; the result is an empty list and not an error,
  // although a symbol is present.
  auto no_graph = ex.Explain(base::Context::background(), store);
  ASSERT_TRUE(no_graph.ok());
  EXPECT_TRUE(no_graph->empty());
  EXPECT_TRUE(Explained({}).empty());
}

}  // namespace
}  // namespace tarvo::explainers::godclass
