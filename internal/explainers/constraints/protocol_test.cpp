/*
 * Checks the protocol rule form and the edge-class census behind it, from single helpers up to
 * whole evaluations. The first tests pass hand-built facts straight to the class, description,
 * ordering, census and blindness functions. Most protocol tests build their facts with ProtoRepo
 * and read the result through ProtoVerdicts, which stores the facts, evaluates them and returns
 * what is filed under one rule id. Whether a member gets a verdict or a skip depends on what other
 * facts of its file kind source, so adding or removing one fact in a test can change the outcome
 * for another member.
 */
#include "internal/explainers/constraints/protocol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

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

// The target "x" is filler, since the census tests look only at relation kinds. An empty kinds
// list gives a fact with no relations at all.
facts::Fact ProtoFact(std::string_view name, std::string_view file, std::string_view repo,
                      std::vector<std::string_view> kinds) {
  facts::Fact f = CodeFact("symbol", name, file, repo);
  for (std::string_view k : kinds) f.AddRelation(k, "x");
  return f;
}

TEST(EdgeClassOf, RepositoryAndLowerCasedExtensionOfTheLastPathElement) {
  struct Case {
    std::string repo;
    std::string file;
    edgeClass want;
  };
  // The dot counts only after the last slash, so docs.old/Makefile has no extension and src/
  // leaves an empty last element. In .bashrc the dot is the first character, so the whole name is
  // the extension. a.tar.GZ keeps only its last part, .gz. The final row needs lower-casing beyond
  // ASCII, from Ä to ä.
  const std::vector<Case> cases = {
      {"web", "src/App.TS", {"web", ".ts"}},
      {"web", "Makefile", {"web", ""}},
      {"web", "docs.old/Makefile", {"web", ""}},
      {"", "lib/a.tar.GZ", {"", ".gz"}},
      {"", ".bashrc", {"", ".bashrc"}},
      {"", "src/", {"", ""}},
      {"", "", {"", ""}},
      {"api", "app/Ünï.RB", {"api", ".rb"}},
      {"api", "app/x.ÄB", {"api", ".äb"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(edgeClassOf(CodeFact("symbol", "n", c.file, c.repo)), c.want) << c.repo << " " << c.file;
  }
}

TEST(DescribeEdgeClass, ExtensionThenRepository) {
  struct Case {
    edgeClass cls;
    std::string want;
  };
  // An empty repository drops the "in ..." part altogether, and an empty extension is worded as
  // "extensionless" rather than left blank.
  const std::vector<Case> cases = {
      {{"api", ".rb"}, ".rb files in api"},
      {{"", ".rb"}, ".rb files"},
      {{"web", ""}, "extensionless files in web"},
      {{"", ""}, "extensionless files"},
  };
  for (const Case& c : cases) EXPECT_EQ(describeEdgeClass(c.cls), c.want);
}

TEST(EdgeClassOrder, MatchesTheRepositoryNulExtensionText) {
  // The census is walked in the order of "repo\0ext" texts: a repository
  // that is a prefix of another sorts first whatever the extensions.
  EXPECT_LT((edgeClass{"web", ".zz"}), (edgeClass{"web2", ".aa"}));
  // The empty repository comes before any named one, even when the named one has no extension: the
  // text starts with the NUL, which is below "a".
  EXPECT_LT((edgeClass{"", ".ts"}), (edgeClass{"a", ""}));
  EXPECT_LT((edgeClass{"a", ".rb"}), (edgeClass{"a", ".ts"}));
}

TEST(EdgeClassCensus, RecordsTheRuleEdgeKindsEachClassSources) {
  facts::Store store;
  // A and B fall into one class because .TS is lower-cased, so their kinds merge into calls and
  // imports, with the repeated calls kept once. C has the same extension but no repository, so it
  // stays a class of its own. F has no relations and adds nothing.
  const std::vector<facts::Fact> facts = {
      ProtoFact("A", "src/a.TS", "web", {"calls"}),
      ProtoFact("B", "src/b.ts", "web", {"imports", "calls"}),
      ProtoFact("C", "src/c.ts", "", {"implements"}),
      ProtoFact("D", "lib/d.rb", "api", {"instantiates", "has_method"}),  // no rule kind: no entry
      ProtoFact("E", "Makefile", "api", {"depends_on"}),
      ProtoFact("F", "src/f.ts", "web", {}),
  };
  FactRefs refs;
  for (const auto& f : facts) refs.push_back(&f);
  const edgeCensus census = edgeClassCensus(refs);
  using Kinds = std::set<std::string, std::less<>>;
  EXPECT_EQ(census, (edgeCensus{{{"", ".ts"}, Kinds{"implements"}},
                                {{"api", ""}, Kinds{"depends_on"}},
                                {{"web", ".ts"}, Kinds{"calls", "imports"}}}));
  // No facts give an empty census, not an error.
  EXPECT_TRUE(edgeClassCensus({}).empty());
}

TEST(BlindSourceClasses, ClassesSourcingOtherKindsButNeverTheOne) {
  // This leaves three census entries: web .ts with calls, .py with imports, and api .rb with
  // imports and depends_on. The .md class gets none, because instantiates is not a rule edge kind,
  // as D shows in the test above.
  const std::vector<facts::Fact> measured = {
      ProtoFact("A", "a.ts", "web", {"calls"}),
      ProtoFact("B", "b.py", "", {"imports"}),
      ProtoFact("C", "c.rb", "api", {"imports", "depends_on"}),
      ProtoFact("D", "d.md", "", {"instantiates"}),
  };
  FactRefs all;
  for (const auto& f : measured) all.push_back(&f);
  const edgeCensus census = edgeClassCensus(all);

  // Sources of every class, repeats and mixed case included.
  const std::vector<facts::Fact> sources = {
      CodeFact("symbol", "s1", "x/Y.RB", "api"), CodeFact("symbol", "s2", "z.py"), CodeFact("symbol", "s3", "w.rb", "api"),
      CodeFact("symbol", "s4", "v.ts", "web"),   CodeFact("symbol", "s5", "u.md"), CodeFact("symbol", "s6", "t.go"),
  };
  FactRefs refs;
  for (const auto& f : sources) refs.push_back(&f);
  // The .py and api .rb classes have entries without calls, so both are blind to it. s1 and s3
  // share the api .rb class once .RB is lower-cased and are described once. The .md and .go
  // sources have no census entry and so are left out of the result here and below.
  EXPECT_THAT(blindSourceClasses(refs, census, "calls"), ElementsAre(".py files", ".rb files in api"));
  EXPECT_THAT(blindSourceClasses(refs, census, "imports"), ElementsAre(".ts files in web"));
  // No class sources implements, so every class with an entry is blind to it, in the order of the
  // description texts.
  EXPECT_THAT(blindSourceClasses(refs, census, "implements"),
              ElementsAre(".py files", ".rb files in api", ".ts files in web"));
  EXPECT_TRUE(blindSourceClasses({}, census, "calls").empty());
}

// Four step components with one symbol each, and the flows component whose
// members call into them.
std::vector<facts::Fact> ProtoRepo(std::vector<facts::Fact> extra, std::string_view mode = "") {
  // The rule names flows, but no flows component is declared here: callers must pass it in extra
  // along with its members. The globs tie each step symbol to its component by file path, so files
  // in extra should stay outside these four directories unless they are meant as step members.
  std::vector<facts::Fact> out = {
      CodeFact("symbol", "Auth.check", "src/auth/a.ts"),   CodeFact("symbol", "Load.fetch", "src/load/l.ts"),
      CodeFact("symbol", "Save.put", "src/save/s.ts"),     CodeFact("symbol", "Commit.done", "src/commit/c.ts"),
      ComponentFact("auth", {{"match", Text("src/auth/**")}}),
      ComponentFact("load", {{"match", Text("src/load/**")}}),
      ComponentFact("save", {{"match", Text("src/save/**")}}),
      ComponentFact("commit", {{"match", Text("src/commit/**")}}),
  };
  testing::TestProps rule = {{"protocol", Text("flows")},
                             {"steps", Text("auth load save commit")},
                             {"via", Text("calls")},
                             {"because", Text("sessions open first")}};
  // An empty mode leaves the property off the rule, which tests the default rather than a mode set
  // to empty text.
  if (!mode.empty()) rule.push_back({"mode", Text(mode)});
  out.push_back(RuleFact("ordered", rule));
  for (auto& f : extra) out.push_back(std::move(f));
  return out;
}

// A member with an empty calls list is still a fact of its file kind. Whether it is skipped then
// depends on other facts of that kind sourcing calls.
facts::Fact ProtoMember(std::string_view name, std::string_view file, std::vector<std::string_view> calls) {
  facts::Fact f = CodeFact("symbol", name, file);
  f.line = 7;
  for (std::string_view t : calls) f.AddRelation("calls", t);
  return f;
}

// The rule's verdicts in the order the form returns them.
std::vector<Insight> ProtoVerdicts(std::vector<facts::Fact> facts, std::string_view id = "ordered") {
  facts::Store store;
  store.Add(std::move(facts));
  evaluation ev = evaluate(store, {}, false);
  auto it = ev.verdictsByRule.find(id);
  // A rule id with nothing filed under it gives an empty list, so callers can check for silence
  // without first testing for the key.
  return it == ev.verdictsByRule.end() ? std::vector<Insight>{} : it->second;
}

TEST(Protocol, MembersMissingAnEarlierStepAreViolationsThenTheSkipComesLast) {
  facts::Fact legacy = CodeFact("symbol", "Legacy", "src/flows/legacy.py");
  legacy.AddRelation("imports", "os");  // .py facts source imports, never calls
  // FirstOnly reaches only step 1, which has no prerequisites, and Complete reaches all four, so
  // neither is reported. Idle reaches no step and is silent too, not skipped, because other .ts
  // facts source calls and its absence is therefore measured. SkipsLoad and LateStart break the
  // order, and Legacy is the one member whose file kind never sources calls.
  const std::vector<facts::Fact> members = {
      ProtoMember("FirstOnly", "src/flows/first.ts", {"Auth.check"}),
      ProtoMember("SkipsLoad", "src/flows/skips.ts", {"Save.put", "Auth.check"}),
      ProtoMember("LateStart", "src/flows/late.ts", {"Commit.done", "Save.put"}),
      ProtoMember("Idle", "src/flows/idle.ts", {}),
      ProtoMember("Complete", "src/flows/full.ts", {"Auth.check", "Load.fetch", "Save.put", "Commit.done"}),
      legacy,
      ComponentFact("flows", {{"match", Text("src/flows/**")}}),
  };
  const auto out = ProtoVerdicts(ProtoRepo(members));
  // Violations come in name order, not in the order the members were added: LateStart was added
  // after SkipsLoad. LateStart gets one verdict although both save and commit lack prerequisites.
  // Its title pairs the furthest step reached, commit, with load, the later of the two missing
  // steps.
  ASSERT_THAT(linktest::Titles(out), ElementsAre("Constraint ordered violated: LateStart calls commit without load",
                                                 "Constraint ordered violated: SkipsLoad calls save without load",
                                                 "protocol rule ordered skipped: calls edge visibility unmeasured "
                                                 "for 1 member(s)"));
  const Insight& late = out[0];
  // The title names one missing step, but the description and the first action list both, auth and
  // load, in step order.
  EXPECT_EQ(late.description,
            "LateStart is a member of flows and makes a measured calls edge into commit, step 4 of the declared order "
            "auth -> load -> save -> commit — so it must also make calls edges into every earlier step, and the graph "
            "measures none into auth, load. This is structural protocol conformance, not runtime ordering: the "
            "verdict says the member references a later step's surface without referencing every prerequisite "
            "step's surface, which a static fact graph can decide; whether the steps execute in order at runtime it "
            "cannot see and does not claim. The rule is declared, both memberships are exact, and facts of this "
            "member's file kind demonstrably source calls edges elsewhere in this snapshot, so each absence is "
            "measured, never extraction blindness. Because: sessions open first");
  EXPECT_EQ(late.confidence, 1.0);
  // The evidence is a single item standing at the member's own file, and its fact field carries
  // the missing step, load, not the step reached.
  facts::Evidence want;
  want.file = "src/flows/late.ts";
  want.symbol = "LateStart";
  want.fact = "load";
  want.detail = "reaches step commit with no calls edge into prerequisite load";
  EXPECT_THAT(*late.evidence, ElementsAre(want));
  EXPECT_THAT(late.actions, ElementsAre("Wire the member's calls edge(s) into auth, load if the rule stands",
                                        "Amend the step order on the declaring page if the decision behind it "
                                        "changed"));
  EXPECT_THAT(out[1].description, ::testing::HasSubstr("into save, step 3 of the declared order"));
  EXPECT_THAT(out[1].actions[0], "Wire the member's calls edge(s) into load if the rule stands");

  const Insight& skip = out[2];
  // The skip is an advisory and carries a much lower confidence than the violations above, so the
  // two can be told apart by number as well as by title.
  EXPECT_EQ(skip.confidence, 0.4);
  EXPECT_EQ(skip.description,
            "The rule binds members of flows to the declared step order auth -> load -> save -> commit over calls "
            "edges, but the snapshot measures no calls edges from any fact of the skipped members' file kinds, so a "
            "member referencing no step cannot be told apart from a step-skipping caller whose extractor does not "
            "measure the references. The skipped member(s), in name order: Legacy. No verdict was reached for them "
            "— skipped, never silently compliant, never falsely violated — and this advisory exists so that the skip "
            "cannot be read as compliance. Because: sessions open first");
  // The rule's own item comes first and has no file or symbol; the skipped member follows with
  // both.
  facts::Evidence rule_item;
  rule_item.fact = "rule: ordered";
  rule_item.detail = "declared in tarvo-intent.yaml";
  facts::Evidence legacy_item;
  legacy_item.file = "src/flows/legacy.py";
  legacy_item.symbol = "Legacy";
  legacy_item.detail = "calls edge visibility unmeasured";
  EXPECT_THAT(*skip.evidence, ElementsAre(rule_item, legacy_item));
  EXPECT_THAT(skip.actions,
              ElementsAre("Regenerate with an extractor that measures calls edges for these file kinds if the rule "
                          "should verdict here",
                          "Narrow the protocol component's selectors on the declaring page to the measurable members"));
}

TEST(Protocol, ModeSetsTheViolationConfidenceButNeverTheSkips) {
  struct Case {
    std::string mode;
    std::string title;
    double confidence;
  };
  // Only advisory lowers the confidence, to 0.9. Strict changes the title's opening but keeps 1.0,
  // and ratchet reads here just like a rule with no mode.
  const std::vector<Case> cases = {
      {"", "Constraint ordered violated: SkipsLoad calls save without load", 1.0},
      {"strict", "Strict constraint ordered violated: SkipsLoad calls save without load", 1.0},
      {"ratchet", "Constraint ordered violated: SkipsLoad calls save without load", 1.0},
      {"advisory", "Advisory constraint ordered violated: SkipsLoad calls save without load", 0.9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Quiet is there to force a skip beside the violation. No .md fact sources any edge, so its
    // class has no census entry, and the protocol form still skips it. This differs from
    // blindSourceClasses, which never reports a class without an entry.
    const auto out = ProtoVerdicts(ProtoRepo({ProtoMember("SkipsLoad", "src/flows/s.ts", {"Auth.check", "Save.put"}),
                                              CodeFact("symbol", "Quiet", "src/flows/q.md"),
                                              ComponentFact("flows", {{"match", Text("src/flows/**")}})},
                                             c.mode));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].title, c.title);
    EXPECT_EQ(out[0].confidence, c.confidence);
    EXPECT_EQ(out[1].confidence, 0.4);
  }
}

// A class member of flows whose method, outside the component, makes the
// calls: the member owns it, so the call is the member's.
TEST(Protocol, OwnedMethodCallsCountForTheMemberAndAnUnmeasuredClassIsSkipped) {
  struct Case {
    std::string label;
    bool rb_calls_measured;
    std::vector<std::string> want;
  };
  // The two cases differ only in whether some .rb fact sources calls. Wizard's own file kind
  // decides, not that of its method: finish is a .ts fact that does source calls, yet without the
  // helper Wizard is still skipped.
  const std::vector<Case> cases = {
      {"measured", true, {"Constraint ordered violated: Wizard calls save without load"}},
      {"unmeasured", false, {"protocol rule ordered skipped: calls edge visibility unmeasured for 1 member(s)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    facts::Fact wizard = CodeFact("symbol", "Wizard", "src/flows/wizard.rb");
    wizard.SetProp("symbol_kind", Text("class"));
    wizard.AddRelation("has_method", "Wizard#finish");
    facts::Fact finish = CodeFact("symbol", "Wizard#finish", "src/gen/wizard_finish.ts");
    finish.SetProp("symbol_kind", Text("method"));
    // The later step is called first on purpose of the data: the rule looks at which steps are
    // reached, not at the order of the edges, so auth counts as met and only load is missing.
    finish.AddRelation("calls", "Save.put");
    finish.AddRelation("calls", "Auth.check");
    std::vector<facts::Fact> extra = {wizard, finish,
                                      ComponentFact("flows", {{"match", Text("src/flows/**")}, {"owns", Text("methods")}})};
    // Helper lies outside flows and its target names no fact, but one calls edge from a .rb file
    // is enough to make the whole class measured.
    if (c.rb_calls_measured) extra.push_back(ProtoMember("Helper", "src/other/helper.rb", {"Anything"}));
    const auto out = ProtoVerdicts(ProtoRepo(extra));
    ASSERT_EQ(linktest::Titles(out), c.want);
    if (c.rb_calls_measured) {
      EXPECT_THAT(out[0].description,
                  ::testing::HasSubstr("The rule is declared, the source is a method of a member, which the "
                                       "declaration says is the member's and the target membership is exact, and"));
    }
  }
}

// A module of flows whose file carries an import of a step's file: the
// carried edge reaches that step on the grounded path.
TEST(Protocol, DependencyCarriedAtTheMemberFileReachesSteps) {
  // The module src/flows/a has no relations of its own; the import sits on a dependency fact at
  // the same file. Its target, src/save/util, is not the name of any fact, since the symbol there
  // is called Util, so it can reach save only through the file src/save/util.ts.
  facts::Fact dep = CodeFact("dependency", "src/flows/a -> src/save/util", "src/flows/a.ts");
  dep.AddRelation("imports", "src/save/util");
  const auto out = ProtoVerdicts({
      CodeFact("module", "src/auth/index", "src/auth/index.ts"),
      CodeFact("module", "src/save/index", "src/save/index.ts"),
      CodeFact("symbol", "Util", "src/save/util.ts"),
      CodeFact("module", "src/flows/a", "src/flows/a.ts"),
      dep,
      ComponentFact("auth", {{"match", Text("src/auth/**")}}),
      ComponentFact("save", {{"match", Text("src/save/**")}}),
      ComponentFact("flows", {{"match", Text("src/flows/**")}}),
      RuleFact("imports-order", {{"protocol", Text("flows")}, {"steps", Text("auth save")}, {"via", Text("imports")}}),
  }, "imports-order");
  // There is one verdict, for the module. The dependency fact lies at a file in flows as well, but
  // it only carries the edge and is not reported as a member.
  ASSERT_THAT(linktest::Titles(out), ElementsAre("Constraint imports-order violated: src/flows/a imports save without auth"));
  EXPECT_THAT(out[0].description,
              ::testing::AllOf(::testing::HasSubstr("step 2 of the declared order auth -> save — so it must also make "
                                                    "imports edges into every earlier step, and the graph measures "
                                                    "none into auth."),
                               ::testing::HasSubstr("The rule is declared, the source membership is exact and the "
                                                    "target names no measured fact and grounds on the measured file "
                                                    "it names, and")));
}

TEST(Protocol, EmptyComponentGivesNothing) {
  facts::Store store;
  const factIndex idx(store);
  methodIndex methods(idx);
  const grounding ground;
  const ByComponent<component> comps = {{"flows", component{}}};
  const ByComponent<NameSet> names = {{"flows", {}}};
  const ByComponent<FactRefs> none = {{"flows", {}}};
  resolver res(comps, names, none, none, ground, methods);
  rule r;
  r.id = "ordered";
  r.protocol = "flows";
  // Neither step is a component in the maps above, so the form must also cope with steps it cannot
  // look up.
  r.steps = {"auth", "save"};
  r.via = "calls";
  // Here flows is a known key with no members: no violation, and no skip advisory either.
  EXPECT_TRUE(verdictProtocol(r, none, none, names, {}, res).empty());
  // Here the maps passed to the form lack flows entirely, so a look-up that assumed the key exists
  // would fail in this call though it passes the one before.
  EXPECT_TRUE(verdictProtocol(r, {}, {}, {}, {}, res).empty());
}

}  // namespace
}  // namespace tarvo::explainers::constraints
