/*
 * Pins the rule-form tables, key lists, word sets and problem texts by comparing them with copies
 * written out by hand, so a change to a row, an order or a wording has to be made in both places.
 * The table-driven tests loop over local arrays and stream the key or case name into the failure
 * message. The edge-role tests build their expected values with small helpers, and the problem
 * tests look components up through a map of pointers into a fixture's list, so that list has to be
 * complete before the map is built.
 */
#include "internal/intent/ruleforms.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Rules are written as designated initializers that name only the keys a
// case is about; the compiler would flag every key left at its default.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarvo::intent {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

TEST(RuleForms, TableRowsInFixedOrder) {
  // Carries its own member pointer, apart from the table under test, so that a key paired with the
  // wrong field shows up.
  struct Row {
    std::string_view key;
    std::string ConstraintRule::*field;
    bool edge;
    bool census;
  } want[] = {
      {"forbid", &ConstraintRule::forbid, true, false},
      {"forbid_reach", &ConstraintRule::forbid_reach, true, false},
      {"allow", &ConstraintRule::allow, true, false},
      {"protect", &ConstraintRule::protect, true, false},
      {"private", &ConstraintRule::private_, true, false},
      {"forbid_fact", &ConstraintRule::forbid_fact, false, false},
      {"cap", &ConstraintRule::cap, false, false},
      {"require", &ConstraintRule::require, false, false},
      {"require_edge", &ConstraintRule::require_edge, true, true},
      {"require_defines", &ConstraintRule::require_defines, false, false},
      {"forbid_cycles", &ConstraintRule::forbid_cycles, false, false},
      {"independent", &ConstraintRule::independent, false, false},
      {"require_name", &ConstraintRule::require_name, false, false},
      {"forbid_name", &ConstraintRule::forbid_name, false, false},
      {"protocol", &ConstraintRule::protocol, true, true},
      {"guide", &ConstraintRule::guide, false, false},
      {"storage_stays_home", &ConstraintRule::storage_stays_home, false, false},
      {"cap_runtime", &ConstraintRule::cap_runtime, false, false},
      {"require_consumer", &ConstraintRule::require_consumer, false, false},
      {"unique_across", &ConstraintRule::unique_across, false, false},
      {"require_governed", &ConstraintRule::require_governed, false, false},
  };
  const auto& forms = ruleForms();
  // The loop runs to the size of the real table and indexes want with the same i, so want needs
  // one row for each form, in the same order.
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const RuleForm& f = forms[i];
    EXPECT_EQ(f.key, want[i].key) << i;
    EXPECT_EQ(f.edge, want[i].edge) << f.key;
    EXPECT_EQ(f.censusMeasured, want[i].census) << f.key;
    // A side function is present exactly on the edge forms. EdgeRoles relies on this when it calls
    // the pointer with no null test of its own.
    EXPECT_EQ(f.subjectSide != nullptr, f.edge) << f.key;
    // set writes the field the key names, and get reads it back.
    ConstraintRule r;
    f.set(r, "x");
    // Reading through want's pointer shows which field set really wrote; the get check alone would
    // pass if set and get shared the same wrong field.
    EXPECT_EQ(r.*want[i].field, "x") << f.key;
    EXPECT_EQ(f.get(r), "x") << f.key;
  }
}

TEST(RuleForms, KeyListsInTableOrder) {
  EXPECT_EQ(ruleFormKeys(),
            "forbid, forbid_reach, allow, protect, private, forbid_fact, cap, require, require_edge, "
            "require_defines, forbid_cycles, independent, require_name, forbid_name, protocol, guide, "
            "storage_stays_home, cap_runtime, require_consumer, unique_across, require_governed");
  // These are the 14 keys left once the seven edge forms are taken out. The ownership message of
  // edgeRoleProblems ends with the same list, so a change here also changes problemC.
  EXPECT_EQ(membershipFormKeys(),
            "forbid_fact, cap, require, require_defines, forbid_cycles, independent, require_name, forbid_name, "
            "guide, storage_stays_home, cap_runtime, require_consumer, unique_across, require_governed");
}

TEST(RuleForms, SidesFollowDirectionExactly) {
  // The last row is where the two functions part: the subject side looks at direction alone and
  // gives "target", while the side of `to` also needs a non-empty require_edge and so stays
  // "target" instead of moving to "source".
  struct Case {
    std::string require_edge, direction;
    std::string_view subject, to;
  } cases[] = {
      {"api", "inbound", "target", "source"}, {"api", "outbound", "source", "target"},
      {"api", "", "source", "target"},        {"api", "Inbound", "source", "target"},
      {"", "inbound", "target", "target"},  // a to on forbid stays a target whatever the direction says
  };
  for (const Case& c : cases) {
    ConstraintRule r;
    r.require_edge = c.require_edge;
    r.direction = c.direction;
    EXPECT_EQ(requireEdgeSubjectSide(r), c.subject) << c.require_edge << "/" << c.direction;
    EXPECT_EQ(counterpartToSide(r), c.to) << c.require_edge << "/" << c.direction;
  }
}

TEST(Counterparts, ToReadsAndWritesAsOneElementList) {
  const auto& to = counterparts()[0];
  ASSERT_EQ(to.key, "to");
  ConstraintRule r;
  // An unset `to` reads as one empty name and not as an empty list, so a reader has to skip empty
  // names itself.
  EXPECT_THAT(to.get(r), ElementsAre(""));
  // The second name is dropped without an error, since the field holds only one.
  to.set(r, {"a", "b"});
  EXPECT_EQ(r.to, "a");
  to.set(r, {});
  EXPECT_EQ(r.to, "");
}

TEST(Counterparts, ListsAndSides) {
  struct Case {
    std::string_view key;
    std::vector<std::string> ConstraintRule::*field;
    std::string_view side;
  } want[] = {
      {"owners", &ConstraintRule::owners, "source"},
      {"only", &ConstraintRule::only, "target"},
      {"except", &ConstraintRule::except, "source"},
      {"steps", &ConstraintRule::steps, "target"},
  };
  const auto& parts = counterparts();
  // The four list counterparts follow `to` in the table, hence the offset of one: want[0] and
  // parts[1] are both owners.
  for (std::size_t i = 0; i < 4; ++i) {
    const Counterpart& p = parts[i + 1];
    EXPECT_EQ(p.key, want[i].key);
    ConstraintRule r;
    // The empty middle name has to survive set and get unchanged; leaving it out is the work of
    // EdgeRoles, not of the accessors.
    p.set(r, {"x", "", "y"});
    EXPECT_THAT(r.*want[i].field, ElementsAre("x", "", "y")) << p.key;
    EXPECT_THAT(p.get(r), ElementsAre("x", "", "y")) << p.key;
    EXPECT_EQ(p.side(r), want[i].side) << p.key;
  }
}

TEST(Vocabulary, WordsAreExact) {
  EXPECT_TRUE(enforcementModes().contains("strict"));
  // Lookup goes by exact bytes, so a capital letter makes a different word, and a guidance word
  // such as notify is not accepted as an enforcement mode.
  EXPECT_FALSE(enforcementModes().contains("Strict"));
  EXPECT_FALSE(enforcementModes().contains("notify"));
  EXPECT_TRUE(guidanceModes().contains("notify"));
  // ElementsAre checks order as well as content. The words come back in ascending byte order, not
  // as the source lists them: module is written first there but comes fourth here.
  EXPECT_THAT(measuredFactKinds(), ElementsAre("dependency", "file_ref", "lint", "module", "route", "storage",
                                               "symbol", "test_ref"));
  EXPECT_THAT(handlesMethods(), ElementsAre("ANY", "DELETE", "GET", "HEAD", "OPTIONS", "PATCH", "POST", "PUT"));
  EXPECT_THAT(pageRelations(),
              ElementsAre("depends-on", "part-of", "relates-to", "superseded-by", "supersedes"));
  EXPECT_THAT(pageOrigins(), ElementsAre("github", "langfuse", "notion", "other", "repo", "slack", "web"));
  EXPECT_THAT(ownerships(), ElementsAre("methods", "nothing"));
  EXPECT_THAT(uniqueAcrossProps(), ElementsAre("name", "table"));
  EXPECT_THAT(runtimeMetrics(), ElementsAre("queries"));
  EXPECT_THAT(selectorOnlyWhereKeys(), ElementsAre("kind"));
  EXPECT_THAT(edgeDirections(), ElementsAre("inbound", "outbound"));

  // An array keeps its written order, unlike the sets above. This check and the next one together
  // keep the array and the joined literal in step.
  EXPECT_THAT(RuleEdgeKinds(), ElementsAre("calls", "depends_on", "implements", "imports"));
  EXPECT_EQ(ruleEdgeKindList(), "calls, depends_on, implements, imports");
  EXPECT_TRUE(IsRuleEdgeKind("imports"));
  // The empty string is not a kind, so an unset via cannot pass for one.
  EXPECT_FALSE(IsRuleEdgeKind(""));
  EXPECT_FALSE(IsRuleEdgeKind("Calls"));
}

// Fills EdgeRole by position, so the values have to follow the order of its fields; the fixed true
// marks a subject.
EdgeRole subjectRole(std::string component, std::string role, std::string side, bool census, bool breaches) {
  return {std::move(component), std::move(role), std::move(side), true, census, breaches};
}

// A counterpart carries neither the subject nor the census mark, so both are fixed to false.
EdgeRole counterRole(std::string component, std::string role, std::string side, bool breaches) {
  return {std::move(component), std::move(role), std::move(side), false, false, breaches};
}

TEST(EdgeRoles, SubjectThenCounterpartsInTableAndListOrder) {
  // In the require_edge cases direction swaps both sides together: inbound puts api at the target
  // and db at the source, outbound the reverse. The first case has the same direction on a forbid
  // rule, where it changes nothing.
  struct Case {
    const char* name;
    // C++ wants designated initializers in the order the struct declares its fields, which is why
    // `to` stands before require_edge and owners before cap in the cases below.
    ConstraintRule rule;
    std::vector<EdgeRole> want;
  } cases[] = {
      {"forbid with to",
       {.forbid = "jobs", .to = "db", .direction = "inbound"},
       {subjectRole("jobs", "forbid", "source", false, false), counterRole("db", "to", "target", false)}},
      {"inbound require_edge",
       {.to = "db", .require_edge = "api", .direction = "inbound"},
       {subjectRole("api", "require_edge", "target", true, true), counterRole("db", "to", "source", true)}},
      {"outbound require_edge",
       {.to = "db", .require_edge = "api", .direction = "outbound"},
       {subjectRole("api", "require_edge", "source", true, true), counterRole("db", "to", "target", true)}},
      {"protocol skips an empty step",
       {.protocol = "flow", .steps = {"a", "", "b"}},
       {subjectRole("flow", "protocol", "source", true, false), counterRole("a", "steps", "target", true),
        counterRole("b", "steps", "target", true)}},
      {"protect",
       {.protect = "core", .owners = {"x", "y"}},
       {subjectRole("core", "protect", "target", false, false), counterRole("x", "owners", "source", true),
        counterRole("y", "owners", "source", true)}},
      {"private",
       {.private_ = "core", .except = {"e"}},
       {subjectRole("core", "private", "target", false, false), counterRole("e", "except", "source", true)}},
      {"a name twice gives two roles",
       {.allow = "api", .only = {"db", "db"}},
       {subjectRole("api", "allow", "source", false, false), counterRole("db", "only", "target", true),
        counterRole("db", "only", "target", true)}},
      {"a stray counterpart on a membership form still counts",
       {.owners = {"x"}, .cap = "api"},
       {counterRole("x", "owners", "source", true)}},
      {"membership form", {.cap = "api", .max_members = 3}, {}},
  };
  // Compares element by element with the defaulted operator==, so order, repeats and each field of
  // a role count. An empty want asks for no roles at all.
  for (const Case& c : cases) EXPECT_THAT(EdgeRoles(c.rule), ElementsAreArray(c.want)) << c.name;
}

// A component selected by a where predicate.
ConstraintComponent predicateComponent(std::string name) {
  ConstraintComponent c;
  c.name = std::move(name);
  // One where entry is enough to make a predicate. owns stays at its default, so in an edge role
  // this component draws the ownership problem unless the rule overrides it.
  c.where = WhereMap{{"team", WhereValue{WhereValue::Kind::kText, "core"}}};
  return c;
}

// The map from byName holds pointers into list, so changing the list or destroying the fixture
// afterwards would leave them dangling.
struct EdgeRoleFixture {
  std::vector<ConstraintComponent> list;
  std::map<std::string, const ConstraintComponent*> byName() const {
    std::map<std::string, const ConstraintComponent*> out;
    // emplace keeps the first component of a name and ignores later ones, which is the map
    // edgeRoleProblems asks for.
    for (const auto& c : list) out.emplace(c.name, &c);
    return out;
  }
};

// Expected text for a source-side role on a rule that walks imports. The label "rules[0]", the id
// "r" and the noun "component" are fixed here and in the two helpers below, so a test has to pass
// the same three.
std::string problemA(std::string_view component, std::string_view role) {
  return std::string("rules[0] (r): component \"") + std::string(component) +
         "\" is selected by a where predicate and cannot sit in the " + std::string(role) +
         " role of a rule walking imports — every imports edge rides a dependency fact, which carries none of the "
         "props a predicate tests, and no ownership reaches a file's dependency facts; bind this role to a match or "
         "service component instead";
}

// Expected text for a target-side role that lacks match patterns or has a name_pattern. Both
// causes share one wording; the cases tell them apart by component, "owned" for the first and
// "named" for the second.
std::string problemB(std::string_view component, std::string_view role) {
  return std::string("rules[0] (r): component \"") + std::string(component) +
         "\" is selected by a where predicate and cannot sit in the " + std::string(role) +
         " role of a rule walking imports — an imports target names a path, so it reaches a component only through "
         "the measured file it names, and that join needs match patterns and refuses a name_pattern; add match "
         "patterns to the component and drop any name_pattern, or bind this role to a path component instead";
}

// Expected text when neither the component nor the rule states ownership. The form keys at its end
// are spelled out instead of taken from membershipFormKeys, so the message is checked
// independently of that function.
std::string problemC(std::string_view component, std::string_view role) {
  return std::string("rules[0] (r): component \"") + std::string(component) +
         "\" is selected by a where predicate and sits in the " + std::string(role) +
         " role, and nothing declares what it owns — a predicate selects the facts that carry a property, while a "
         "class's calls ride its Owner#method facts, so a verdict about that edge has to state whether its members' "
         "methods are the member's; declare owns: (methods, nothing) on the component, or an owns: override on this "
         "rule, or bind this role to a match or service component and keep the predicate for the forms that read a "
         "member's own props (forbid_fact, cap, require, require_defines, forbid_cycles, independent, require_name, "
         "forbid_name, guide, storage_stays_home, cap_runtime, require_consumer, unique_across, require_governed)";
}

TEST(EdgeRoleProblems, WhereSelectedComponentsInEdgeRoles) {
  EdgeRoleFixture fx;
  // The next three components are copies that build on this one. They keep owns "methods", which
  // gets them past the ownership check and on to the imports check.
  ConstraintComponent owned = predicateComponent("owned");
  owned.owns = "methods";
  ConstraintComponent owned_symbol = owned;
  owned_symbol.name = "owned_symbol";
  owned_symbol.kind = "symbol";
  ConstraintComponent matched = owned;
  matched.name = "matched";
  matched.match = {"src/**"};
  ConstraintComponent named = matched;
  named.name = "named";
  named.name_pattern = "*Job";
  // Has no where predicate, so it gives no problem in any role and can fill the other end of a
  // rule under test.
  ConstraintComponent plain;
  plain.name = "plain";
  plain.match = {"lib/**"};
  // bare is the only component here with a predicate and no owns. The list is assigned whole
  // before byName takes addresses in it.
  fx.list = {owned, owned_symbol, matched, named, predicateComponent("bare"), plain};
  const auto components = fx.byName();

  // The reach check runs for via "imports" and for forms that read all kinds. private with except
  // "owned" names no via yet walks imports, so owned, on the source side, gives problemA; forbid
  // "owned" with via "calls" passes the ownership check and stops there with no problem. In the
  // last case bare gets problemC although the rule walks imports, because missing ownership ends
  // the check of that role.
  struct Case {
    const char* name;
    ConstraintRule rule;
    std::vector<std::string> want;
  } cases[] = {
      {"owners sit on the source side", {.protect = "plain", .owners = {"owned"}, .via = "imports"},
       {problemA("owned", "owners")}},
      {"protected subject without match", {.protect = "owned", .owners = {"plain"}, .via = "imports"},
       {problemB("owned", "protect")}},
      {"a target with match and no name_pattern is reachable",
       {.protect = "matched", .via = "imports"}, {}},
      {"a target with a name_pattern is not", {.protect = "named", .via = "imports"}, {problemB("named", "protect")}},
      {"a symbol subject is skipped", {.protect = "owned_symbol", .via = "imports"}, {}},
      {"a symbol counterpart is not", {.forbid = "plain", .to = "owned_symbol", .via = "imports"},
       {problemB("owned_symbol", "to")}},
      {"private walks every kind", {.private_ = "plain", .except = {"owned"}}, {problemA("owned", "except")}},
      {"forbid_reach without via walks every kind", {.forbid_reach = "owned", .to = "plain"},
       {problemA("owned", "forbid_reach")}},
      {"calls reach through ownership", {.forbid = "owned", .to = "plain", .via = "calls"}, {}},
      {"no owns anywhere", {.forbid = "bare", .to = "plain", .via = "calls"}, {problemC("bare", "forbid")}},
      {"undeclared and unselected components are skipped",
       {.forbid = "ghost", .to = "plain", .via = "imports"}, {}},
      {"membership forms have no roles", {.cap = "bare"}, {}},
      // The subject's problem comes first in role order, the owner's first
      // in text order.
      {"sorted as texts", {.protect = "owned", .owners = {"bare"}, .via = "imports"},
       {problemC("bare", "owners"), problemB("owned", "protect")}},
  };
  for (const Case& c : cases) {
    // The id is set on a copy, since the loop sees the cases as const; the expected texts show it
    // as "(r)".
    ConstraintRule r = c.rule;
    r.id = "r";
    EXPECT_THAT(edgeRoleProblems("rules[0]", components, "component", r), ElementsAreArray(c.want)) << c.name;
  }
}

TEST(EdgeRoleProblems, RuleOverridesDeclareOwnership) {
  EdgeRoleFixture fx;
  fx.list = {predicateComponent("bare")};
  const auto components = fx.byName();
  // via "calls" keeps the imports check out, so the outcome rests on ownership alone: problemC or
  // nothing.
  ConstraintRule r{.id = "r", .forbid = "bare", .via = "calls"};

  // "everything" is not an ownership word, so the override is dropped and bare still counts as
  // undeclared.
  r.owns = {{"bare", "everything"}};
  EXPECT_THAT(edgeRoleProblems("rules[0]", components, "component", r), ElementsAre(problemC("bare", "forbid")));
  // The valid entry has to stand although an invalid one for the same component follows; if
  // "bogus" removed it, problemC would come back.
  r.owns = {{"bare", "methods"}, {"bare", "bogus"}};
  EXPECT_THAT(edgeRoleProblems("rules[0]", components, "component", r), IsEmpty());
  // An entry with an empty component name is no wildcard: it declares nothing for bare.
  r.owns = {{"", "methods"}};
  EXPECT_THAT(edgeRoleProblems("rules[0]", components, "component", r), ElementsAre(problemC("bare", "forbid")));
}

}  // namespace
}  // namespace tarvo::intent

#pragma GCC diagnostic pop
