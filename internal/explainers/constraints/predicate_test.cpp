/*
 * Pins down how prop values turn into tokens and numbers, and what the census and the two ancestry
 * indexes gather from a store. The value tests wrap one prop in a throwaway fact and compare the
 * outcome with a table or a literal. The index tests build a small store with some facts that must
 * be left out, so a filter that lets too much through shows up as an extra name or count.
 */
#include "internal/explainers/constraints/predicate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/format.h"
#include "internal/explainers/constraints/testutil.h"
#include "internal/facts/store.h"

namespace tarvo::explainers::constraints {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using testing::MakeFact;

// Name and file are the same for every value, so a difference in outcome can come only from the
// prop.
facts::Fact WithProp(std::string_view key, base::Value value) {
  facts::Fact f = MakeFact("symbol", "S", "src/s.ts");
  f.SetProp(key, std::move(value));
  return f;
}

TEST(WherePair, MatchesTokensNumbersAndPresence) {
  struct Case {
    std::string_view prop;
    std::string_view value;
    base::Value stored;  // null: the prop is missing
    bool want;
  };
  // A plain number such as "3" is compared as token text: the float 3.0 renders as "3" and
  // matches, while the stored text "3.0" does not. With ">=100" the number itself counts, so the
  // text "  120 " passes after trimming.
  const Case cases[] = {
      {"team", "core", base::Value("core"), true},
      {"team", "core", base::Value("core infra"), true},
      {"team", "core", base::Value(base::StringList{"core", "infra"}), true},
      {"team", "core", base::Value(base::StringList{"core infra"}), false},
      {"team", "core", base::Value(base::ValueList{base::Value("infra core"), base::Value(int64_t{2})}), true},
      {"team", "cor", base::Value("core"), false},
      {"size", "3", base::Value(int64_t{3}), true},
      {"size", "3", base::Value(3.0), true},
      {"size", "3", base::Value("3.0"), false},
      {"size", "2.5", base::Value(2.5), true},
      {"loc", ">=100", base::Value(int64_t{100}), true},
      {"loc", ">=100", base::Value(150.5), true},
      {"loc", ">=100", base::Value("  120 "), true},
      {"loc", ">=100", base::Value(), false},
      {"loc", ">=100", base::Value("many"), false},
      {"loc", "<100", base::Value(int64_t{100}), false},
      {"flag", "true", base::Value(true), true},
      {"flag", "true", base::Value("true"), true},
      {"x", "<any>", base::Value(false), true},
      {"x", "<any>", base::Value(int64_t{0}), true},
      {"x", "<any>", base::Value("a"), true},
      {"x", "<any>", base::Value(base::StringList{}), false},
      {"x", "<any>", base::Value("   "), false},
      {"x", "<any>", base::Value(), false},
      {"op", ">=abc", base::Value(">=abc"), true},  // no threshold: a token
  };
  for (const Case& c : cases) {
    // A null entry builds a fact without the key, instead of one that holds a null under it.
    const facts::Fact f = c.stored.is_null() ? MakeFact("symbol", "S") : WithProp(c.prop, c.stored);
    EXPECT_EQ(matchesWherePair(c.prop, c.value, false, f), c.want)
        << c.prop << "=" << c.value << " over " << base::format_value(c.stored);
  }
  const facts::Fact f = WithProp("team", base::Value("core"));
  // The token would match, so only the unsatisfiable flag can make this fail.
  EXPECT_FALSE(matchesWherePair("team", "core", true, f));
  EXPECT_FALSE(matchesWherePair("", "core", false, f));
  EXPECT_TRUE(matchesWhere(f, {}));
  // The first pair holds and the second is unsatisfiable, which is enough to sink the conjunction.
  EXPECT_FALSE(matchesWhere(f, {{"team", "core", false}, {"team", "x", true}}));
}

TEST(PropNumber, ReadsNumbersAndOnlyWholeNumericTexts) {
  struct Case {
    std::string_view text;
    bool ok;
    double want;
  };
  // The table probes the edges of the grammar: "1e-400" underflows to 0 and counts, "1e400"
  // overflows and does not, "0x1A" lacks the binary exponent, and "1e" and "e5" each miss one run
  // of digits.
  const Case cases[] = {
      {"0x1p-2", true, 0.25},   {"-Infinity", true, -HUGE_VAL}, {" 120 ", true, 120}, {"+inf", true, HUGE_VAL},
      {"1e-400", true, 0},      {".5", true, 0.5},              {"5.", true, 5},      {"1E3", true, 1000},
      {"0x1A", false, 0},       {"nan(1)", false, 0},           {"1e400", false, 0},  {"1_000", false, 0},
      {"", false, 0},           {"12abc", false, 0},            {"+nan", false, 0},   {"0x", false, 0},
      {"e5", false, 0},         {"1e", false, 0},
  };
  for (const Case& c : cases) {
    const auto got = propNumber("n", WithProp("n", base::Value(c.text)));
    // Fatal on mismatch, since the next check dereferences the optional.
    ASSERT_EQ(got.has_value(), c.ok) << base::quote(c.text);
    if (c.ok) {
      EXPECT_EQ(*got, c.want) << base::quote(c.text);
    }
  }
  // NaN compares unequal even to itself, so it cannot sit in the table above.
  EXPECT_TRUE(std::isnan(*parseNumberText("NaN")));
  EXPECT_EQ(propNumber("n", WithProp("n", base::Value(int64_t{7}))), 7.0);
  // A boolean has a token but no numeric reading.
  EXPECT_EQ(propNumber("n", WithProp("n", base::Value(true))), std::nullopt);
  EXPECT_EQ(propNumber("m", WithProp("n", base::Value(1.0))), std::nullopt);
}

TEST(PropTokens, RendersEachValueType) {
  EXPECT_THAT(propTokens("p", WithProp("p", base::Value(3.0))), ElementsAre("3"));
  // Floats are written out in plain digits without an exponent, which matters to anyone matching
  // large values by token.
  EXPECT_THAT(propTokens("p", WithProp("p", base::Value(1e21))), ElementsAre("1000000000000000000000"));
  EXPECT_THAT(propTokens("p", WithProp("p", base::Value(int64_t{-4}))), ElementsAre("-4"));
  // Covers order and splitting in one value: the text breaks into "a" and "b", the nested list is
  // expanded where it stands, and the list element "c d" stays whole.
  EXPECT_THAT(propTokens("p", WithProp("p", base::Value(base::ValueList{
                                                base::Value("a b"),
                                                base::Value(base::ValueList{base::Value(true)}),
                                                base::Value(base::StringList{"c d"})}))),
              ElementsAre("a", "b", "true", "c d"));
  // A map is present as a prop but yields no tokens.
  EXPECT_THAT(propTokens("p", WithProp("p", base::Value(base::StringMap{}))), IsEmpty());
  EXPECT_THAT(propTokens("q", WithProp("p", base::Value("x"))), IsEmpty());
}

TEST(MeasureProps, CountsMeasuredFactsOfTheRepository) {
  facts::Store store;
  facts::Fact a = MakeFact("module", "a", "", "web");
  // Makes loc present but not numeric in "web", while the "api" fact below holds it as a number.
  a.SetProp("loc", "many");
  a.SetProp("lang", "ts");
  facts::Fact b = MakeFact("module", "b", "", "api");
  b.SetProp("loc", int64_t{3});
  // Shares the "web" label, so only its kind keeps it out of the count and its status key out of
  // the census.
  facts::Fact intent = testing::IntentFact("page", "p", {{"status", "live"}}, "web");
  store.Add({a, b, intent});
  const factIndex idx(store);
  const propCensus web = measureProps(idx, "web");
  EXPECT_EQ(web.facts, 1);
  EXPECT_THAT(web.present, ElementsAre("lang", "loc"));
  EXPECT_THAT(web.numeric, IsEmpty());
  // The empty label takes in both repositories, so loc becomes numeric through the "api" fact.
  const propCensus all = measureProps(idx, "");
  EXPECT_EQ(all.facts, 2);
  EXPECT_THAT(all.numeric, ElementsAre("loc"));
  EXPECT_EQ(measureProps(idx, "nowhere").facts, 0);
}

// Name and target are passed separately so that a test can make them disagree.
facts::Fact Resolved(std::string_view name, std::string_view target) {
  facts::Fact f = MakeFact("dependency", name, "app/x.rb");
  f.SetProp("resolution_level", "resolved");
  f.AddRelation("implements", target);
  return f;
}

TEST(ResolvedAncestry, ReadsIncludersOfResolvedDependencies) {
  facts::Store store;
  facts::Fact unresolved = Resolved("x: D -> M", "M");
  // Replaces the level set by the helper, so D must not show up among the children of M.
  unresolved.SetProp("resolution_level", "declared");
  store.Add({Resolved("app/models: Invoice -> Auditable", "Auditable"), Resolved("a: C -> M", "M"),
             Resolved("a: E -> M", "N"), unresolved, Resolved("B -> A", "A"), Resolved("C -> B", "B")});
  // The index passed in is a temporary, which is fine because childrenOf holds its own strings.
  const resolvedAncestry anc = newResolvedAncestry(factIndex(store));
  EXPECT_TRUE(anc.any());
  EXPECT_THAT(anc.childrenOf.at("Auditable"), ElementsAre("Invoice"));
  EXPECT_THAT(anc.childrenOf.at("M"), ElementsAre("C"));
  EXPECT_FALSE(anc.childrenOf.contains("N"));
  // B includes A and C includes B, so C is reached through B in a second round.
  EXPECT_THAT(anc.descendantsOf("A"), UnorderedElementsAre("B", "C"));
  EXPECT_THAT(anc.descendantsOf("C"), IsEmpty());
  EXPECT_FALSE(newResolvedAncestry(factIndex(facts::Store())).any());
}

TEST(ResolvedAncestry, WalksLongChainsAndCyclesWithoutRecursion) {
  resolvedAncestry anc;
  constexpr int kChain = 100000;
  for (int i = 0; i < kChain; ++i) anc.childrenOf["C" + std::to_string(i)] = {"C" + std::to_string(i + 1)};
  // The chain runs from C0 to C100000, so everything but the start is a descendant: 100000 names.
  // A recursive walk would need one call frame for each link.
  EXPECT_EQ(anc.descendantsOf("C0").size(), static_cast<size_t>(kChain));
  EXPECT_FALSE(anc.descendantsOf("C0").contains(std::string_view("C0")));
  anc.childrenOf["C" + std::to_string(kChain)] = {"C0"};  // close the cycle
  // With the last link leading back to C0, the start becomes its own descendant and the walk must
  // still end.
  EXPECT_TRUE(anc.descendantsOf("C0").contains(std::string_view("C0")));
}

TEST(Ancestry, IndexesOneLevelAndListsOutsideChildren) {
  auto child = [](std::string_view name, std::string_view super, std::string_view implements) {
    facts::Fact f = MakeFact("symbol", name, "src/x.rb");
    f.SetProp("superclass", super);
    f.AddRelation("implements", implements);
    return f;
  };
  facts::Store store;
  // Ghost names Animal as its superclass but implements Spirit. The two disagree, so it is missing
  // from Animal's children below.
  store.Add({child("Dog", "Animal", "Animal"), child("Cat", "Animal", "Animal"), child("Puppy", "Dog", "Dog"),
             child("Ghost", "Animal", "Spirit")});
  const ancestry anc = newAncestry(factIndex(store));
  EXPECT_THAT(anc.childrenOf.at("Animal"), ElementsAre("Cat", "Dog"));
  // Dog is dropped as a member itself; Cat comes from Animal and Puppy from Dog.
  EXPECT_THAT(anc.outsideChildren(NameSet{"Animal", "Dog"}), ElementsAre("Cat", "Puppy"));
  EXPECT_THAT(anc.outsideChildren(NameSet{"Animal", "Cat", "Dog", "Puppy"}), IsEmpty());
}

}  // namespace
}  // namespace tarvo::explainers::constraints
