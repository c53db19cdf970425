/*
 * Tests title parsing, declaration identities and the membership index through their public
 * functions. The title cases are plain strings, while the index cases build small fact lists, pass
 * them to NewMembershipIndex and query the result.
 */
#include "internal/explainers/constraints/membership.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/explainers/constraints/testutil.h"

namespace tarvo::explainers::constraints {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::MakeFact;
using testing::RuleFact;

TEST(VerdictTitles, ReadBackIdAndWitness) {
  struct Case {
    std::string_view title;
    std::string_view id;
    std::string_view witness;
  };
  // The refused titles fail in different ways: no separator, a space inside the id, an empty id,
  // or an opening that is no known prefix. An empty witness is still a verdict, so "Constraint r
  // violated: " keeps its id.
  const Case cases[] = {
      {"Constraint no-cycles violated: a -> b via imports", "no-cycles", "a -> b via imports"},
      {"Advisory constraint r1 violated: x", "r1", "x"},
      {"Strict constraint r1 violated: x violated: y", "r1", "x violated: y"},
      {"Constraint r violated: ", "r", ""},
      {"Constraint component api matches nothing", "", ""},
      {"Constraint rule r cannot be evaluated: no resolved ancestry in this snapshot", "", ""},
      {"Constraint my rule violated: x", "", ""},
      {"Constraint  violated: x", "", ""},
      {"Exempted from constraint r: x", "", ""},
      {"Advisory constraint broken", "", ""},  // the first matching prefix decides
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RuleIDFromTitle(c.title), c.id) << c.title;
    EXPECT_EQ(WitnessFromTitle(c.title), c.witness) << c.title;
  }
}

TEST(DeclarationIdentity, IgnoresRationaleProvenanceAndExemptions) {
  const facts::Fact base = RuleFact("r", {{"forbid", "api"}, {"to", "db"}, {"mode", "ratchet"}, {"because", "a"}});
  const std::string identity = declarationIdentity(base);
  // The lines are in sorted order, not the order given above, and "because" is already left out.
  EXPECT_EQ(identity,
            "forbid=api\nintent_kind=rule\nmode=ratchet\nrule=r\nto=db");
  facts::Fact reworded = base;
  reworded.SetProp("because", "b");
  reworded.SetProp("exempt", R"([{"witness":"w"}])");
  reworded.SetProp("source", "tarvo/constraints/x.yaml");
  EXPECT_EQ(declarationIdentity(reworded), identity);
  facts::Fact strict = base;
  strict.SetProp("mode", "strict");
  EXPECT_NE(declarationIdentity(strict), identity);
  facts::Fact capped = base;
  capped.SetProp("max_members", int64_t{3});
  // The trailing newline is part of the check: "max_members" sorts before "mode", so its line
  // cannot be the last.
  EXPECT_THAT(declarationIdentity(capped), ::testing::HasSubstr("max_members=3\n"));
}

TEST(MembershipIndexTest, IndexesRulesNamesAndRepositories) {
  // Two facts share the name Foo, the first without a repository label and the second labelled
  // "api".
  facts::Fact first = MakeFact("module", "Foo", "src/foo.ts");
  facts::Fact second = MakeFact("symbol", "Foo", "src/foo.ts", "api");
  const MembershipIndex index = NewMembershipIndex(
      {first, second,
       RuleFact("r", {{"forbid", "api"}, {"to", "db"}, {"exempt", R"([{"witness":"a -> b","owner":"o"}])"}}),
       RuleFact("r", {{"forbid", "api"}, {"to", "web"}})});
  // Both results carry an empty label; the flag alone separates a known name from an unknown one.
  EXPECT_EQ(index.RepoOf("Foo"), (std::pair<std::string, bool>{"", true}));
  EXPECT_EQ(index.RepoOf("Bar"), (std::pair<std::string, bool>{"", false}));
  EXPECT_THAT(index.Repos(), ElementsAre("api"));
  EXPECT_TRUE(index.Measured("Foo"));
  EXPECT_FALSE(index.Measured("rule: x"));
  // The components are those of the first "r" fact, api and db, although the identity checked
  // below comes from the second.
  EXPECT_THAT(index.ComponentsOfRule("r"), ElementsAre("api", "db"));
  EXPECT_THAT(index.ComponentsOfRule("nope"), IsEmpty());
  EXPECT_TRUE(index.Exempts("r", "a -> b"));
  EXPECT_FALSE(index.Exempts("r", "A -> b"));
  // The later fact of an id gives its identity.
  const auto [identity, declared] = index.Declaration("r");
  EXPECT_TRUE(declared);
  EXPECT_THAT(identity, ::testing::HasSubstr("to=web"));
  EXPECT_FALSE(index.Declaration("nope").second);
}

TEST(MembershipIndexTest, SelectsByTheComponentsOwnMembership) {
  const MembershipIndex index = NewMembershipIndex(
      {MakeFact("module", "src/api", "src/api/index.ts"), MakeFact("module", "src/db", "src/db/index.ts"),
       testing::ComponentFact("api", {{"match", "src/api/**"}})});
  EXPECT_TRUE(index.Selects("api", "src/api"));
  EXPECT_FALSE(index.Selects("api", "src/db"));
  // The module src/db exists, but no component "db" is declared, so nothing is selected.
  EXPECT_FALSE(index.Selects("db", "src/db"));
}

}  // namespace
}  // namespace tarvo::explainers::constraints
