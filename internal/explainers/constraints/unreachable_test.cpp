#include "internal/explainers/constraints/unreachable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/json_writer.h"
#include "internal/explainers/constraints/testutil.h"

namespace tarvo::explainers::constraints {
namespace {

using testing::CodeFact;
using testing::ComponentFact;
using testing::RuleFact;
using testing::Text;

std::vector<UnreachableRole> RolesOver(std::vector<facts::Fact> facts) {
  facts::Store store;
  store.Add(std::move(facts));
  return UnreachableRoles(store);
}

// Classes under src/models whose methods make the calls; one of them is
// imported by path, and a function elsewhere calls a method.
std::vector<facts::Fact> UnreachableModels() {
  facts::Fact cls = CodeFact("symbol", "models.User", "src/models/user.ts");
  cls.SetProp("symbol_kind", Text("class"));
  cls.AddRelation("has_method", "models.User.save");
  facts::Fact save = CodeFact("symbol", "models.User.save", "src/models/user.ts");
  save.SetProp("symbol_kind", Text("method"));
  save.AddRelation("calls", "infra.connect");
  facts::Fact connect = CodeFact("symbol", "infra.connect", "src/infra/db.ts");
  connect.SetProp("symbol_kind", Text("function"));
  facts::Fact job = CodeFact("symbol", "jobs.run", "src/jobs/run.ts");
  job.SetProp("symbol_kind", Text("function"));
  job.AddRelation("calls", "models.User.save");
  facts::Fact imp = CodeFact("dependency", "src/jobs -> src/models/user", "src/jobs/run.ts");
  imp.AddRelation("imports", "src/models/user");
  return {cls, save, connect, job, imp,
          ComponentFact("models", {{"kind", Text("symbol")}, {"where", Text("symbol_kind=class")}}),
          ComponentFact("infra", {{"match", Text("src/infra/**")}}),
          ComponentFact("jobs", {{"match", Text("src/jobs/**")}})};
}

TEST(UnreachableRoles, PrivateRoleReachedByCallsAndAGroundedImportMissesTheOtherKinds) {
  auto facts = UnreachableModels();
  facts::Fact impl = CodeFact("symbol", "infra.Pool", "src/infra/pool.ts");
  impl.AddRelation("implements", "infra.Conn");
  impl.AddRelation("depends_on", "infra.connect");
  facts.push_back(impl);
  facts::Fact make = CodeFact("symbol", "jobs.make", "src/jobs/make.ts");
  make.AddRelation("calls", "models.User");
  facts.push_back(make);
  facts.push_back(RuleFact("keep-models", {{"private", Text("models")}, {"source", Text("tarvo-intent.yaml")}}));
  const auto roles = RolesOver(facts);
  std::vector<std::string> vias;
  for (const auto& r : roles) {
    EXPECT_EQ(r.Rule, "keep-models");
    EXPECT_EQ(r.Component, "models");
    EXPECT_EQ(r.Role, "private");
    EXPECT_EQ(r.Side, "target");
    EXPECT_EQ(r.Owns, "nothing");
    EXPECT_EQ(r.Members, 1);
    EXPECT_TRUE(r.Partial);
    vias.push_back(r.Via);
  }
  // imports reaches: the import of src/models/user grounds onto the member's file.
  EXPECT_EQ(vias, (std::vector<std::string>{"depends_on", "implements"}));
}

TEST(UnreachableRoles, WhatReachesATargetRole) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, base::Value>> props;
    std::vector<std::string> want;  // titles of the records
  };
  const std::vector<Case> cases = {
      {"calls to a method nothing owns", {{"forbid", Text("jobs")}, {"to", Text("models")}, {"via", Text("calls")}},
       {"Constraint rule r cannot verdict: models resolves no calls edge in the to role"}},
      {"calls to a method the rule says the members own",
       {{"forbid", Text("jobs")}, {"to", Text("models")}, {"via", Text("calls")}, {"owns", Text("models=methods")}},
       {}},
      {"an import grounding onto a member's file",
       {{"forbid", Text("jobs")}, {"to", Text("models")}, {"via", Text("imports")}},
       {}},
      {"a kind the snapshot never measures",
       {{"forbid", Text("jobs")}, {"to", Text("models")}, {"via", Text("implements")}},
       {}},
      {"a rule that walks nothing", {{"forbid_fact", Text("models")}}, {}},
  };
  for (const auto& c : cases) {
    auto facts = UnreachableModels();
    facts.push_back(RuleFact("r", c.props));
    std::vector<std::string> titles;
    for (const auto& r : RolesOver(facts)) titles.push_back(unreachableRoleTitle(r));
    EXPECT_EQ(titles, c.want) << c.name;
  }
}

TEST(UnreachableRoles, NoPredicatedRoleNoRecordAndRecordsSortByRule) {
  auto facts = UnreachableModels();
  facts.push_back(RuleFact("r", {{"forbid", Text("jobs")}, {"to", Text("infra")}, {"via", Text("imports")}}));
  EXPECT_TRUE(RolesOver(facts).empty());

  facts = UnreachableModels();
  facts.push_back(RuleFact("r2", {{"forbid", Text("models")}, {"to", Text("infra")}, {"via", Text("calls")}}));
  facts.push_back(RuleFact("r1", {{"forbid", Text("models")}, {"to", Text("infra")}, {"via", Text("calls")}}));
  const auto roles = RolesOver(facts);
  ASSERT_EQ(roles.size(), 2u);
  EXPECT_EQ(roles[0].Rule, "r1");
  EXPECT_EQ(roles[1].Rule, "r2");
  EXPECT_EQ(roles[0].Problem(),
            "models sits in the forbid role of r1, which resolves it as the source of a calls edge, and no fact it "
            "owns or contains carries one — it owns nothing, over 1 member(s)");
  EXPECT_FALSE(roles[0].Partial);

  std::string json;
  base::JsonWriter w(json);
  WriteJSON(w, roles[0]);
  EXPECT_EQ(json,
            R"({"rule":"r1","component":"models","role":"forbid","side":"source","via":"calls","owns":"nothing",)"
            R"("members":1,"source":"tarvo-intent.yaml"})");
}

TEST(UnreachableRoles, TargetProblemPartialTitleAndInsight) {
  UnreachableRole role{"r", "models", "only", "target", "imports", "methods", 3, "c.yaml", true};
  EXPECT_EQ(role.Problem(),
            "models sits in the only role of r, which resolves it as the target of a imports edge, and no measured "
            "imports edge names a member, names a method it owns, or grounds onto a file it measured a member in — it "
            "owns methods, over 3 member(s)");
  EXPECT_EQ(unreachableRoleTitle(role), "Constraint rule r judged no imports edge over models in the only role");
  rule r;
  r.id = "r";
  r.allow = "jobs";
  r.private_ = "x";  // walks all four kinds
  r.because = "B.";
  component c;
  c.name = "models";
  c.source = "m.yaml";
  const Insight in = unreachableRoleInsight(role, c, r);
  EXPECT_EQ(in.confidence, 0.4);
  EXPECT_EQ(in.description,
            role.Problem() +
                ". The rule walks calls, depends_on, implements, imports, and it reached a verdict over the kinds this "
                "role can be resolved on — so its verdicts stand and this is not a refusal. What it cannot do is "
                "cover imports, and every surface renders a rule that judged three of four edge kinds exactly as it "
                "renders one that judged all four. Because: B.");
  ASSERT_TRUE(in.evidence);
  ASSERT_EQ(in.evidence->size(), 2u);
  EXPECT_EQ((*in.evidence)[0].detail, "declared in c.yaml");
  EXPECT_EQ((*in.evidence)[1].fact, "component: models");
  EXPECT_EQ((*in.evidence)[1].detail, "declared in m.yaml");
  EXPECT_EQ(in.actions, (std::vector<std::string>{
                            "Read this rule's verdict as covering every kind except imports",
                            "Narrow the rule to the edge kinds models can be resolved on, with via: on the declaring "
                            "page"}));

  role.Partial = false;
  EXPECT_THAT(unreachableRoleInsight(role, c, r).description,
              ::testing::HasSubstr("The rule reads that nothing as an edge landing outside every allowed component, "
                                   "including the ones landing inside it, so it emitted no verdict"));
}

}  // namespace
}  // namespace tarvo::explainers::constraints
