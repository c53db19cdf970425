/*
 * Checks the hotspot explainer on small call graphs built in memory and on one fixture file.
 * AddHub creates a symbol with chosen degrees, AddQuiet pads the set with symbols that score 0,
 * and Explained runs the explainer over the result. The padding matters: the threshold depends on
 * all scores, so a hub stands out only when enough low scores pull the mean and deviation down.
 */
#include "internal/explainers/hotspots/hotspots.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/linkers/linktest/explain.h"

namespace tarvo::explainers::hotspots {
namespace {

std::vector<facts::Insight> Explained(std::vector<facts::Fact> facts) {
  return linktest::ExplainWith<HotspotExplainer>(std::move(facts));
}

// The default path is an ordinary source file, so a symbol is subject to the path filters only
// when a test passes another one.
facts::Fact Symbol(const std::string& name, const std::string& file = "src/x.ts") {
  return linktest::SymbolFact(name, file);
}

// A symbol with `in` callers and `out` callees of its own.
void AddHub(std::vector<facts::Fact>& facts, const std::string& name, int in, int out,
            const std::string& file = "src/x.ts") {
  // The hub's outgoing calls must be complete before it is pushed, because facts receives a copy.
  // Incoming calls are recorded on the callers. Callers have no callers and callees have no
  // callees of their own, so they all score 0.
  facts::Fact hub = Symbol(name, file);
  for (int i = 0; i < out; ++i) {
    hub.AddRelation("calls", name + "_callee" + std::to_string(i));
    facts.push_back(Symbol(name + "_callee" + std::to_string(i)));
  }
  facts.push_back(hub);
  for (int i = 0; i < in; ++i) {
    facts::Fact caller = Symbol(name + "_caller" + std::to_string(i));
    caller.AddRelation("calls", name);
    facts.push_back(caller);
  }
}

// These symbols have no relations, so both degrees are 0. They add to the number of scores without
// adding to their sum.
void AddQuiet(std::vector<facts::Fact>& facts, int n) {
  for (int i = 0; i < n; ++i) facts.push_back(Symbol("quiet" + std::to_string(i)));
}

// Flattens evidence to one string per entry, so that a test can compare order and wording at once.
// The insight must have evidence, since it is dereferenced without a check.
std::vector<std::string> Details(const facts::Insight& in) {
  std::vector<std::string> out;
  for (const auto& ev : *in.evidence) out.push_back(ev.symbol + " | " + ev.detail.str());
  return out;
}

TEST(HotspotExplainer, ReportsAChokepointWithFiveCallersAndItsCallees) {
  auto store = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/hot.jsonl");
  ASSERT_TRUE(store.ok()) << store.error().message();
  const auto insights = Explained((*store)->All());
  ASSERT_EQ(insights.size(), 1u);
  const facts::Insight& in = insights[0];
  EXPECT_EQ(in.title, "Call-graph hotspot: src/core.dispatch (fan-in 8, fan-out 4)");
  EXPECT_EQ(in.description,
            "\"src/core.dispatch\" is a pinch point: 8 symbols call into it and it calls out to 4 others, "
            "so a large share of call chains pass through it (degree-centrality proxy for betweenness). "
            "Such chokepoints are high-risk to change and high-value to test.");
  EXPECT_EQ(in.source, "hotspots");
  EXPECT_EQ(in.confidence, 0.7);
  // Five of the eight callers appear, in name order, while all four callees fit under the limit.
  // The score is 8 × 4 = 32.
  EXPECT_EQ(Details(in), (std::vector<std::string>{
                             "src/core.dispatch | fan-in 8 × fan-out 4 = score 32",
                             "src/app.c1 | calls into src/core.dispatch",
                             "src/app.c2 | calls into src/core.dispatch",
                             "src/app.c3 | calls into src/core.dispatch",
                             "src/app.c4 | calls into src/core.dispatch",
                             "src/app.c5 | calls into src/core.dispatch",
                             "src/lib.k1 | called by src/core.dispatch",
                             "src/lib.k2 | called by src/core.dispatch",
                             "src/lib.k3 | called by src/core.dispatch",
                             "src/lib.k4 | called by src/core.dispatch",
                         }));
  EXPECT_EQ((*in.evidence)[0].file, "src/core.ts");  // the first fact of the name
  // Neighbour evidence gives a symbol and a detail but no file.
  EXPECT_TRUE((*in.evidence)[1].file.empty());
  EXPECT_EQ(in.actions[1], "Consider decomposing it so call paths don't all funnel through one symbol");
}

// The rejected hubs score 2 × 50 = 100, far above the threshold that 500 quiet symbols leave, so
// the degree check alone turns them away. The 3 × 3 hub scores 9 against a threshold below 1 and
// is reported.
TEST(HotspotExplainer, BothDegreesMustBeAtLeastThree) {
  struct Case {
    std::string name;
    int in, out;
    size_t want;
  } cases[] = {
      {"fan-in 2", 2, 50, 0},
      {"fan-out 2", 50, 2, 0},
      {"three and three", 3, 3, 1},
  };
  for (const Case& c : cases) {
    std::vector<facts::Fact> facts;
    AddHub(facts, "hub", c.in, c.out);
    AddQuiet(facts, 500);
    EXPECT_EQ(Explained(facts).size(), c.want) << c.name;
  }
}

TEST(HotspotExplainer, ScoreEqualToTheThresholdIsNotReported) {
  // Every symbol scores 9: no deviation, threshold 9.
  std::vector<facts::Fact> facts;
  // Four symbols that all call one another have three callers and three callees each. They pass
  // the degree check, which leaves the strict score comparison as the reason for the empty result.
  for (int i = 0; i < 4; ++i) {
    facts::Fact f = Symbol("s" + std::to_string(i));
    for (int j = 0; j < 4; ++j) {
      if (j != i) f.AddRelation("calls", "s" + std::to_string(j));
    }
    facts.push_back(f);
  }
  EXPECT_TRUE(Explained(facts).empty());
}

TEST(HotspotExplainer, FrameworkBasesAndTestsCountButAreNotReported) {
  std::vector<facts::Fact> facts;
  // With both large hubs present there are 443 scores with a mean near 4.3 and a deviation near
  // 60.5, so the threshold is about 125 and 100 stays below it. Without them it falls to about
  // 11.5.
  AddHub(facts, "Admin::BaseController", 30, 30, "app/controllers/admin/base_controller.rb");
  AddHub(facts, "spec.Helper", 30, 30, "spec/helper.rb");
  AddHub(facts, "src.Mid", 10, 10);
  AddQuiet(facts, 300);
  // src.Mid (100) would stand out alone; the two unreported hubs of 900
  // raise the threshold above it.
  EXPECT_TRUE(Explained(facts).empty());
  facts.clear();
  AddHub(facts, "src.Mid", 10, 10);
  AddQuiet(facts, 300);
  EXPECT_EQ(Explained(facts).size(), 1u);
}

TEST(HotspotExplainer, AtMostTwentyByScoreThenName) {
  std::vector<facts::Fact> facts;
  // Numbering from 10 gives every name two digits, so text order equals number order. hub10 to
  // hub12 score 30 and the others 25; the cut at 20 therefore keeps hub10 to hub29 and drops hub30
  // to hub34.
  for (int i = 0; i < 25; ++i) AddHub(facts, "hub" + std::to_string(10 + i), i < 3 ? 6 : 5, 5);
  AddQuiet(facts, 3000);
  const auto insights = Explained(facts);
  ASSERT_EQ(insights.size(), 20u);
  EXPECT_EQ(insights[0].title, "Call-graph hotspot: hub10 (fan-in 6, fan-out 5)");
  EXPECT_EQ(insights[3].title, "Call-graph hotspot: hub13 (fan-in 5, fan-out 5)");
  EXPECT_EQ(insights[19].title, "Call-graph hotspot: hub29 (fan-in 5, fan-out 5)");
}

TEST(HotspotExplainer, NothingWithoutGraphOrSymbols) {
  facts::Store store;
  // The store does hold a symbol, so the empty result here comes from the missing graph and not
  // from an empty list of names.
  store.Add(Symbol("a"));
  HotspotExplainer ex;
  auto no_graph = ex.Explain(base::Context::background(), store);
  ASSERT_TRUE(no_graph.ok());
  EXPECT_TRUE(no_graph->empty());
  EXPECT_TRUE(Explained({}).empty());
}

}  // namespace
}  // namespace tarvo::explainers::hotspots
