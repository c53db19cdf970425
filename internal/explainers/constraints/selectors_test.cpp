#include "internal/explainers/constraints/selectors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/json_writer.h"
#include "internal/explainers/constraints/testutil.h"
#include "internal/facts/store.h"

namespace tarvo::explainers::constraints {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ComponentFact;
using testing::MakeFact;

facts::Fact Measured(std::string_view repo, std::string_view key, base::Value value) {
  facts::Fact f = MakeFact("module", "m", "src/m.ts", repo);
  f.SetProp(key, std::move(value));
  return f;
}

std::vector<UnevaluableSelector> Findings(std::vector<facts::Fact> facts) {
  facts::Store store;
  store.Add(std::move(facts));
  const factIndex idx(store);
  const auto groups = declarations(idx);
  if (groups.empty()) return {};
  return unevaluableSelectors(idx, groups[0].components, {});
}

TEST(UnevaluableSelectors, NothingOverAStoreOfIntentFactsOnly) {
  EXPECT_THAT(Findings({ComponentFact("a", {{"where", "lang=ruby"}}), ComponentFact("b", {{"ancestor", "Base"}})}),
              IsEmpty());
}

TEST(UnevaluableSelectors, AncestryFirstThenPairsInOrder) {
  const auto found = Findings({Measured("web", "language", "ts"), Measured("web", "loc", "many"),
                               ComponentFact("z", {{"ancestor", "Base"}}), ComponentFact("b", {{"ancestor", "Model"}}),
                               ComponentFact("a", {{"where", "langauge=ts loc=>=10 %zz tier=edge"}}),
                               ComponentFact("quiet", {{"service", "api"}, {"where", "lang=ruby"}})});
  ASSERT_EQ(found.size(), 6u);
  EXPECT_EQ(found[0], (UnevaluableSelector{"b", "ancestor", "Model", "no_resolved_ancestry", "tarvo-intent.yaml", {}}));
  EXPECT_EQ(found[1].Component, "z");
  EXPECT_EQ(found[2], (UnevaluableSelector{"a", "langauge", "", "unmeasured_property", "tarvo-intent.yaml",
                                           {"language"}}));
  EXPECT_EQ(found[3], (UnevaluableSelector{"a", "loc", ">=10", "non_numeric_threshold", "tarvo-intent.yaml", {}}));
  EXPECT_EQ(found[4].Cause, "undecodable_predicate");
  EXPECT_EQ(found[4].Prop, "");
  EXPECT_EQ(found[5].Prop, "tier");
  // The service "api" has no counted fact: its component is not judged.
}

TEST(UnevaluableSelectors, OneNumericValueAnywhereClearsTheThreshold) {
  EXPECT_THAT(Findings({Measured("web", "loc", "many"), Measured("web", "loc", " 12 "),
                        ComponentFact("a", {{"where", "loc=>=10"}})}),
              IsEmpty());
}

TEST(NearMissProps, DistanceOrSharedStemFirstThreeSorted) {
  const std::set<std::string, std::less<>> present{"language", "langs", "lane", "lang", "langx", "tier", "abc"};
  EXPECT_THAT(nearMissProps("langauge", present), ElementsAre("lang", "langs", "language"));
  EXPECT_THAT(nearMissProps("abd", {"abc", "abdomen"}), ElementsAre("abc"));  // three bytes: distance only
}

TEST(UnevaluableSelector, ProblemsTitlesAndInsight) {
  const UnevaluableSelector ancestor{"c", "ancestor", "Base", "no_resolved_ancestry", "x.yaml", {}};
  const UnevaluableSelector threshold{"c", "loc", ">=1\"", "non_numeric_threshold", "x.yaml", {}};
  const UnevaluableSelector undecodable{"c", "", "k\tv", "undecodable_predicate", "x.yaml", {}};
  const UnevaluableSelector unmeasured{"c", "owner_team", "", "unmeasured_property", "x.yaml", {"owner", "team"}};
  EXPECT_EQ(ancestor.Problem(),
            "ancestor Base needs resolved ancestry, and no provider contributed any to this snapshot — configure a "
            "resolving provider such as rubydex, or select another way");
  EXPECT_EQ(threshold.Problem(),
            "where compares loc against the threshold \">=1\\\"\", and no measured fact carries loc as a number — "
            "the comparison can never hold");
  EXPECT_EQ(undecodable.Problem(),
            "the compiled predicate carries the field \"k\\tv\", which is not a property test — the declaration and "
            "the fact it compiled to do not say the same thing");
  EXPECT_EQ(unmeasured.Problem(), "where names property \"owner_team\", which no measured fact carries");
  EXPECT_EQ(unevaluableSelectorTitle(ancestor), "Constraint component c selects by ancestor Base without resolved ancestry");
  EXPECT_EQ(unevaluableSelectorTitle(threshold), "Constraint component c compares non-numeric property loc against a threshold");
  EXPECT_EQ(unevaluableSelectorTitle(undecodable), "Constraint component c compiled to a predicate that is not a property test");
  EXPECT_EQ(unevaluableSelectorTitle(unmeasured), "Constraint component c selects on unmeasured property owner_team");

  component c;
  c.name = "c";
  c.source = "x.yaml";
  c.recipe = "layered";
  c.role = "ui";
  const Insight in = unevaluableSelectorInsight(unmeasured, c);
  EXPECT_EQ(in.description,
            "The component's selector cannot be evaluated against this snapshot: where names property \"owner_team\", "
            "which no measured fact carries. Its membership is therefore empty for a reason that has nothing to do "
            "with the code, and every rule naming c would hold vacuously. Those rules emitted no verdict here: an "
            "unevaluable selector must not read as compliance. Measured properties with similar names: owner, team. "
            "This component binds role ui of recipe layered, instantiated in x.yaml.");
  EXPECT_EQ(in.confidence, 1.0);
  ASSERT_TRUE(in.evidence);
  ASSERT_EQ(in.evidence->size(), 2u);
  EXPECT_EQ((*in.evidence)[0].fact, "component: c");
  EXPECT_EQ((*in.evidence)[0].detail, "declared in x.yaml");
  EXPECT_EQ((*in.evidence)[1].file, "x.yaml");
  EXPECT_EQ((*in.evidence)[1].detail, "the declaring file");
  EXPECT_THAT(in.actions, ElementsAre("Fix the selector in x.yaml",
                                      "Select on a property this snapshot measures, or narrow the component with "
                                      "match/service instead"));
}

TEST(UnevaluableSelector, JsonLeavesOutEmptyTrailingKeys) {
  std::string out;
  base::JsonWriter w(out);
  w.begin_array();
  WriteJSON(w, UnevaluableSelector{"c", "p", "", "unmeasured_property", "x.yaml", {"q"}});
  WriteJSON(w, UnevaluableSelector{"c", "", "v", "undecodable_predicate", "", {}});
  w.end_array();
  EXPECT_EQ(out,
            R"([{"component":"c","prop":"p","value":"","cause":"unmeasured_property","source":"x.yaml","near_miss":["q"]},)"
            R"({"component":"c","prop":"","value":"v","cause":"undecodable_predicate"}])");
}

TEST(SelectorSummary, ListsThePartsInFixedOrder) {
  facts::Fact f = ComponentFact("api", {{"service", "api"}, {"match", "src/api/**"}, {"where", "tier=edge"},
                                        {"public", "src/api/index.ts"}, {"owns", "methods"}});
  EXPECT_EQ(selectorSummary(decodeComponent(f)), "service api, match src/api/**, where tier=edge");
  component c;
  c.match = {"a", "b"};
  c.kind = "route";
  c.name_pattern = "*Ctl";
  c.ancestor = "Base";
  c.where = {{"x", "1", false}, {"", "junk", true}};
  EXPECT_EQ(selectorSummary(c), "match a b, kind route, name *Ctl, ancestor Base, where x=1, where <undecodable junk>");
  EXPECT_EQ(selectorSummary(component{}), "");
}

}  // namespace
}  // namespace tarvo::explainers::constraints
