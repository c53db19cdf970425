/*
 * Checks the insights built from cross-repository links, from facts loaded out of a fixture, facts
 * added by hand, and facts produced by a full link stage. The first three tests go through a
 * helper that runs the explainer on a store, while the last lets the stage runner call it.
 * Evidence is flattened to "fact | detail" strings so that order and wording are compared
 * together.
 */
#include "internal/explainers/crossrepo/crossrepo.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/linkers/crossrepo/signals/imports/signal.h"
#include "internal/linkers/crossrepo/signals/kafka/signal.h"
#include "internal/linkers/linktest/linktest.h"

namespace tarvo::explainers::crossrepo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Dereferences the optional evidence list, so it may only be given insights that have one, as both
// builders guarantee.
std::vector<std::string> Evidence(const facts::Insight& insight) {
  std::vector<std::string> out;
  for (const auto& e : *insight.evidence) out.push_back(e.fact.str() + " | " + e.detail.str());
  return out;
}

// EXPECT_TRUE does not leave the function, so a failed result still needs a value to return; the
// empty list then trips the size checks in the callers.
plugin::InsightList Explain(facts::Store& store) {
  CrossRepoExplainer x;
  auto r = x.Explain(base::Context::background(), store);
  EXPECT_TRUE(r.ok());
  return r.ok() ? *r : plugin::InsightList{};
}

TEST(CrossRepoExplainer, ReadsBackLinksWithFloatCountsAndMixedLists) {
  auto store = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/readback.jsonl");
  ASSERT_TRUE(store.ok()) << store.error().message();
  auto insights = Explain(**store);
  ASSERT_EQ(insights.size(), 2u);

  // Dependencies are pushed before shared code, hence index 0 here and index 1 below.
  const facts::Insight& deps = insights[0];
  EXPECT_EQ(deps.title, "Cross-repo dependencies (4 edges)");
  // Entries come sorted by edge name. The "odd -> lib" edge yields no via text and no positive
  // count, so it gets the fallback detail.
  EXPECT_THAT(Evidence(deps), ElementsAre("api -> lib | via shared_symbols", "batch -> api | via import+kafka, 3 import(s)",
                                          "odd -> lib | cross-repo dependency",
                                          "web -> api | via http+import, 2 endpoint(s), 1 import(s)"));
  EXPECT_EQ(deps.description,
            "These service-to-service dependencies span repositories: api -> lib (via shared_symbols); "
            "batch -> api (via import+kafka, 3 import(s)); odd -> lib (cross-repo dependency); "
            "web -> api (via http+import, 2 endpoint(s), 1 import(s)). Traverse from a repo label (service node) "
            "to follow requests across repos.");
  EXPECT_EQ(deps.confidence, 0.9);
  EXPECT_TRUE(deps.actions.empty());
  EXPECT_FALSE(deps.informational);

  const facts::Insight& shared = insights[1];
  EXPECT_EQ(shared.title, "Shared code between repos (2 pair(s))");
  EXPECT_THAT(Evidence(shared), ElementsAre("batch <-> lib | 3 shared type(s)",
                                            "lib <-> web | 4 of 6 shared type name(s) backed by near-identical files"));
  // The "4 of 6" pair alone lifts the insight to 0.8, although "batch <-> lib" shows only a plain
  // count.
  EXPECT_EQ(shared.confidence, 0.8);
  EXPECT_EQ(shared.description,
            "These repo pairs declare the same distinctive types, which usually means copied or vendored code, or a "
            "common ancestor: batch <-> lib (3 shared type(s)); lib <-> web (4 of 6 shared type name(s) backed by "
            "near-identical files). This is NOT a dependency \u2014 neither repo imports or calls the other \u2014 so "
            "these pairs carry no graph edge and do not appear in traverse, find_path or impact_analysis. Treat it "
            "as a maintenance signal: a fix in one may be needed in the other. Counts are verified by comparing the "
            "declaring files, not by name alone; names that matched without matching code were dropped.");
}

TEST(CrossRepoExplainer, UnverifiedPairsAloneGiveOneInsightAtLowerConfidence) {
  facts::Store store;
  facts::Fact f;
  f.kind = "dependency";
  f.name = "a <-> b";
  f.repo = "a";
  f.SetProp("type", "cross_repo_shared_code");
  // Both counts are 4, and 4 > 4 is false, so the pair counts as unverified and the insight stays
  // at 0.5.
  f.SetProp("symbol_count", int64_t{4});
  f.SetProp("name_match_count", int64_t{4});
  store.Add(f);
  auto insights = Explain(store);
  ASSERT_EQ(insights.size(), 1u);
  EXPECT_THAT(Evidence(insights[0]), ElementsAre("a <-> b | 4 shared type(s)"));
  EXPECT_EQ(insights[0].confidence, 0.5);
  EXPECT_TRUE(insights[0].description.ends_with(
      "Matching names do not prove the code is still shared, so diff the declarations before relying on it."));

  // Without facts both builders return nothing, and the result is an empty list rather than an
  // error.
  facts::Store empty;
  EXPECT_THAT(Explain(empty), IsEmpty());
}

TEST(CrossRepoExplainer, ListsTheFirstQueriedEdgesButCountsThemAll) {
  facts::Store store;
  for (int i = 0; i < 600; ++i) {
    facts::Fact f;
    f.kind = "dependency";
    // Names are added in falling order, r599 first and r000 last, so insertion order and name
    // order differ. Padding to three digits makes text order agree with number order.
    f.name = fmt::format("r{:03} -> hub", 599 - i);
    f.repo = "r";
    f.SetProp("type", "cross_repo");
    store.Add(f);
  }
  auto insights = Explain(store);
  ASSERT_EQ(insights.size(), 1u);
  // The title counts every match, including the 100 edges beyond the query limit.
  EXPECT_EQ(insights[0].title, "Cross-repo dependencies (600 edges)");
  // The first 500 in store order (r599 down to r100), listed by name.
  ASSERT_EQ(insights[0].evidence->size(), 500u);
  // If the sort came before the cut, the front would be r000 and the back r499, so these two
  // checks pin the order of the steps.
  EXPECT_EQ(insights[0].evidence->front().fact, "r100 -> hub");
  EXPECT_EQ(insights[0].evidence->back().fact, "r599 -> hub");
}

// Starts from raw facts of two repositories instead of ready-made links, so the property names the
// linker writes and those the explainer reads must agree.
TEST(CrossRepoExplainer, ExplainsTheLinksOfALinkStageEndToEnd) {
  auto topic = [](std::string_view repo, std::string_view name) {
    facts::Fact f;
    f.kind = "storage";
    f.name = name;
    f.repo = repo;
    f.SetProp("storage_kind", "topic");
    return f;
  };
  facts::Fact importer;
  importer.kind = "dependency";
  importer.name = "orders imports";
  importer.repo = "orders";
  // The import target and the topic name below both begin with "billing", the repo label of the
  // module fact, and both are expected to lead to the same edge.
  importer.AddRelation("imports", "billing/client");
  facts::Fact module;
  module.kind = "module";
  module.name = "src";
  module.repo = "billing";

  linktest::Plugins plugins;
  plugins.signals = {std::make_shared<signals::imports::Signal>(),
                     std::make_shared<signals::kafka::Signal>(vocab::Default())};
  plugins.explainers = {std::make_shared<CrossRepoExplainer>()};
  auto out = linktest::RunStages({module, importer, topic("orders", "billing.invoice.created")}, plugins);
  ASSERT_TRUE(out.ok()) << out.error().message();
  ASSERT_EQ(out->insights.size(), 1u);
  // The explainer never fills in the source itself; the stage run has to supply it, and the
  // expected value equals Name().
  EXPECT_EQ(out->insights[0].source, "crossrepo");
  // Two signals for the same pair of repos give one edge with a joined via list, not two edges.
  // Only the import carries a count in the text.
  EXPECT_THAT(Evidence(out->insights[0]), ElementsAre("orders -> billing | via import+kafka, 1 import(s)"));
}

}  // namespace
}  // namespace tarvo::explainers::crossrepo
