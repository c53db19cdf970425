/*
 * Checks the member rule forms on small hand-built components, comparing titles, descriptions,
 * evidence, confidence and actions with their exact texts. The verdict tests fill a MemberSet,
 * hand its facts and names to a verdict function together with a rule, and compare the insights
 * that come back. Several then edit the same rule or member and judge again, so later expectations
 * rest on the edits above them. Require rules run both with and without a shared index, and
 * require_defines also needs a separate store of measured symbols. The last test declares
 * components and rules as facts and lets the driver resolve the members itself.
 */
#include "internal/explainers/constraints/memberforms.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "internal/explainers/constraints/forms.h"
#include "internal/explainers/constraints/testutil.h"
#include "internal/facts/store.h"

namespace tarvo::explainers::constraints {
namespace {

using ::testing::ElementsAre;
using testing::CodeFact;
using testing::ComponentFact;
using testing::ExplainBothWays;
using testing::RuleFact;
using testing::Text;

// One component's members as membership hands them over: the facts in
// member order and their names.
struct MemberSet {
  std::string component;
  // Owns the facts that the map below points to. A deque keeps references to its elements valid
  // when more are appended; a vector could move them and leave those pointers dangling.
  std::deque<Fact> owned;
  // Holds pointers into owned, in the order of the add calls. Nothing is sorted here, so a test
  // can hand over members out of name order.
  ByComponent<FactRefs> facts;
  ByComponent<NameSet> names;

  // Creates both entries at once, so a set without any add call stands for a known component with
  // no members. That differs from a component name missing from the maps, and the tests cover
  // both.
  explicit MemberSet(std::string name) : component(std::move(name)) {
    facts[component];
    names[component];
  }
  // Returns the stored fact itself, so props and relations set through the reference are seen by
  // later verdict calls. The name is copied into the name set at this point and must not be
  // changed afterwards.
  Fact& add(std::string_view kind, std::string_view name, std::string_view file = "") {
    Fact& f = owned.emplace_back(CodeFact(kind, name, file));
    facts[component].push_back(&f);
    names[component].insert(f.name);
    return f;
  }
};

// Evidence pointing at a member. The fact field keeps its default, and since tests compare whole
// Evidence values, a verdict that also filled it would fail.
facts::Evidence MemberEv(std::string file, std::string symbol, std::string detail) {
  facts::Evidence e;
  e.file = file;
  e.symbol = symbol;
  e.detail = detail;
  return e;
}

// Evidence carrying a stated fact instead of a place in the code; file and symbol keep their
// defaults.
facts::Evidence FactEv(std::string fact, std::string detail) {
  facts::Evidence e;
  e.fact = fact;
  e.detail = detail;
  return e;
}

TEST(ForbidFact, EveryMemberIsABreachInNameOrder) {
  // Members go in as c, a, b while the verdicts are expected as a, b, c, so the test fails if
  // insertion order leaks into the output.
  MemberSet m("legacy");
  m.add("module", "src/legacy/c", "src/legacy/c.ts");
  m.add("module", "src/legacy/a", "src/legacy/a.ts");
  m.add("module", "src/legacy/b", "src/legacy/b.ts");
  rule r;
  r.id = "no-legacy";
  r.forbid_fact = "legacy";
  r.because = "retired";
  const auto out = verdictForbidFact(r, m.facts, m.names);
  // An assertion and not an expectation: a wrong number of verdicts ends the test here, before
  // out[0] is read.
  ASSERT_THAT(linktest::Titles(out), ElementsAre("Constraint no-legacy violated: src/legacy/a is measured in legacy",
                                                 "Constraint no-legacy violated: src/legacy/b is measured in legacy",
                                                 "Constraint no-legacy violated: src/legacy/c is measured in legacy"));
  EXPECT_EQ(out[0].description,
            "legacy must have no members, and the graph measures this fact inside it. The rule is declared and the "
            "membership is exact, so this is a decided-rule breach, not a heuristic. Because: retired");
  EXPECT_EQ(out[0].confidence, 1.0);
  EXPECT_EQ(*out[0].evidence, (std::vector<facts::Evidence>{MemberEv(
                                  "src/legacy/a.ts", "src/legacy/a", "member of forbidden component legacy")}));
  EXPECT_THAT(out[0].actions, ElementsAre("Remove or relocate the fact if the rule stands",
                                          "Retire the rule on its declaring page if the decision behind it changed"));

  // The mode lowers the confidence from 1.0 to 0.9; the breach itself is still reported.
  r.mode = "advisory";
  EXPECT_EQ(verdictForbidFact(r, m.facts, m.names)[0].confidence, 0.9);
  // A component name absent from the maps gives no verdict.
  r.forbid_fact = "undeclared";
  EXPECT_TRUE(verdictForbidFact(r, m.facts, m.names).empty());
  // A component that is present but has no members satisfies the rule, so this too gives no
  // verdict.
  MemberSet empty("legacy");
  r.forbid_fact = "legacy";
  EXPECT_TRUE(verdictForbidFact(r, empty.facts, empty.names).empty());
}

// In name order the members are a, b, search. A cap of 2 keeps the first two and leaves search as
// the overflow, although search was added second and a last.
TEST(Cap, OverflowIsTheSortedNamesPastTheCap) {
  MemberSet m("features");
  m.add("module", "src/features/b", "src/features/b/index.ts");
  m.add("module", "src/features/search", "src/features/search/index.ts");
  m.add("module", "src/features/a", "src/features/a/index.ts");
  rule r;
  r.id = "features-cap";
  r.cap = "features";
  r.max_members = 2;
  r.because = "keep it small";
  const auto out = verdictCap(r, m.facts, m.names);
  ASSERT_THAT(linktest::Titles(out),
              ElementsAre("Constraint features-cap violated: features has 3 members over a cap of 2"));
  EXPECT_EQ(out[0].description,
            "features membership counts 3 against a declared cap of 2. The overflow, in name order: "
            "src/features/search. The rule is declared and the membership is exact, so this is a decided-rule "
            "breach, not a heuristic. Because: keep it small");
  EXPECT_EQ(*out[0].evidence, (std::vector<facts::Evidence>{MemberEv("src/features/search/index.ts",
                                                                     "src/features/search", "beyond the declared cap")}));
  EXPECT_THAT(out[0].actions, ElementsAre("Shrink the surface back under the cap if the rule stands",
                                          "Raise max_members on the declaring page if the decision behind it changed"));

  // With a cap of 1 just a fits, so b and search overflow. All of them go into the one verdict,
  // still in name order.
  r.max_members = 1;
  EXPECT_THAT(verdictCap(r, m.facts, m.names)[0].description,
              ::testing::HasSubstr("The overflow, in name order: src/features/b, src/features/search."));
  // The cap is inclusive: 3 members against a cap of 3 is no breach.
  r.max_members = 3;
  EXPECT_TRUE(verdictCap(r, m.facts, m.names).empty());
  // The cap is lowered again so that the empty result comes from the unknown component and not
  // from a bound that is met.
  r.cap = "undeclared";
  r.max_members = 1;
  EXPECT_TRUE(verdictCap(r, m.facts, m.names).empty());
}

// The count item carries the full membership, 3, and not the overflow of 1. Both items follow the
// member evidence, so their position is checked along with their text.
TEST(Cap, GrowthAppendsTheCountAndGrowthTheChangeGateReads) {
  MemberSet m("features");
  for (const char* n : {"b", "a", "c"}) m.add("module", n, std::string(n) + ".ts");
  rule r;
  r.id = "cap";
  r.cap = "features";
  r.max_members = 2;
  r.growth = 1;
  const auto out = verdictCap(r, m.facts, m.names);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(*out[0].evidence, (std::vector<facts::Evidence>{
                                  MemberEv("c.ts", "c", "beyond the declared cap"),
                                  FactEv("count: 3", "members of features"),
                                  FactEv("growth: 1", "allowed over the baseline's count"),
                              }));
  // Zero growth appends neither item, whatever the count, so evidence that starts empty stays
  // empty.
  r.growth = 0;
  EXPECT_EQ(capEvidence({}, 3, r), std::vector<facts::Evidence>{});
}

TEST(FactEdgeTo, FirstMatchingRelationOfTheKindWins) {
  // The order of the relations matters to the cases below: an imports edge comes first and must be
  // passed over for calls, then the UserRepository call stands before the OrderRepository one.
  Fact f = CodeFact("symbol", "Api#list");
  f.AddRelation("imports", "app.OrderRepository");
  f.AddRelation("calls", "app.UserRepository.find");
  f.AddRelation("calls", "app.OrderRepository.find");
  struct Case {
    std::string kind;
    std::vector<std::string> patterns;
    std::string target;
    bool ok;
  };
  // The second case fixes the loop order. UserRepository.find fails the first pattern but matches
  // the second, so it wins before the OrderRepository relation is looked at. Trying each pattern
  // over all relations first would return app.OrderRepository.find instead. In the sixth case the
  // imports target ends in OrderRepository, so a pattern ending in Repository.find cannot match
  // it. In the last one even a bare star finds nothing, as the fact has no relation of that kind.
  const std::vector<Case> cases = {
      {"calls", {}, "", true},
      {"calls", {"*OrderRepository.find", "*.find"}, "app.UserRepository.find", true},
      {"calls", {"*OrderRepository.find"}, "app.OrderRepository.find", true},
      {"calls", {"app.User*"}, "app.UserRepository.find", true},
      {"calls", {"UserRepository.find"}, "", false},  // the whole target is matched
      {"imports", {"*Repository.find"}, "", false},
      {"depends_on", {"*"}, "", false},
  };
  for (const Case& c : cases) {
    const auto [target, ok] = factEdgeTo(c.kind, c.patterns, f);
    EXPECT_EQ(target, c.target) << c.kind << " " << ::testing::PrintToString(c.patterns);
    EXPECT_EQ(ok, c.ok) << c.kind << " " << ::testing::PrintToString(c.patterns);
  }
}

TEST(RequireScope, PropClauseThenEdgeClause) {
  struct Case {
    std::string when_prop, when_value;
    std::vector<std::string> when_edge_to;
    std::string want;
  };
  // The patterns are joined with "or" because one match is enough, while the two clauses are
  // joined with "and" because a member must meet both. The leading blank is part of the phrase, so
  // callers can append it straight after the component name.
  const std::vector<Case> cases = {
      {"", "", {}, ""},
      {"layer", "web", {}, " whose layer contains web"},
      {"", "", {"*Repository", "db.*"}, " that makes a calls edge to *Repository or db.*"},
      {"layer", "web", {"*Repository"}, " whose layer contains web and that makes a calls edge to *Repository"},
  };
  for (const Case& c : cases) {
    rule r;
    // Set for every case, including those without patterns: an edge kind alone adds no clause.
    r.via = "calls";
    r.when_prop = c.when_prop;
    r.when_value = c.when_value;
    r.when_edge_to = c.when_edge_to;
    EXPECT_EQ(requireScope(r), c.want);
  }
}

// A require rule's verdicts, judged alone and through the index an
// evaluation shares between its rules: the two must agree.
std::vector<Insight> RequireBothWays(const rule& r, const MemberSet& m) {
  std::vector<Insight> alone = verdictRequire(r, m.facts, m.names);
  // One index serves both passes, so the first pass fills what the second reads. It is built anew
  // on each call of this helper, which lets a test change a member between calls without meeting
  // stale answers.
  const std::shared_ptr<requireIndex> index = newRequireIndex(m.facts, m.names);
  for (int pass = 0; pass < 2; ++pass) {  // the second pass reads the index's memo
    const std::vector<Insight> shared = verdictRequire(r, m.facts, m.names, index.get());
    EXPECT_EQ(linktest::Titles(shared), linktest::Titles(alone)) << r.id;
    // The title check above does not stop the function when it fails, so the shorter length bounds
    // the loop and keeps both subscripts in range.
    for (size_t i = 0; i < std::min(shared.size(), alone.size()); ++i) {
      EXPECT_EQ(shared[i].description, alone[i].description);
      EXPECT_EQ(shared[i].evidence, alone[i].evidence);
    }
  }
  return alone;
}

// The base rule has no antecedent, so it judges each member of handlers. Tests add when_prop or
// when_edge_to to narrow it.
rule RequireRule() {
  rule r;
  r.id = "tagged";
  r.require = "handlers";
  r.must_prop = "tags";
  r.must_value = "audited";
  r.because = "audit";
  return r;
}

// Four members cover the ways to hold the prop. b passes because audited is one of its two
// blank-separated tokens. a holds only a shorter word, c a number instead of text, and d nothing
// at all, and these three are breaches alike.
TEST(Require, MemberLackingTheWholeTokenIsABreach) {
  MemberSet m("handlers");
  m.add("symbol", "b", "b.ts").SetProp("tags", Text("audited web"));
  m.add("symbol", "a", "a.ts").SetProp("tags", Text("audit"));
  m.add("symbol", "c", "c.ts").SetProp("tags", base::Value(int64_t{3}));
  m.add("symbol", "d", "d.ts");
  const auto out = RequireBothWays(RequireRule(), m);
  ASSERT_THAT(linktest::Titles(out), ElementsAre("Constraint tagged violated: a must have tags containing audited",
                                                 "Constraint tagged violated: c must have tags containing audited",
                                                 "Constraint tagged violated: d must have tags containing audited"));
  EXPECT_EQ(out[0].description,
            "a is a member of handlers, so it must have tags containing audited — and the measured fact does not. "
            "The rule is declared, membership is exact, and containment is whole-member, so this is a decided-rule "
            "breach, not a heuristic. Because: audit");
  EXPECT_EQ(*out[0].evidence, (std::vector<facts::Evidence>{MemberEv("a.ts", "a", "missing tags audited")}));
  EXPECT_THAT(out[0].actions, ElementsAre("Add the required tags if the rule stands",
                                          "Amend the rule in its declaring file if the decision behind it changed"));
}

// None of the members has tags, so whoever the antecedent selects is a breach and the titles show
// the selection directly.
TEST(Require, PropAntecedentSelectsByWholeToken) {
  MemberSet m("handlers");
  m.add("symbol", "api", "api.ts").SetProp("layer", Text("web api"));
  m.add("symbol", "weak", "weak.ts").SetProp("layer", Text("we"));
  m.add("symbol", "other", "other.ts").SetProp("layer", Text("worker"));
  rule r = RequireRule();
  r.when_prop = "layer";
  r.when_value = "web";
  const auto out = RequireBothWays(r, m);
  ASSERT_THAT(linktest::Titles(out), ElementsAre("Constraint tagged violated: api must have tags containing audited"));
  EXPECT_THAT(out[0].description, ::testing::StartsWith("api is a member of handlers whose layer contains web, so"));
  // Now the value is also a prefix of web in "web api", yet api is not selected: the token must be
  // equal, not merely start with the value.
  r.when_value = "we";
  EXPECT_THAT(linktest::Titles(RequireBothWays(r, m)),
              ElementsAre("Constraint tagged violated: weak must have tags containing audited"));
}

TEST(Require, EdgeAntecedentJudgesOnlyMembersMakingTheEdge) {
  MemberSet m("handlers");
  // The reference is kept so that the same member can be made compliant at the end of the test.
  Fact& calls = m.add("symbol", "a", "a.ts");
  calls.AddRelation("calls", "app.OrderRepository.save");
  m.add("symbol", "b", "b.ts");  // makes no such edge, so it is not judged
  rule r = RequireRule();
  r.via = "calls";
  r.when_edge_to = {"*Repository.save"};
  const auto out = RequireBothWays(r, m);
  ASSERT_THAT(linktest::Titles(out), ElementsAre("Constraint tagged violated: a must have tags containing audited"));
  // The evidence names the target that matched, while the description names the pattern from the
  // rule.
  EXPECT_EQ(*out[0].evidence, (std::vector<facts::Evidence>{MemberEv(
                                  "a.ts", "a", "calls edge to app.OrderRepository.save, missing tags audited")}));
  EXPECT_THAT(out[0].description, ::testing::HasSubstr("a member of handlers that makes a calls edge to "
                                                       "*Repository.save, so"));
  // With the tag in place a is still selected and now complies. The result is wholly empty: b
  // stays unjudged without tags, and no skip advisory appears because the antecedent did select
  // somebody.
  calls.SetProp("tags", Text("audited"));
  EXPECT_TRUE(RequireBothWays(r, m).empty());
}

TEST(Require, EdgeAntecedentSelectingNobodyGivesOneSkipAdvisory) {
  MemberSet m("handlers");
  // The target matches the first pattern, but the edge is an imports edge and the rule asks for
  // calls, so a is not selected. b makes no edge, which leaves nobody to judge.
  m.add("symbol", "a", "a.ts").AddRelation("imports", "app.OrderRepository.save");
  m.add("symbol", "b", "b.ts");
  rule r = RequireRule();
  r.via = "calls";
  r.source = "docs/arch.md";
  r.when_edge_to = {"*Repository.save", "db.*"};
  // Neither member has the required tags, yet no breach is expected: a single advisory with low
  // confidence takes the place of verdicts about members the rule never judged.
  const auto out = RequireBothWays(r, m);
  ASSERT_THAT(linktest::Titles(out),
              ElementsAre("require rule tagged skipped: no member of handlers makes a calls edge the antecedent "
                          "selects"));
  EXPECT_EQ(out[0].confidence, 0.4);
  EXPECT_EQ(out[0].description,
            "The rule selects members by the calls edges they make to *Repository.save or db.*, and not one of the 2 "
            "members of handlers makes one on the fact the rule reads — so the antecedent selected nobody and the "
            "rule reported nothing about anyone. Either no member makes that call, or the component's facts are not "
            "the facts that carry its edges: a class's calls ride its own methods' facts, so a component of classes "
            "cannot answer an edge antecedent even where the calls are measured. No verdict was reached — skipped, "
            "never silently compliant — and this advisory exists so that silence cannot be read as compliance. "
            "Where some members answer and others cannot, no advisory fires: telling a blind member from one that "
            "simply makes no such call needs a notion of which fact owns which edge that these facts do not carry. "
            "Because: audit");
  EXPECT_EQ(*out[0].evidence, (std::vector<facts::Evidence>{
                                  FactEv("rule: tagged", "declared in docs/arch.md"),
                                  FactEv("component: handlers", "2 member(s), none selected by the calls edge antecedent"),
                              }));
  ASSERT_EQ(out[0].actions.size(), 3u);
  EXPECT_THAT(out[0].actions[2], ::testing::StartsWith("State the antecedent as when_prop_contains"));

  // Without members there is nobody to select, so the same rule gives no advisory either.
  MemberSet empty("handlers");
  EXPECT_TRUE(RequireBothWays(r, empty).empty());
}

TEST(RequireEdgeAntecedentSkip, RequireEdgeRuleNamesItsOwnFormAndKind) {
  rule r;
  r.id = "persisted";
  r.require_edge = "services";
  // A require_edge rule has two edge kinds: via is the edge it demands and when_via the edge its
  // antecedent looks for. They differ here so that the expected "calls" proves the text takes the
  // second one.
  r.via = "depends_on";
  r.when_via = "calls";
  r.when_edge_to = {"*save"};
  // The advisory is built from the member count and the rule alone, so no MemberSet is needed.
  const Insight in = requireEdgeAntecedentSkipInsight(4, r);
  EXPECT_EQ(in.title, "require_edge rule persisted skipped: no member of services makes a calls edge the antecedent "
                      "selects");
  EXPECT_THAT(in.description, ::testing::StartsWith("The rule selects members by the calls edges they make to *save, "
                                                    "and not one of the 4 members of services makes one"));
  EXPECT_EQ((*in.evidence)[1], FactEv("component: services", "4 member(s), none selected by the calls edge antecedent"));
}

TEST(RequireDefines, PlainClassesMustDefineAWantedMethod) {
  struct Case {
    std::string label;
    std::string method;
    std::vector<std::string> any_of;
    std::vector<std::string> symbols;          // symbol names measured outside the members
    std::vector<std::string> foo_kinds;        // symbol_kind of Foo's member facts, in order
    // Puts Foo among the implementers, which takes it out of the rule's scope.
    bool implements = false;
    std::vector<std::string> want_titles;
  };
  const std::string breach = "Constraint defines violated: Foo does not define ";
  // An empty title list means no verdict, for one of two reasons: a wanted method was found as
  // Foo#name or Foo.name, or Foo is not judged at all. The implementer and the two module cases
  // measure no method, so they can pass only by the second. One module fact under the name is
  // enough, on either side of the class fact. In the last case the method field is set but any_of
  // replaces it, and Foo#stop counts for neither wanted name.
  const std::vector<Case> cases = {
      {"instance method", "call", {}, {"Foo#call"}, {"class"}, false, {}},
      {"singleton method", "call", {}, {"Foo.call"}, {"class"}, false, {}},
      {"other class's method", "call", {}, {"Bar#call", "Foo#run"}, {"class"}, false, {breach + "call"}},
      {"struct", "call", {}, {}, {"struct"}, false, {breach + "call"}},
      {"implementer", "call", {}, {}, {"class"}, true, {}},
      {"module among its facts", "call", {}, {}, {"class", "module"}, false, {}},
      {"module before the class", "call", {}, {}, {"module", "class"}, false, {}},
      {"any of, second found", "", {"start", "run"}, {"Foo.run"}, {"class"}, false, {}},
      {"any of, none found", "ignored", {"start", "run"}, {"Foo#stop"}, {"class"}, false,
       {breach + "any of start, run"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MemberSet m("jobs");
    // Two kinds give two facts under one name, as when a name is measured both as a class and as a
    // module.
    for (const std::string& kind : c.foo_kinds) m.add("symbol", "Foo", "foo.rb").SetProp("symbol_kind", Text(kind));
    m.add("module", "jobs", "jobs.rb");  // not a symbol, never judged
    // Methods are looked up among the symbols of this store and not among the members, so what a
    // class defines need not belong to the component. The store is filled before the index is
    // built over it.
    facts::Store store;
    for (const std::string& s : c.symbols) store.Add(CodeFact("symbol", s, "foo.rb"));
    factIndex idx(store);
    const kindNames symbols(idx, {"symbol"});
    NameSet implementers;
    if (c.implements) implementers.insert(base::Str("Foo"));
    rule r;
    r.id = "defines";
    r.require_defines = "jobs";
    r.method = c.method;
    r.any_of = c.any_of;
    EXPECT_EQ(linktest::Titles(verdictRequireDefines(r, m.facts, m.names, symbols, implementers)), c.want_titles);
  }
}

TEST(RequireDefines, VerdictNamesEveryMissingSymbol) {
  MemberSet m("jobs");
  m.add("symbol", "Foo", "foo.rb").SetProp("symbol_kind", Text("class"));
  // Left empty on purpose: with no symbols measured, the verdict has to list each spelling it
  // looked for.
  facts::Store store;
  factIndex idx(store);
  const kindNames symbols(idx, {"symbol"});
  rule r;
  r.id = "defines";
  r.require_defines = "jobs";
  r.method = "call";
  r.because = "jobs run";
  auto out = verdictRequireDefines(r, m.facts, m.names, symbols, {});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].description,
            "Foo is a class member of jobs, so it must define call — and no measured symbol Foo#call or Foo.call "
            "exists. Classes that inherit, include or extend anything are out of this rule's scope, so the "
            "definition is visibly absent, not composed in. The rule is declared and membership is exact, so this "
            "is a decided-rule breach, not a heuristic. Because: jobs run");
  EXPECT_EQ(*out[0].evidence, (std::vector<facts::Evidence>{MemberEv("foo.rb", "Foo", "no measured definition of call")}));
  EXPECT_THAT(out[0].actions, ElementsAre("Define call on the class if the rule stands",
                                          "Amend the rule on its declaring page if the decision behind it changed"));

  // The method field still says call, but any_of takes over. Two wanted names in two spellings
  // each make four symbols, listed name by name with "or" before the last.
  r.any_of = {"start", "run"};
  out = verdictRequireDefines(r, m.facts, m.names, symbols, {});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_THAT(out[0].description,
              ::testing::HasSubstr("so it must define any of start, run — and no measured symbol Foo#start, "
                                   "Foo.start, Foo#run or Foo.run exists."));
  EXPECT_THAT(out[0].actions[0], "Define any of start, run on the class if the rule stands");
}

// The driver hands the member forms what membership and the store-wide name
// sets give, implementers from dependency names included.
TEST(MemberForms, DriverJudgesDeclaredRules) {
  // The dependency's name gives Bar as the source of the implements edge. Its file lies outside
  // app/jobs, which does not matter because implementers are gathered over the whole store.
  facts::Fact dep = CodeFact("dependency", "Bar -> Base", "bar.rb");
  dep.AddRelation("implements", "Base");
  facts::Fact foo = CodeFact("symbol", "Foo", "app/jobs/foo.rb");
  foo.SetProp("symbol_kind", Text("class"));
  // Bar defines no run either, so the implements edge is what keeps it from being reported beside
  // Foo.
  facts::Fact bar = CodeFact("symbol", "Bar", "app/jobs/bar.rb");
  bar.SetProp("symbol_kind", Text("class"));
  const auto out = ExplainBothWays({
      CodeFact("module", "src/features/a", "src/features/a/index.ts"),
      CodeFact("module", "src/features/b", "src/features/b/index.ts"),
      CodeFact("module", "src/features/search", "src/features/search/index.ts"),
      foo,
      bar,
      dep,
      CodeFact("symbol", "Foo.perform", "app/jobs/foo.rb"),
      ComponentFact("features", {{"match", Text("src/features/**")}, {"kind", Text("module")}}),
      ComponentFact("jobs", {{"match", Text("app/jobs/**")}, {"kind", Text("symbol")},
                             {"where", Text("symbol_kind=class")}}),
      RuleFact("features-cap", {{"cap", Text("features")}, {"max_members", base::Value(int64_t{2})}}),
      RuleFact("jobs-perform", {{"require_defines", Text("jobs")}, {"method", Text("run")}}),
  });
  // A superset check leaves room for other insights from the driver. Foo is reported although
  // Foo.perform is measured, since the rule named jobs-perform asks for run.
  EXPECT_THAT(linktest::Titles(out),
              ::testing::IsSupersetOf({"Constraint features-cap violated: features has 3 members over a cap of 2",
                                       "Constraint jobs-perform violated: Foo does not define run"}));
  // Needed on its own because the superset check above would accept an extra verdict about Bar.
  EXPECT_THAT(linktest::Titles(out), ::testing::Not(::testing::Contains(::testing::HasSubstr("Bar does not"))));
}

}  // namespace
}  // namespace tarvo::explainers::constraints
