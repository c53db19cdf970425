/*
 * Tests the name-splitting helpers and the naming verdicts, first by direct calls and at the end
 * through the whole explainer. A namingWorld turns a list of facts into the two maps the verdict
 * functions take, and namingRule supplies a rule whose form each test fills in. Some tests compare
 * complete texts, evidence and confidence, while others compare titles alone to check which
 * members are reported and in what order.
 */
#include "internal/explainers/constraints/naming.h"

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/explainers/constraints/testutil.h"

namespace tarvo::explainers::constraints {
namespace {

using ::testing::ElementsAre;
using testing::CodeFact;
using testing::ComponentFact;
using testing::ExplainBothWays;
using testing::RuleFact;
using testing::Text;

// One component's members as the driver hands them over: the names as a
// set, the facts in the order given.
struct namingWorld {
  // member_facts points into this vector, so it must not be changed once the constructor has run,
  // and a copy of the struct would still point at the original's facts.
  std::vector<facts::Fact> facts;
  ByComponent<FactRefs> member_facts;
  ByComponent<NameSet> members;

  namingWorld(std::string component_name, std::vector<facts::Fact> given) : facts(std::move(given)) {
    // Indexing creates both entries up front, so a world without facts still has its component,
    // with no members.
    FactRefs& refs = member_facts[component_name];
    NameSet& names = members[component_name];
    for (const facts::Fact& f : facts) {
      refs.push_back(&f);
      // A repeated name is stored once here, while refs keeps both facts; that is how a test can
      // give one member two files.
      names.insert(f.name);
    }
  }
};

// The mode is left at its default, for which titles start with plain "Constraint"; tests of other
// modes set it themselves.
rule namingRule(std::string id, std::string because = "one convention") {
  rule r;
  r.id = std::move(id);
  r.because = std::move(because);
  return r;
}

facts::Evidence namingEvidence(std::string_view file, std::string_view symbol, std::string_view detail) {
  facts::Evidence ev;
  ev.file = file;
  ev.symbol = symbol;
  ev.detail = detail;
  return ev;
}

// Keeps the order of the insights, so comparing the titles also checks the order of the verdicts.
std::vector<std::string> namingTitles(const std::vector<Insight>& insights) {
  std::vector<std::string> out;
  for (const Insight& in : insights) out.push_back(in.title);
  return out;
}

TEST(NameParts, ShortNameOwnerAndCapturedBase) {
  struct Case {
    std::string name;
    std::string short_name;
    std::string owner;
    std::string owner_short;
  };
  // With mixed separators the last one decides, whichever kind it is. The row "a." is where the
  // two helpers differ: the short name stays whole, but splitOwner gives an empty short part.
  for (const Case& c : std::vector<Case>{
           {"a.b#c", "c", "a.b#", "c"},
           {"a#b.c", "c", "a#b.", "c"},
           {"a.", "a.", "a.", ""},
           {"abc", "abc", "", "abc"},
           {"", "", "", ""},
       }) {
    EXPECT_EQ(memberShortName(c.name), c.short_name) << c.name;
    const auto [owner, short_part] = splitOwner(c.name);
    EXPECT_EQ(owner, c.owner) << c.name;
    EXPECT_EQ(short_part, c.owner_short) << c.name;
  }

  struct BaseCase {
    std::string short_name;
    std::string pattern;
    std::optional<std::string> base;
  };
  // The refusals cover a star with nothing to stand for, a name outside the pattern, a name too
  // short for prefix and suffix together, and a pattern without a star.
  for (const BaseCase& c : std::vector<BaseCase>{
           {"open_x", "open_*", "x"},
           {"open_", "open_*", std::nullopt},
           {"other", "open_*", std::nullopt},
           {"UsersController", "*Controller", "Users"},
           {"get_user_id", "get_*_id", "user"},
           {"get_id", "get_*_id", std::nullopt},     // prefix and suffix overlap
           {"get__id", "get_*_id", std::nullopt},    // nothing between them
           {"open_x", "open_x", std::nullopt},       // no * at all
       }) {
    const auto got = capturedBase(c.short_name, c.pattern);
    if (c.base) {
      // Must be fatal, because the next line reads the value.
      ASSERT_TRUE(got.has_value()) << c.short_name << " " << c.pattern;
      EXPECT_EQ(*got, *c.base) << c.short_name << " " << c.pattern;
    } else {
      // The message is built only when the check fails, which is when got holds a value, so
      // reading it there is valid.
      EXPECT_FALSE(got.has_value()) << c.short_name << " " << c.pattern << " gave " << *got;
    }
  }
}

TEST(RequireName, JudgesTheWholeQualifiedNameWithExactTexts) {
  // Two names end in Controller, one qualified and one plain, and both pass because the star also
  // covers "app."; app.Users is left as the single breach.
  namingWorld w("web", {CodeFact("symbol", "app.UsersController", "src/web/users.ts"),
                        CodeFact("symbol", "UsersController", "src/web/plain.ts"),
                        CodeFact("symbol", "app.Users", "src/web/users.ts")});
  rule r = namingRule("controllers", "Routing finds controllers by suffix.");
  r.require_name = "web";
  r.pattern = "*Controller";

  const auto got = verdictRequireName(r, w.member_facts, w.members);
  ASSERT_EQ(got.size(), 1u);
  const Insight& in = got[0];
  EXPECT_EQ(in.title, "Constraint controllers violated: app.Users does not match *Controller");
  EXPECT_EQ(in.description,
            "app.Users is a member of web, so its name must match *Controller — and it does not. The rule is "
            "declared, membership is exact, and the pattern dialect is bounded, so this is a decided-rule breach, "
            "not a heuristic. Because: Routing finds controllers by suffix.");
  // A rule with no mode set is reported at full confidence.
  EXPECT_EQ(in.confidence, 1.0);
  ASSERT_TRUE(in.evidence.has_value());
  EXPECT_THAT(*in.evidence, ElementsAre(namingEvidence("src/web/users.ts", "app.Users",
                                                       "name outside the declared convention *Controller")));
  EXPECT_THAT(in.actions, ElementsAre("Rename the member into the convention if the rule stands",
                                      "Amend the pattern on its declaring page if the decision behind it changed"));
}

// A prefix pattern meets a qualified name: require_name reads the whole
// name only, forbid_name the short name as well.
TEST(NamingForms, PrefixPatternReadsWholeNameOrShortName) {
  // Both short names start with Test, but only TestBar does so as a whole name, which is what
  // separates the two forms.
  namingWorld w("tests", {CodeFact("symbol", "pkg.TestFoo", "src/pkg/foo_test.go"),
                          CodeFact("symbol", "TestBar", "src/pkg/bar_test.go")});
  rule req = namingRule("test-prefix");
  req.require_name = "tests";
  req.pattern = "Test*";
  EXPECT_THAT(namingTitles(verdictRequireName(req, w.member_facts, w.members)),
              ElementsAre("Constraint test-prefix violated: pkg.TestFoo does not match Test*"));

  rule forbid = namingRule("no-tests");
  forbid.forbid_name = "tests";
  forbid.pattern = "Test*";
  // TestBar comes first although it was given second, because an uppercase T sorts before a
  // lowercase p in byte order.
  EXPECT_THAT(namingTitles(verdictForbidName(forbid, w.member_facts, w.members)),
              ElementsAre("Constraint no-tests violated: TestBar matches the forbidden Test*",
                          "Constraint no-tests violated: pkg.TestFoo matches the forbidden Test*"));
}

TEST(RequireName, PairedConventionAsksForThePartnerBesideTheMember) {
  struct Case {
    std::string label;
    std::vector<std::string> names;
    std::vector<std::string> want_titles;
  };
  // Each list mixes members that need a partner with ones that do not: Mod.other is outside the
  // pattern, and Mod.open_ leaves nothing for the star to capture. In the unqualified row the
  // owner is empty, so open_a is paired with plain close_a.
  for (const Case& c : std::vector<Case>{
           {"partner missing", {"Mod.open_x", "Mod.other", "Mod.open_"},
            {"Constraint open-close violated: Mod.open_x has no Mod.close_x"}},
           {"partner present", {"Mod.open_x", "Mod.close_x", "Mod.other", "Mod.open_"}, {}},
           // The partner keeps the member's owner: another owner's close_x does not count.
           {"partner under another owner", {"Mod.open_x", "Other.close_x"},
            {"Constraint open-close violated: Mod.open_x has no Mod.close_x"}},
           {"unqualified names", {"open_a", "close_a", "open_b"},
            {"Constraint open-close violated: open_b has no close_b"}},
       }) {
    std::vector<facts::Fact> given;
    for (const auto& n : c.names) given.push_back(CodeFact("symbol", n, "lib/mod.rb"));
    namingWorld w("mod", given);
    rule r = namingRule("open-close");
    r.require_name = "mod";
    r.pattern = "open_*";
    // A non-empty requires_ is what makes verdictRequireName take the paired path.
    r.requires_ = "close_*";
    EXPECT_EQ(namingTitles(verdictRequireName(r, w.member_facts, w.members)), c.want_titles) << c.label;
  }
}

TEST(RequireName, PairedVerdictTexts) {
  namingWorld w("mod", {CodeFact("symbol", "Mod.open_x", "lib/mod.rb")});
  rule r = namingRule("open-close", "Every handle is released.");
  r.require_name = "mod";
  r.pattern = "open_*";
  r.requires_ = "close_*";
  // Advisory mode shows twice in the result: in the opening of the title and in the confidence of
  // 0.9 instead of 1.0.
  r.mode = "advisory";

  const auto got = verdictRequireName(r, w.member_facts, w.members);
  ASSERT_EQ(got.size(), 1u);
  const Insight& in = got[0];
  EXPECT_EQ(in.title, "Advisory constraint open-close violated: Mod.open_x has no Mod.close_x");
  EXPECT_EQ(in.description,
            "Mod.open_x matches open_*, so the convention asks for Mod.close_x beside it in mod, and no member of "
            "that name is measured. The rule is declared and membership is exact, so this is a decided-rule "
            "breach, not a heuristic. Because: Every handle is released.");
  EXPECT_EQ(in.confidence, 0.9);
  ASSERT_TRUE(in.evidence.has_value());
  // The evidence points at the member that exists, since the missing partner has no file of its
  // own.
  EXPECT_THAT(*in.evidence, ElementsAre(namingEvidence("lib/mod.rb", "Mod.open_x", "no measured Mod.close_x")));
  EXPECT_THAT(in.actions, ElementsAre("Define Mod.close_x if the convention stands",
                                      "Amend the rule on its declaring page if the decision behind it changed"));
}

TEST(ForbidName, ExportedSurfaceCountsOnlyABooleanTrue) {
  struct Case {
    std::string label;
    std::optional<base::Value> exported;
    bool verdict;
  };
  // The text "true" must not count as exported; a property of the wrong type is treated like an
  // absent one.
  for (const Case& c : std::vector<Case>{
           {"absent", std::nullopt, false},
           {"false", base::Value(false), false},
           {"text true", base::Value("true"), false},
           {"true", base::Value(true), true},
       }) {
    facts::Fact f = CodeFact("symbol", "api.InternalHelper", "src/api/helper.ts");
    // Leaves the property off altogether in the "absent" row, which is a different case from
    // storing false.
    if (c.exported) f.SetProp("exported", *c.exported);
    namingWorld w("api", {f});
    rule r = namingRule("no-internal", "Internals stay unexported.");
    r.forbid_name = "api";
    r.pattern = "Internal*";
    r.surface = "exported";
    EXPECT_EQ(verdictForbidName(r, w.member_facts, w.members).size(), c.verdict ? 1u : 0u) << c.label;

    // The same member without a surface limit must be reported in every row. This shows that an
    // empty result above came from the exported check and not from a pattern that failed to match.
    r.surface.clear();
    EXPECT_EQ(verdictForbidName(r, w.member_facts, w.members).size(), 1u) << c.label << " without surface";
  }
}

TEST(ForbidName, VerdictTexts) {
  namingWorld w("api", {CodeFact("symbol", "api.InternalHelper", "src/api/helper.ts")});
  rule r = namingRule("no-internal", "Internals stay unexported.");
  r.forbid_name = "api";
  r.pattern = "Internal*";
  // Strict mode changes the title's opening but keeps the confidence at 1.0.
  r.mode = "strict";

  const auto got = verdictForbidName(r, w.member_facts, w.members);
  ASSERT_EQ(got.size(), 1u);
  const Insight& in = got[0];
  EXPECT_EQ(in.title, "Strict constraint no-internal violated: api.InternalHelper matches the forbidden Internal*");
  EXPECT_EQ(in.description,
            "api.InternalHelper is a member of api, so its name must not match Internal* — and it does. The rule "
            "is declared, membership is exact, and the pattern dialect is bounded, so this is a decided-rule "
            "breach, not a heuristic. Because: Internals stay unexported.");
  EXPECT_EQ(in.confidence, 1.0);
  ASSERT_TRUE(in.evidence.has_value());
  EXPECT_THAT(*in.evidence, ElementsAre(namingEvidence("src/api/helper.ts", "api.InternalHelper",
                                                       "name inside the forbidden pattern Internal*")));
  EXPECT_THAT(in.actions, ElementsAre("Rename the member out of the pattern if the rule stands",
                                      "Amend the pattern on its declaring page if the decision behind it changed"));
}

TEST(NamingForms, VerdictsInNameOrderWithTheFirstFactOfEachName) {
  // Facts deliberately out of name order; b.Bad stands at two files.
  namingWorld w("c", {CodeFact("symbol", "c.Bad", "z.ts"), CodeFact("symbol", "b.Bad", "second.ts"),
                      CodeFact("symbol", "a.Bad", "a.ts"), CodeFact("symbol", "b.Bad", "first.ts")});
  rule r = namingRule("no-bad");
  r.forbid_name = "c";
  // A pattern without a star has to equal the name, so these members are caught through their
  // short name "Bad", not through "a.Bad" or the like.
  r.pattern = "Bad";
  const auto got = verdictForbidName(r, w.member_facts, w.members);
  EXPECT_THAT(namingTitles(got), ElementsAre("Constraint no-bad violated: a.Bad matches the forbidden Bad",
                                             "Constraint no-bad violated: b.Bad matches the forbidden Bad",
                                             "Constraint no-bad violated: c.Bad matches the forbidden Bad"));
  // Stops the test before got[1] is read if a verdict is missing. Four facts give three verdicts
  // because b.Bad is one member.
  ASSERT_EQ(got.size(), 3u);
  // The evidence follows the order in which the facts were given, not the order of file names:
  // second.ts is listed ahead of first.ts.
  EXPECT_EQ((*got[1].evidence)[0].file, "second.ts");
}

TEST(NamingForms, UndeclaredOrEmptyComponentGivesNothing) {
  namingWorld w("present", {CodeFact("symbol", "x.Bad", "x.ts")});
  // Indexing adds the component with no members, so "empty" is found by the lookup and "absent" is
  // not; the two take different paths to the same empty result.
  w.members["empty"];
  w.member_facts["empty"];
  for (const std::string component_name : {"absent", "empty"}) {
    rule req = namingRule("r");
    req.require_name = component_name;
    // x.Bad lies outside this pattern, so reading the members of "present" by mistake would
    // produce a verdict.
    req.pattern = "Good*";
    EXPECT_TRUE(verdictRequireName(req, w.member_facts, w.members).empty()) << component_name;
    // Sends the same rule through the paired form, which does its own component lookup.
    req.requires_ = "Other*";
    EXPECT_TRUE(verdictRequireName(req, w.member_facts, w.members).empty()) << component_name;
    rule forbid = namingRule("r");
    forbid.forbid_name = component_name;
    // Matches any name, so an empty result can only mean that there was no member to judge.
    forbid.pattern = "*";
    EXPECT_TRUE(verdictForbidName(forbid, w.member_facts, w.members).empty()) << component_name;
  }
}

TEST(NamingForms, EvaluatedThroughTheExplainer) {
  // The one Internal member marked as exported; app.InternalQueue matches the pattern too but
  // lacks the property, so it must stay unreported.
  facts::Fact exported = CodeFact("symbol", "app.InternalCache", "src/app/cache.ts");
  exported.SetProp("exported", true);
  // The two components overlap: src/app/users.ts belongs to both app and web. The controllers rule
  // names web, so the Internal members, which lie outside that file, are not held to its suffix.
  const auto insights = ExplainBothWays({
      CodeFact("symbol", "app.UsersController", "src/app/users.ts"),
      CodeFact("symbol", "app.Users", "src/app/users.ts"),
      CodeFact("symbol", "app.InternalQueue", "src/app/queue.ts"),
      exported,
      ComponentFact("app", {{"match", Text("src/app/**")}}),
      ComponentFact("web", {{"match", Text("src/app/users.ts")}}),
      RuleFact("controllers", {{"require_name", Text("web")}, {"pattern", Text("*Controller")}}),
      RuleFact("no-internal",
               {{"forbid_name", Text("app")}, {"pattern", Text("Internal*")}, {"surface", Text("exported")}}),
  });
  EXPECT_THAT(namingTitles(insights),
              ElementsAre("Constraint controllers violated: app.Users does not match *Controller",
                          "Constraint no-internal violated: app.InternalCache matches the forbidden Internal*"));
}

}  // namespace
}  // namespace tarvo::explainers::constraints
