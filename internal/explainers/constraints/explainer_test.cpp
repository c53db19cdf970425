// The explainer end to end: a small TypeScript repository (testdata/
// silent-repo, its extracted code facts in silent-code.jsonl) whose
// declaration the snapshot can only partly answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/explainers/constraints/testutil.h"
#include "internal/intent/intent.h"

namespace tarvo::explainers::constraints {
namespace {

using testing::ExplainBothWays;
using testing::FindTitle;

std::vector<facts::Fact> SilentRepoFacts() {
  const std::string dir = std::string(TARVO_TESTDATA);
  auto code = linktest::LoadFixture(dir + "/silent-code.jsonl");
  EXPECT_TRUE(code.ok());
  std::vector<facts::Fact> out = code.ok() ? (*code)->All() : std::vector<facts::Fact>{};
  auto decl = intent::LoadRepoFile(dir + "/silent-repo");
  EXPECT_TRUE(decl.ok() && decl->has_value()) << (decl.ok() ? "nothing declared" : decl.error().message());
  if (!decl.ok() || !decl->has_value()) return out;
  for (auto& f : intent::CompileFacts(&**decl)) {
    f.repo = "silent";  // the engine labels every fact of the repository
    out.push_back(std::move(f));
  }
  return out;
}

TEST(ConstraintsExplainer, SilentRepositoryExplainsEverySilence) {
  const auto insights = ExplainBothWays(SilentRepoFacts());
  EXPECT_EQ(linktest::Titles(insights),
            (std::vector<std::string>{
                "Constraint component ghost matches nothing",
                "Constraint component legacy selects on unmeasured property owner_team",
                "Constraint component payments names service billing not present in this snapshot",
                "Constraint rule no-class-calls cannot verdict: classes resolves no calls edge in the forbid role",
            }));
  for (const auto& in : insights) EXPECT_EQ(in.source, "constraints");

  const facts::Insight* ghost = FindTitle(insights, "Constraint component ghost matches nothing");
  ASSERT_NE(ghost, nullptr);
  EXPECT_EQ(ghost->confidence, 0.4);
  EXPECT_EQ(ghost->description,
            "The component's selector (match src/ghost/**) selects no measured fact, so every rule naming it holds "
            "vacuously — a dead selector enforcing nothing. Either the code moved out from under the selector or it "
            "never matched; this advisory exists so that silence cannot be read as compliance.");
  ASSERT_TRUE(ghost->evidence);
  ASSERT_EQ(ghost->evidence->size(), 1u);
  EXPECT_EQ((*ghost->evidence)[0].fact, "component: ghost");
  EXPECT_EQ((*ghost->evidence)[0].detail, "declared in tarvo-intent.yaml");
  EXPECT_EQ(ghost->actions, (std::vector<std::string>{
                                "Fix the match patterns if the code moved",
                                "Remove the component and the rules naming it if the decision is retired"}));

  const facts::Insight* payments =
      FindTitle(insights, "Constraint component payments names service billing not present in this snapshot");
  ASSERT_NE(payments, nullptr);
  EXPECT_EQ(payments->confidence, 0.4);
  EXPECT_EQ(payments->description,
            "No loaded fact carries the repo label billing, so the snapshot cannot answer for the service and every "
            "rule naming payments emitted no verdict — unasked, never failed. Either the repo was left out of this "
            "multi-repo snapshot or the label is wrong; this advisory exists so that silence cannot be read as "
            "compliance.");
  EXPECT_EQ(payments->actions,
            (std::vector<std::string>{"Append the missing repo to the snapshot if the rule should verdict here",
                                      "Fix the service label on the declaring file if it names the wrong repo"}));

  const facts::Insight* legacy =
      FindTitle(insights, "Constraint component legacy selects on unmeasured property owner_team");
  ASSERT_NE(legacy, nullptr);
  EXPECT_EQ(legacy->confidence, 1.0);

  // Classes carry no calls; their methods do.
  const facts::Insight* blocked = FindTitle(
      insights, "Constraint rule no-class-calls cannot verdict: classes resolves no calls edge in the forbid role");
  ASSERT_NE(blocked, nullptr);
  EXPECT_EQ(blocked->confidence, 1.0);
  EXPECT_EQ(blocked->description,
            "classes sits in the forbid role of no-class-calls, which resolves it as the source of a calls edge, and "
            "no fact it owns or contains carries one — it owns nothing, over 1 member(s). The rule reads that nothing "
            "as compliance, so it emitted no verdict at all: a role that resolves nothing must not have its silence, "
            "or its breaches, read as decided. The component selects kind symbol, where symbol_kind=class. Because: "
            "Classes reach infrastructure through their services.");
  ASSERT_TRUE(blocked->evidence);
  ASSERT_EQ(blocked->evidence->size(), 3u);
  EXPECT_EQ((*blocked->evidence)[0].fact, "rule: no-class-calls");
  EXPECT_EQ((*blocked->evidence)[1].detail, "declared in tarvo-intent.yaml");
  EXPECT_EQ((*blocked->evidence)[2].file, "tarvo-intent.yaml");
  EXPECT_EQ((*blocked->evidence)[2].detail, "the declaring file");
  EXPECT_EQ(blocked->actions,
            (std::vector<std::string>{
                "Declare owns: methods on classes in tarvo-intent.yaml if its members' methods carry the calls edges",
                "Point the rule at an edge kind this snapshot measures on classes, or bind the role to a path "
                "component"}));
}

}  // namespace
}  // namespace tarvo::explainers::constraints
