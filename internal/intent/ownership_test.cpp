/*
 * Pins the ownership text encoding, the precedence between rule and component, the names a rule
 * yields, and the exact wording of ownership problems. Most cases sit in tables whose rows pair an
 * input with its full expected result, so a changed message or a changed order of messages fails a
 * row. The name or input streamed after an assertion tells which row it was. Expected messages are
 * spelled out here instead of being built from the constants of the code under test.
 */
#include "internal/intent/ownership.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Rules and components are written as designated initializers that name only
// the keys a case is about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarvo::intent {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using OwnershipOverrides = std::map<std::string, std::string>;

// The input lists web before api, so the expected text holds only if the fields are sorted.
TEST(OwnershipEncoding, SortedFieldsJoinedByBlanks) {
  EXPECT_EQ(EncodeOwnership({{"web", "methods"}, {"api", "nothing"}}), "api=nothing web=methods");
  EXPECT_EQ(EncodeOwnership({}), "");
  // Encoding validates nothing.
  EXPECT_EQ(EncodeOwnership({{"", ""}}), "=");
}

// Rows cover blank input, unknown values, a missing name or '=', and repeats. Tab, newline and the
// wide blank U+3000 separate fields just as a space does. Values are case-sensitive, so
// "a=Methods" is dropped while its neighbour b survives.
TEST(OwnershipEncoding, DecodesValidFieldsOnly) {
  struct Case {
    std::string in;
    std::optional<OwnershipOverrides> want;
  } cases[] = {
      {"api=nothing web=methods", OwnershipOverrides{{"api", "nothing"}, {"web", "methods"}}},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"api=everything", std::nullopt},
      {"=methods web", std::nullopt},
      {"a=methods=x a=", std::nullopt},
      {"a=methods a=nothing", OwnershipOverrides{{"a", "nothing"}}},
      {"a=methods\tb=nothing\nc=methods\u3000d=nothing",
       OwnershipOverrides{{"a", "methods"}, {"b", "nothing"}, {"c", "methods"}, {"d", "nothing"}}},
      {"a=Methods b=nothing", OwnershipOverrides{{"b", "nothing"}}},
      {"inst/role=methods", OwnershipOverrides{{"inst/role", "methods"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeOwnership(c.in), c.want) << c.in;
  // The round trip loses the order of the list, which does not matter to the map it is compared
  // with.
  const std::vector<ComponentOwnership> overrides{{"web", "methods"}, {"api", "nothing"}};
  EXPECT_EQ(DecodeOwnership(EncodeOwnership(overrides)),
            (OwnershipOverrides{{"api", "nothing"}, {"web", "methods"}}));
}

// The first line is the one where both sides are set and disagree: the rule's "methods" beats the
// component's "nothing".
TEST(OwnershipEncoding, RuleOverrideThenComponentThenNothing) {
  EXPECT_EQ(OwnershipPrecedence("methods", "nothing"), "methods");
  EXPECT_EQ(OwnershipPrecedence("", "methods"), "methods");
  EXPECT_EQ(OwnershipPrecedence("nothing", ""), "nothing");
  EXPECT_EQ(OwnershipPrecedence("", ""), "nothing");
}

// Nearly every field has a value of its own, so each position in the result shows which field it
// came from. "web" appears twice because both forbid and protect hold it, the repeated "s1" stays,
// and the blank in only is gone. "m1" from among must not appear, and the entry in owns adds no
// name.
TEST(OwnershipNames, FormValuesInFormOrderThenCounterparts) {
  const ConstraintRule rule{
      .forbid = "web",
      .to = "db",
      .only = {"p1", "", "p2"},
      .protect = "web",
      .owners = {"o1"},
      .except = {"e1"},
      .require_governed = "rg",
      .forbid_cycles = "cyc",
      .among = {"m1"},
      .steps = {"s1", "s2", "s1"},
      .guide = "g",
      .owns = {{"web", "methods"}},
  };
  // Reordered after the table of forms: forbid, protect, forbid_cycles, guide,
  // require_governed; then to, owners, only, except, steps.
  EXPECT_THAT(rule.componentNames(),
              ElementsAre("web", "web", "cyc", "g", "rg", "db", "o1", "p1", "p2", "e1", "s1", "s2", "s1"));
  // With every field unset there is nothing but blanks to skip, so the list is empty.
  EXPECT_THAT(ConstraintRule{}.componentNames(), IsEmpty());
}

// The label, the rule id and the index of the entry together form the start of each message, as in
// "... rules[3] (r): owns[1]".
TEST(OwnershipProblems, RuleOverrides) {
  const std::string l = "tarvo/constraints/a.yaml rules[3]";
  // "ghost" is left out so that it can serve as the undeclared name; "jobs" is declared, so it can
  // show a component that exists but that the rule does not name.
  const NameSet declared{"api", "web", "jobs"};
  const std::string values = "methods, nothing";
  // The first row forbids the undeclared "ghost" yet expects no problem: without overrides, the
  // names in a rule are not examined here.
  struct Case {
    std::string name;
    ConstraintRule rule;
    std::vector<std::string> want;
  } cases[] = {
      {"no overrides", {.id = "r", .forbid = "ghost"}, {}},
      {"valid overrides", {.id = "r", .forbid = "web", .to = "api", .owns = {{"web", "methods"}, {"api", "nothing"}}}, {}},
      {"named only in among",
       {.id = "cyc", .forbid_cycles = "web", .among = {"jobs"}, .owns = {{"jobs", "methods"}}},
       {l + " (cyc): owns[0]: component \"jobs\" is not named by this rule, so this rule has no reach to override"}},
      {"two answers for one component: one problem, at the second",
       {.id = "r", .forbid = "web", .to = "api", .owns = {{"web", "methods"}, {"web", "nothing"}, {"api", "methods"}}},
       {l + " (r): owns[1]: component \"web\" is already given an ownership by this rule — precedence runs rule over "
            "component, and two rule-level answers for one component have no precedence between them"}},
      {"an undeclared component, twice",
       {.id = "r", .forbid = "ghost", .to = "api", .owns = {{"ghost", "methods"}, {"ghost", "methods"}}},
       {l + " (r): owns[0]: component \"ghost\" names no declared component",
        l + " (r): owns[1]: component \"ghost\" names no declared component"}},
      {"neither component nor value",
       {.id = "r", .forbid = "web", .to = "api", .owns = {{"", ""}}},
       {l + " (r): owns[0]: needs a component — an override with no subject overrides nothing",
        l + " (r): owns[0]: needs an owns (allowed: " + values +
            ") — an override that states no ownership states nothing"}},
      {"a value that is no ownership, beside a component problem",
       {.id = "r", .forbid = "web", .to = "api", .owns = {{"api", "all"}, {"jobs", "Methods"}}},
       {l + " (r): owns[0]: owns \"all\" is not an ownership (allowed: " + values + ")",
        l + " (r): owns[1]: component \"jobs\" is not named by this rule, so this rule has no reach to override",
        l + " (r): owns[1]: owns \"Methods\" is not an ownership (allowed: " + values + ")"}},
  };
  for (const auto& c : cases) {
    // Order counts, and an empty want demands an empty result.
    EXPECT_THAT(ownershipProblems(l, declared, "component", c.rule), ElementsAreArray(c.want)) << c.name;
  }
  // The noun is passed in and changes only the wording: the same undeclared name now ends in
  // "role".
  const ConstraintRule recipe_rule{.id = "r", .forbid = "web", .owns = {{"ghost", "methods"}}};
  EXPECT_THAT(ownershipProblems(l, declared, "role", recipe_rule),
              ElementsAre(l + " (r): owns[0]: component \"ghost\" names no declared role"));
}

// An unset owns passes for a component selected by path; once set, the value and the manner of
// selection are judged separately.
TEST(OwnershipProblems, ComponentOwnership) {
  const std::string l = "tarvo-intent.yaml components[0]";
  // Shared by the three rows whose component has no usable predicate.
  const std::string by_path = l +
                              " (models): owns belongs to a component selected by a where predicate — a component "
                              "selected by path already contains the facts in the files it names, so ownership would "
                              "widen nothing";
  // The two values differ in the key they are put under: a where on "team" counts as a predicate,
  // while one holding only "kind" does not and draws the path message.
  const WhereValue core{WhereValue::Kind::kText, "core"};
  const WhereValue symbol{WhereValue::Kind::kText, "symbol"};
  struct Case {
    std::string name;
    ConstraintComponent c;
    std::vector<std::string> want;
  } cases[] = {
      {"no owns", {.name = "models", .match = {"app/**"}}, {}},
      {"where-selected", {.name = "models", .where = WhereMap{{"team", core}}, .owns = "methods"}, {}},
      {"selected by path", {.name = "models", .match = {"app/**"}, .owns = "methods"}, {by_path}},
      {"no ownership, with a predicate",
       {.name = "models", .where = WhereMap{{"team", core}}, .owns = "all"},
       {l + " (models): owns \"all\" is not an ownership (allowed: methods, nothing)"}},
      {"no ownership, without a predicate",
       {.name = "models", .match = {"app/**"}, .owns = "all"},
       {l + " (models): owns \"all\" is not an ownership (allowed: methods, nothing)", by_path}},
      {"where holding only kind",
       {.name = "models", .where = WhereMap{{"kind", symbol}}, .owns = "nothing"},
       {by_path}},
  };
  // The row with both faults expects the value message before the path message.
  for (const auto& c : cases) EXPECT_THAT(componentOwnershipProblems(l, c.c), ElementsAreArray(c.want)) << c.name;
}

}  // namespace
}  // namespace tarvo::intent

#pragma GCC diagnostic pop
