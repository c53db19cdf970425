/*
 * Pins down how stored intent facts turn into rules and components, how these are grouped by
 * repository, and how the titles and membership sentences derived from them read. The decoding
 * tests build single facts with the helpers of testutil.h and pass them straight to decodeRule or
 * decodeComponent. The grouping and index tests first fill a Store, because repository order,
 * store order and repeated names matter there. Expected sentences are compared whole, so a change
 * of wording in the explainer has to be made here as well.
 */
#include "internal/explainers/constraints/records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/explainers/constraints/testutil.h"
#include "internal/facts/store.h"

namespace tarvo::explainers::constraints {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ComponentFact;
using testing::IntentFact;
using testing::RuleFact;

// Truncation goes toward zero, so -3.9 gives -3 and not -4. Text and booleans are not converted:
// "3" and true both give 0. 1e300 lies far beyond int64_t, where a plain cast would be undefined
// behaviour, and is expected to give 0.
TEST(DecodeRule, IntegerFieldsTakeIntegersAndTruncatedFloatsOnly) {
  struct Case {
    base::Value stored;
    int64_t want;
  };
  const Case cases[] = {{base::Value(int64_t{3}), 3}, {base::Value(3.9), 3},       {base::Value(-3.9), -3},
                        {base::Value("3"), 0},        {base::Value(true), 0},      {base::Value(1e300), 0}};
  for (const Case& c : cases) {
    // The cap prop merely makes this a plausible rule; the same stored value then goes into all
    // three integer props, so that none of them can drift to a reader of its own.
    facts::Fact f = RuleFact("r", {{"cap", "api"}});
    f.SetProp("max_members", c.stored);
    f.SetProp("max", c.stored);
    f.SetProp("growth", c.stored);
    const rule r = decodeRule(f);
    EXPECT_EQ(r.max_members, c.want) ;
    EXPECT_EQ(r.max, c.want);
    EXPECT_EQ(r.growth, c.want);
  }
}

// A bad prop costs its own field and never the whole rule. Text fields and word lists accept text
// values alone: the integer 4 under forbid is not rendered as "4", and a string list under steps
// is not taken over as words. Exemptions that do not parse as JSON leave an empty list.
TEST(DecodeRule, MistypedAndMalformedPropsDecodeEmpty) {
  facts::Fact f = RuleFact("r", {{"only", "  a \u2003 b\t"}, {"owners", ""}, {"exempt", "{not json"},
                                 {"owns", "api=methods bogus"}, {"where", "x"}});
  f.SetProp("forbid", int64_t{4});
  f.SetProp("steps", base::Value(base::StringList{"x"}));
  const rule r = decodeRule(f);
  EXPECT_THAT(r.only, ElementsAre("a", "b"));  // split at Unicode white space
  EXPECT_THAT(r.owners, IsEmpty());
  EXPECT_THAT(r.steps, IsEmpty());
  EXPECT_EQ(r.forbid, "");
  EXPECT_THAT(r.exempt, IsEmpty());
  // Pairs are judged one by one: "bogus" has no equals sign and is dropped, while api=methods
  // beside it survives.
  EXPECT_EQ(r.owns, (std::map<std::string, std::string>{{"api", "methods"}}));
}

// Two props are C++ keywords, private and requires, so their fields carry a trailing underscore
// while the prop keys do not; a mix-up would leave the field silently empty. The repository label
// comes from the last argument of RuleFact, not from a prop.
TEST(DecodeRule, ReadsEveryFormPropUnderItsName) {
  const rule r = decodeRule(RuleFact("r1", {{"mode", "strict"},
                                            {"because", "why"},
                                            {"forbid", "api"},
                                            {"to", "db"},
                                            {"private", "core"},
                                            {"requires", "*Test"},
                                            {"when_prop", "p"},
                                            {"must_value", "v"},
                                            {"to_name", "b a"},
                                            {"since", "2024-01-02"},
                                            {"exempt", R"([{"witness":"w","owner":"o","because":"b","since":"s"}])"}},
                                     "web"));
  EXPECT_EQ(r.id, "r1");
  EXPECT_EQ(r.mode, "strict");
  EXPECT_EQ(r.because, "why");
  EXPECT_EQ(r.forbid, "api");
  EXPECT_EQ(r.to, "db");
  EXPECT_EQ(r.private_, "core");
  EXPECT_EQ(r.requires_, "*Test");
  EXPECT_EQ(r.when_prop, "p");
  EXPECT_EQ(r.must_value, "v");
  // Words keep the order they were written in; a sorted list would give a before b.
  EXPECT_THAT(r.to_name, ElementsAre("b", "a"));
  EXPECT_EQ(r.since, "2024-01-02");
  ASSERT_EQ(r.exempt.size(), 1u);
  EXPECT_EQ(r.exempt[0].owner, "o");
  EXPECT_EQ(r.repo, "web");
}

// Both where and handles are set here, and either makes a component predicated. The second
// component has match alone and is not.
TEST(DecodeComponent, ReadsSelectorAndProvenance) {
  const component c = decodeComponent(ComponentFact("api", {{"match", "src/api/** src/b.ts"},
                                                            {"where", "tier=edge"},
                                                            {"handles", "GET POST"},
                                                            {"public", "src/api/index.ts"},
                                                            {"recipe", "layered"},
                                                            {"role", "ui"}}));
  EXPECT_EQ(c.name, "api");
  EXPECT_THAT(c.match, ElementsAre("src/api/**", "src/b.ts"));
  ASSERT_EQ(c.where.size(), 1u);
  EXPECT_EQ(c.where[0].prop, "tier");
  EXPECT_THAT(c.handles, ElementsAre("GET", "POST"));
  EXPECT_THAT(c.public_, ElementsAre("src/api/index.ts"));
  EXPECT_TRUE(c.predicated());
  EXPECT_EQ(componentRecipeProvenance(c),
            " This component binds role ui of recipe layered, instantiated in tarvo-intent.yaml.");
  EXPECT_FALSE(decodeComponent(ComponentFact("x", {{"match", "a"}})).predicated());
  // Without a recipe the sentence is empty, so callers can append it to a description
  // unconditionally. The leading space in the full sentence serves the same use.
  EXPECT_EQ(componentRecipeProvenance(decodeComponent(ComponentFact("x", {}))), "");
}

// Modes are compared byte for byte: "Advisory" with a capital falls through to the plain title and
// to full confidence, as the empty mode and any other word do. Exact comparison of the doubles
// works because confidence() returns literals and computes nothing.
TEST(RuleTitles, WordedByExactMode) {
  struct Case {
    std::string_view mode;
    std::string_view title;
    double confidence;
  };
  const Case cases[] = {
      {"advisory", "Advisory constraint r violated: a -> b", 0.9},
      {"strict", "Strict constraint r violated: a -> b", 1.0},
      {"ratchet", "Constraint r violated: a -> b", 1.0},
      {"Advisory", "Constraint r violated: a -> b", 1.0},
      {"", "Constraint r violated: a -> b", 1.0},
  };
  for (const Case& c : cases) {
    rule r;
    r.id = "r";
    r.mode = c.mode;
    EXPECT_EQ(r.titled("a -> b"), c.title) << c.mode;
    EXPECT_EQ(r.confidence(), c.confidence) << c.mode;
  }
}

// The entries of steps count as component names, but forbid_cycles and among do not, so names()
// and namedComponents() pass over both.
TEST(RuleNames, CountsTheFourteenFieldsAndFourLists) {
  const rule proto = decodeRule(RuleFact("p", {{"protocol", "a"}, {"steps", "s1 s2"}}));
  EXPECT_TRUE(proto.names("s2"));
  const rule cycles = decodeRule(RuleFact("c", {{"forbid_cycles", "x"}, {"among", "a b"}}));
  EXPECT_FALSE(cycles.names("a"));
  EXPECT_FALSE(cycles.names("x"));
  EXPECT_THAT(cycles.namedComponents(), IsEmpty());
  const rule allow = decodeRule(RuleFact("a", {{"allow", "api"}, {"only", "db api"}, {"to", "z"}}));
  // The order is that of the fields and not of the props given: to stands before allow in the
  // struct, so z comes first. The entries of only follow in their written order, and api appears
  // twice because repeats are kept.
  EXPECT_THAT(allow.namedComponents(), ElementsAre("z", "api", "db", "api"));
  EXPECT_THAT(decodeRule(RuleFact("f", {{"forbid", "api"}, {"to", "db"}})).namedComponents(),
              ElementsAre("api", "db"));
}

// r1 is added after the first r2 and still sorts ahead of it, while the two r2 rules keep their
// store order, which needs a stable sort. The page and the module fact add neither a group nor an
// entry.
TEST(Declarations, FirstComponentWinsAndRulesSortStably) {
  facts::Store store;
  facts::Fact r2a = RuleFact("r2", {{"forbid", "a"}});
  facts::Fact r2b = RuleFact("r2", {{"forbid", "b"}});
  store.Add({ComponentFact("core", {{"match", "src/a/**"}}), r2a, RuleFact("r1", {{"cap", "core"}}),
             ComponentFact("core", {{"match", "src/b/**"}}), r2b, IntentFact("page", "page: x", {}),
             testing::MakeFact("module", "src/a")});
  const auto groups = declarations(store);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_THAT(groups[0].components.at("core").match, ElementsAre("src/a/**"));
  ASSERT_EQ(groups[0].rules.size(), 3u);
  EXPECT_EQ(groups[0].rules[0].id, "r1");
  EXPECT_EQ(groups[0].rules[1].forbid, "a");
  EXPECT_EQ(groups[0].rules[2].forbid, "b");
}

// The first-wins rule for component names holds within one repository: both declare core and each
// keeps its own patterns. Label b is stored first, yet group a comes out first.
TEST(Declarations, EachRepositoryKeepsItsOwnComponents) {
  facts::Store store;
  store.Add({ComponentFact("core", {{"match", "src/a/**"}}, "b"), RuleFact("rb", {{"cap", "core"}}, "b"),
             ComponentFact("core", {{"match", "lib/**"}}, "a"), RuleFact("ra", {{"cap", "core"}}, "a")});
  const auto groups = declarations(store);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].repo, "a");
  EXPECT_THAT(groups[0].components.at("core").match, ElementsAre("lib/**"));
  EXPECT_EQ(groups[0].rules.at(0).id, "ra");
  EXPECT_EQ(groups[1].repo, "b");
  EXPECT_THAT(groups[1].components.at("core").match, ElementsAre("src/a/**"));
  EXPECT_EQ(groups[1].rules.at(0).id, "rb");
}

// Intent facts of other sorts yield no group at all, not a group with empty lists.
TEST(Declarations, PagesAloneDeclareNothing) {
  facts::Store store;
  store.Add({IntentFact("page", "page: a", {}), IntentFact("service", "service: a", {})});
  EXPECT_THAT(declarations(store), IsEmpty());
}

TEST(FactIndex, IndexesKindsInStoreOrderWithoutCopies) {
  facts::Store store;
  store.Add({testing::MakeFact("module", "m1", "", "web"), IntentFact("page", "p", {}),
             testing::MakeFact("module", "m2", "", "api")});
  const factIndex idx(store);
  ASSERT_EQ(idx.ofKind("module").size(), 2u);
  EXPECT_EQ(idx.ofKind("module")[1]->name.view(), "m2");
  // Equal addresses show that the index points into its own fact list; the pointers are good for
  // as long as idx lives.
  EXPECT_EQ(idx.ofKind("module")[0], &idx.all()[0]);
  EXPECT_THAT(idx.ofKind("route"), IsEmpty());
  // The page carries no label, and the list has no empty entry for it.
  EXPECT_THAT(idx.repoLabels(), ElementsAre("api", "web"));
  EXPECT_TRUE(storeMeasured(idx));
  facts::Store intent_only;
  intent_only.Add(IntentFact("page", "p", {}));
  EXPECT_FALSE(storeMeasured(factIndex(intent_only)));
}

// The same number reads differently on each side: 2 means a dependency carrier for the source and
// a grounded path for the target, so swapped arguments would give a wrong sentence. reverseBasis
// takes the target first and inserts its label as given, colon included.
TEST(BasisSentences, ComposeExactCarriedAndGroundedPhrases) {
  EXPECT_EQ(edgeBasis(0, 0), "both memberships are exact");
  EXPECT_EQ(edgeBasis(0, 2),
            "the source membership is exact and the target names no measured fact and grounds on the measured file "
            "it names");
  EXPECT_EQ(edgeBasis(2, 0),
            "the source names no member and rides a dependency fact of a file the component's patterns name and the "
            "target membership is exact");
  EXPECT_EQ(edgeBasis(1, 1),
            "the source is a method of a member, which the declaration says is the member's and the target is a "
            "method of a member, which the declaration says is the member's");
  EXPECT_EQ(reverseBasis(0, "owners:"), "the target membership is exact and the source resolves onto no owners: component");
}

}  // namespace
}  // namespace tarvo::explainers::constraints
