/*
 * Checks the edge rule forms end to end: a test builds a small set of facts with components and
 * rules, passes it to ExplainBothWays and examines the insights. EdgeRuleTitles narrows them to
 * one rule, and FindTitle picks the one whose description, evidence or actions are then compared.
 * matchesAnyBoundedName is the exception and is called directly. Several descriptions are compared
 * in full, so a change of wording in the verdict functions has to be made here as well.
 */
#include "internal/explainers/constraints/edgeforms.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/explainers/constraints/testutil.h"
#include "internal/intent/constraints.h"

namespace tarvo::explainers::constraints {
namespace {

using ::testing::ElementsAre;
using testing::CodeFact;
using testing::ComponentFact;
using testing::ExplainBothWays;
using testing::FindTitle;
using testing::RuleFact;
using testing::Text;

// The first action expected of forbid, protect and private verdicts where these tests compare it.
// The allow form proposes no cut, so its test does not use this text.
constexpr std::string_view kEdgeNoCut =
    "No cut the graph can see: the far part declares no public surface and the offender's other edges name no "
    "part to move it to";

// The titles of the verdicts and advisories of one rule, in output order.
std::vector<std::string> EdgeRuleTitles(const std::vector<facts::Insight>& insights, std::string_view id) {
  std::vector<std::string> out;
  for (const auto& in : insights) {
    // A title is added at most once, because no title can begin with two of these prefixes.
    for (std::string_view prefix : {"Constraint ", "Advisory constraint ", "Strict constraint "}) {
      // The space after the id keeps a rule from picking up the titles of another whose id merely
      // starts the same way, as web-no-db would with web-no-db-calls.
      const std::string head = std::string(prefix) + std::string(id) + " ";
      if (in.title.starts_with(head)) out.push_back(in.title);
    }
  }
  return out;
}

// symbol is the name of the fact carrying the edge and fact is the far end, matching how
// edgeSourceEvidence fills them. A line of 0 is expected where the test set no line on the source
// fact.
facts::Evidence EdgeEv(std::string file, std::string symbol, std::string fact, std::string detail, int32_t line) {
  facts::Evidence e;
  e.file = file;
  e.symbol = symbol;
  e.fact = fact;
  e.detail = detail;
  e.line = line;
  return e;
}

TEST(MatchesAnyBoundedName, PatternsWithoutQualifierAlsoMatchTheShortTarget) {
  struct Case {
    std::string_view target;
    std::vector<std::string> patterns;
    bool want;
  };
  // Wildcards are expected to work at either end of a pattern: exec* takes execFile and *Sync
  // takes spawnSync. The star inside os.*x is not expected to match os.exec, and as that pattern
  // has a dot, the short part exec is not tried against it. Without a star the name must match in
  // full, so exec refuses executor, and an empty pattern list accepts nothing.
  const std::vector<Case> cases = {
      {"exec", {"exec"}, true},
      {"os.exec", {"exec"}, true},
      {"Runner#exec", {"exec"}, true},
      {"exec", {"os.exec"}, false},
      {"os.exec", {"os.exec"}, true},
      {"sys.exec", {"os.exec"}, false},
      {"os.execFile", {"exec*"}, true},
      {"child.spawnSync", {"*Sync"}, true},
      {"os.exec", {"spawn", "ex*"}, true},
      {"os.exec", {"spawn", "os.*x"}, false},
      {"executor", {"exec"}, false},
      {"os.exec", {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matchesAnyBoundedName(c.target, c.patterns), c.want) << c.target;
  }
}

// The domain/infra repository of a layering rule: a dependency fact of a
// domain file imports an infra file and an unmeasured package.
std::vector<facts::Fact> LayeredRepo(std::vector<facts::Fact> rules) {
  // One fact carries both imports, so a single source yields a breach and an unjudged target under
  // the same rule. src/infra/db is the path of a file without its extension and the name of no
  // fact, which makes the target ground on src/infra/db.ts.
  facts::Fact dep = CodeFact("dependency", "src/domain -> src/infra/db", "src/domain/order.ts");
  dep.line = 3;
  dep.AddRelation("imports", "src/infra/db");
  dep.AddRelation("imports", "lodash");
  std::vector<facts::Fact> out = {CodeFact("symbol", "Order", "src/domain/order.ts"),
                                  CodeFact("symbol", "Db.query", "src/infra/db.ts"), dep,
                                  ComponentFact("domain", {{"match", Text("src/domain/**")}}),
                                  ComponentFact("infra", {{"match", Text("src/infra/**")}})};
  for (auto& r : rules) out.push_back(std::move(r));
  return out;
}

TEST(Forbid, ImportOfAGroundedFileIsADecidedBreachOnTheImportLine) {
  const auto insights = ExplainBothWays(LayeredRepo({RuleFact(
      "domain-no-infra", {{"forbid", Text("domain")}, {"to", Text("infra")}, {"via", Text("imports")},
                          {"because", Text("domain stays pure")}})}));
  // edgeFormFinish appends the advisory last, yet it is expected first here, so this order comes
  // from a later step. The dependency fact's name already ends in the infra target, and the title
  // shows that target once, not twice.
  ASSERT_THAT(EdgeRuleTitles(insights, "domain-no-infra"),
              ElementsAre("Constraint domain-no-infra reached no verdict on 1 imports target(s) naming nothing measured",
                          "Constraint domain-no-infra violated: src/domain -> src/infra/db via imports"));
  const facts::Insight* v =
      FindTitle(insights, "Constraint domain-no-infra violated: src/domain -> src/infra/db via imports");
  ASSERT_NE(v, nullptr);
  // The text after "The rule is declared," is built by edgeBasis from both ends: the source counts
  // through the file pattern of a dependency fact, the target through the file it grounds on.
  EXPECT_EQ(v->description,
            "domain must not reach infra via imports, and the graph measures exactly this edge. The rule is declared, "
            "the source names no member and rides a dependency fact of a file the component's patterns name and the "
            "target names no measured fact and grounds on the measured file it names, so this is a decided-rule "
            "breach, not a heuristic. Because: domain stays pure");
  // A rule without a mode is expected at full confidence; the advisory mode tested further down
  // gives 0.9.
  EXPECT_EQ(v->confidence, 1.0);
  ASSERT_TRUE(v->evidence);
  EXPECT_THAT(*v->evidence, ElementsAre(EdgeEv("src/domain/order.ts", "src/domain -> src/infra/db", "src/infra/db",
                                               "forbidden imports edge", 3)));
  EXPECT_THAT(v->actions, ElementsAre(kEdgeNoCut, "Remove or reroute the edge if the rule stands",
                                      "Amend the rule on its declaring page if the decision behind it changed"));

  const facts::Insight* skip =
      FindTitle(insights, "Constraint domain-no-infra reached no verdict on 1 imports target(s) naming nothing measured");
  ASSERT_NE(skip, nullptr);
  // The advisory says only that something could not be judged, and its confidence sits well below
  // the 1.0 of the breach it accompanies.
  EXPECT_EQ(skip->confidence, 0.4);
  EXPECT_THAT(skip->description, ::testing::HasSubstr("Sample: lodash. Because: "));
}

// A Java or Kotlin import of a class names its package directory (or, for
// Kotlin, the class's path), never its file; a rule about the files of a
// component still judges it, and only the import of a class outside the
// repository goes unjudged.
TEST(Forbid, JvmImportOfANamedClassLandsOnTheFileDeclaringIt) {
  struct Case {
    std::string name;
    std::string language;
    std::string import_prop;  // the Java import's class, "" for Kotlin
    std::string target;       // what the import relation names
    std::string file;         // the file declaring the class
  };
  // The three targets are a package directory, a dotted class name and a path without its
  // extension. None of them is the path of the declaring file, which is what the repositories
  // component matches.
  const std::vector<Case> cases = {
      {"java import grounded on its package", "java", "io.app.core.UserRepository", "src/main/java/io/app/core",
       "src/main/java/io/app/core/UserRepository.java"},
      {"java import left as the class's name", "java", "io.app.core.UserRepository", "io.app.core.UserRepository",
       "src/main/java/io/app/core/UserRepository.java"},
      {"kotlin import of the class's path", "kotlin", "", "src/main/kotlin/io/app/core/UserRepository",
       "src/main/kotlin/io/app/core/UserRepository.kt"},
  };
  for (const Case& c : cases) {
    const std::string ext = c.language == "java" ? ".java" : ".kt";
    // Cuts the file path before /io/ to keep the source root of the language:
    // src/main/java/io/app/core/UserRepository.java gives src/main/java, so web becomes
    // src/main/java/io/app/web. core is the same path up to its last slash,
    // src/main/java/io/app/core.
    const std::string web = c.file.substr(0, c.file.find("/io/")) + "/io/app/web";
    const std::string core = c.file.substr(0, c.file.rfind('/'));
    facts::Fact repo_class = CodeFact("symbol", core + ".UserRepository", c.file);
    repo_class.SetProp("language", c.language);
    // In the Java rows the class's fqn and the dependency's import property carry the same text,
    // which gives the import something to find the class by. The Kotlin row sets neither, and its
    // target already names the file except for .kt.
    if (!c.import_prop.empty()) repo_class.SetProp("fqn", c.import_prop);
    // target is what the relation names and imported is the class text kept beside it; an empty
    // imported leaves the property unset.
    auto import = [&](std::string target, std::string imported, int32_t line) {
      facts::Fact dep = CodeFact("dependency", web + " -> " + target, web + "/UserController" + ext);
      dep.line = line;
      dep.SetProp("language", c.language);
      if (!imported.empty()) dep.SetProp("import", imported);
      dep.AddRelation("imports", target);
      return dep;
    };
    const std::vector<facts::Fact> facts = {
        CodeFact("module", web, web), CodeFact("module", core, core),
        CodeFact("symbol", web + ".UserController", web + "/UserController" + ext), repo_class,
        import(c.target, c.import_prop, 3), import("java.util.List", c.language == "java" ? "java.util.List" : "", 4),
        ComponentFact("web", {{"match", Text(web + "/**")}}),
        ComponentFact("repositories", {{"match", Text("**/*Repository" + ext)}}),
        RuleFact("web-no-repositories", {{"forbid", Text("web")}, {"to", Text("repositories")},
                                         {"via", Text("imports")}, {"because", Text("web goes through services")}})};
    const auto titles = EdgeRuleTitles(ExplainBothWays(facts), "web-no-repositories");
    // The breach names the relation's target and not the file it landed on, so the expected title
    // changes from row to row with c.target.
    EXPECT_THAT(titles, ElementsAre("Constraint web-no-repositories reached no verdict on 1 imports target(s) naming "
                                    "nothing measured",
                                    "Constraint web-no-repositories violated: " + web + " -> " + c.target +
                                        " via imports"))
        << c.name;
  }
}

// A file's top-level code calls through the file's reference fact; a call
// a member of the file also makes is the member's, and a module edge rolled
// up from calls is no import of its own.
TEST(Forbid, FileReferenceCallsAreJudgedOnceAndRollupsNever) {
  // Web.render and the file's reference fact both call Db.query, and only the file calls
  // Db.connect. The shared call must be reported under Web.render alone, while no member claims
  // Db.connect, so it stays with the file.
  facts::Fact render = CodeFact("symbol", "Web.render", "src/web/page.ts");
  render.AddRelation("calls", "Db.query");
  facts::Fact file = CodeFact("file_ref", "src/web/page.ts", "src/web/page.ts");
  file.AddRelation("calls", "Db.query");
  file.AddRelation("calls", "Db.connect");
  facts::Fact rollup = CodeFact("dependency", "module-edge: src/web -> src/db", "src/web");
  // This property is the sign that the module edge was rolled up from symbol calls. The imports
  // rule must then stay silent on it, although src/db is a measured module.
  rollup.SetProp("coupling_kind", "symbol-rollup");
  rollup.AddRelation("imports", "src/db");
  std::vector<facts::Fact> facts = {
      CodeFact("module", "src/web", "src/web"), CodeFact("module", "src/db", "src/db"), render, file, rollup,
      CodeFact("symbol", "Db.query", "src/db/q.ts"), CodeFact("symbol", "Db.connect", "src/db/q.ts"),
      ComponentFact("web", {{"match", Text("src/web/**")}}), ComponentFact("db", {{"match", Text("src/db/**")}})};
  // Both rules run over the same facts and differ only in id and via, so each has to pick out its
  // own kind of relation.
  for (const char* via : {"calls", "imports"}) {
    facts.push_back(RuleFact(std::string("web-no-db-") + via, {{"forbid", Text("web")}, {"to", Text("db")},
                                                                {"via", Text(via)}, {"because", Text("layers")}}));
  }
  const auto insights = ExplainBothWays(facts);
  EXPECT_THAT(EdgeRuleTitles(insights, "web-no-db-calls"),
              ElementsAre("Constraint web-no-db-calls violated: Web.render -> Db.query via calls",
                          "Constraint web-no-db-calls violated: src/web/page.ts -> Db.connect via calls"));
  // An empty list rules out an advisory as well as a breach, since EdgeRuleTitles returns both.
  EXPECT_THAT(EdgeRuleTitles(insights, "web-no-db-imports"), ::testing::IsEmpty());
  const facts::Insight* top =
      FindTitle(insights, "Constraint web-no-db-calls violated: src/web/page.ts -> Db.connect via calls");
  ASSERT_NE(top, nullptr);
  EXPECT_THAT(top->description,
              ::testing::HasSubstr("the source is the reference fact of a file the component's patterns name"));
}

TEST(Forbid, SkippedSourceKeepsItsExemptionAlive) {
  // The exemption names an edge of the source whose lodash import was
  // passed over: it is not reported as matching nothing.
  const std::string exempt = intent::EncodeExemptions(
      {{"src/domain -> src/infra/db -> lodash via imports", "team", "vendored", "2026-01-01"}});
  const auto insights = ExplainBothWays(LayeredRepo({RuleFact(
      "domain-no-infra", {{"forbid", Text("domain")}, {"to", Text("infra")}, {"via", Text("imports")},
                          {"because", Text("pure")}, {"exempt", Text(exempt)}})}));
  // Looks at all insights and not just those of the rule, so the complaint would be caught under
  // any title prefix.
  for (const auto& in : insights) EXPECT_THAT(in.title, ::testing::Not(::testing::HasSubstr("matches nothing")));
}

// Symbols of a shell component calling exec and os.exec.
std::vector<facts::Fact> ShellRepo(std::vector<facts::Fact> rules) {
  // No fact declares exec or os.exec, so a rule on this fixture has only the target text recorded
  // by the caller to work on.
  facts::Fact run = CodeFact("symbol", "Shell.run", "src/shell/run.ts");
  run.AddRelation("calls", "exec");
  run.AddRelation("calls", "os.exec");
  std::vector<facts::Fact> out = {run, ComponentFact("shell", {{"match", Text("src/shell/**")}})};
  for (auto& r : rules) out.push_back(std::move(r));
  return out;
}

TEST(Forbid, ToNameWithReceiverNoneSparesCallsOnAReceiver) {
  struct Case {
    std::string receiver;
    std::vector<std::string> want;
  };
  // Under none the qualified os.exec is spared. An empty receiver means that the property is left
  // out of the rule, which must behave like any.
  const std::vector<Case> cases = {
      {"none", {"Constraint no-exec violated: Shell.run -> exec via calls"}},
      {"any",
       {"Constraint no-exec violated: Shell.run -> exec via calls",
        "Constraint no-exec violated: Shell.run -> os.exec via calls"}},
      {"",
       {"Constraint no-exec violated: Shell.run -> exec via calls",
        "Constraint no-exec violated: Shell.run -> os.exec via calls"}},
  };
  for (const auto& c : cases) {
    // to_name holds two patterns separated by a space. The description joins them as "exec or
    // spawn", although nothing in the fixture calls spawn.
    testing::TestProps props = {{"forbid", Text("shell")}, {"to_name", Text("exec spawn")},
                                {"via", Text("calls")},    {"because", Text("no shelling out")}};
    if (!c.receiver.empty()) props.push_back({"receiver", Text(c.receiver)});
    const auto insights = ExplainBothWays(ShellRepo({RuleFact("no-exec", props)}));
    EXPECT_EQ(EdgeRuleTitles(insights, "no-exec"), c.want) << c.receiver;
    const facts::Insight* v = FindTitle(insights, "Constraint no-exec violated: Shell.run -> exec via calls");
    ASSERT_NE(v, nullptr);
    // A rule by name has no memberships to quote, so the sentence speaks of the recorded target
    // and the named literal where a component rule would give the basis of both ends.
    EXPECT_EQ(v->description,
              "shell must not reach exec or spawn via calls, and the graph measures exactly this edge. The rule is "
              "declared, the edge target the near end recorded matches the named literal, so this is a decided-rule "
              "breach, not a heuristic. Because: no shelling out");
    EXPECT_EQ(v->actions.at(0), kEdgeNoCut);
  }
}

TEST(Forbid, SameNamedSourcesMergeIntoOneVerdictAndAdvisoryLowersConfidence) {
  facts::Fact a = CodeFact("symbol", "Handler", "src/api/b.ts");
  a.line = 9;
  a.AddRelation("calls", "Db.query");
  facts::Fact b = CodeFact("symbol", "Handler", "src/api/a.ts");
  b.line = 4;
  b.AddRelation("calls", "Db.query");
  const auto insights = ExplainBothWays(
      {a, b, CodeFact("symbol", "Db.query", "src/db/q.ts"), ComponentFact("api", {{"match", Text("src/api/**")}}),
       ComponentFact("db", {{"match", Text("src/db/**")}}),
       RuleFact("api-no-db", {{"forbid", Text("api")}, {"to", Text("db")}, {"via", Text("calls")},
                              {"mode", Text("advisory")}, {"because", Text("use services")}})});
  ASSERT_THAT(EdgeRuleTitles(insights, "api-no-db"),
              ElementsAre("Advisory constraint api-no-db violated: Handler -> Db.query via calls"));
  const facts::Insight* v = FindTitle(insights, "Advisory constraint api-no-db violated: Handler -> Db.query via calls");
  ASSERT_NE(v, nullptr);
  // Advisory mode lowers the confidence from 1.0 to 0.9 and changes the start of the title, but
  // the breach is still reported.
  EXPECT_EQ(v->confidence, 0.9);
  EXPECT_THAT(v->description, ::testing::HasSubstr("The rule is declared, both memberships are exact, so"));
  EXPECT_THAT(*v->evidence,
              ElementsAre(EdgeEv("src/api/a.ts", "Handler", "Db.query", "forbidden calls edge", 4),
                          EdgeEv("src/api/b.ts", "Handler", "Db.query", "forbidden calls edge", 9)));
}

// An app component whose Checkout imports its own helper, a core file,
// an ui file and an unmeasured package, and calls an unmeasured function.
std::vector<facts::Fact> AllowRepo() {
  // One source has an edge for each outcome: helper lies in app itself, money in core and button
  // in ui, while left-pad and leftPad are unmeasured. helper and money are names of module facts,
  // whereas src/ui/button is only the path of a file holding the symbol Button. This difference
  // selects the wording of the target's basis.
  facts::Fact checkout = CodeFact("module", "src/app/checkout", "src/app/checkout.ts");
  checkout.line = 1;
  for (std::string_view t : {"src/app/helper", "src/core/money", "src/ui/button", "left-pad"}) {
    checkout.AddRelation("imports", t);
  }
  checkout.AddRelation("calls", "leftPad");
  return {checkout,
          CodeFact("module", "src/app/helper", "src/app/helper.ts"),
          CodeFact("module", "src/core/money", "src/core/money.ts"),
          CodeFact("symbol", "Button", "src/ui/button.ts"),
          ComponentFact("app", {{"match", Text("src/app/**")}}),
          ComponentFact("core", {{"match", Text("src/core/**")}}),
          ComponentFact("ui", {{"match", Text("src/ui/**")}})};
}

TEST(AllowOnly, EdgesOutsideItselfAndOnlyAreBreachesAndUngroundedImportsAreCounted) {
  auto facts = AllowRepo();
  facts.push_back(RuleFact("app-deps", {{"allow", Text("app")}, {"only", Text("core")}, {"via", Text("imports")},
                                        {"because", Text("app sits on core")}}));
  const auto insights = ExplainBothWays(facts);
  // Of the four imports, helper is permitted as the app's own and money through only:. That leaves
  // button as the breach and left-pad as the single unjudged target.
  ASSERT_THAT(EdgeRuleTitles(insights, "app-deps"),
              ElementsAre("Constraint app-deps reached no verdict on 1 imports target(s) naming nothing measured",
                          "Constraint app-deps violated: src/app/checkout -> src/ui/button via imports"));
  const facts::Insight* v = FindTitle(insights, "Constraint app-deps violated: src/app/checkout -> src/ui/button via imports");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->description,
            "app may reach only core via imports, and the graph measures this edge landing in none of them. The rule "
            "is declared, the source membership is exact, and the target names no measured fact and grounds on the "
            "measured file it names, so this is a decided-rule breach, not a heuristic. Because: app sits on core");
  EXPECT_THAT(*v->evidence, ElementsAre(EdgeEv("src/app/checkout.ts", "src/app/checkout", "src/ui/button",
                                               "disallowed imports edge", 1)));
  EXPECT_THAT(v->actions, ElementsAre("Reroute the edge into an allowed component if the rule stands",
                                      "Widen only: on the declaring page if the decision behind it changed"));
}

TEST(AllowOnly, UnmeasuredCallTargetsGiveNeitherVerdictNorAdvisory) {
  auto facts = AllowRepo();
  facts.push_back(RuleFact("app-calls", {{"allow", Text("app")}, {"only", Text("core")}, {"via", Text("calls")},
                                         {"because", Text("b")}}));
  // The leftPad call is neither measured nor counted as ungroundable, so it leaves no trace,
  // unlike the left-pad import under an imports rule.
  EXPECT_TRUE(EdgeRuleTitles(ExplainBothWays(facts), "app-calls").empty());
}

TEST(AllowOnly, MeasuredTargetNamesItselfInTheBasisSentence) {
  auto facts = AllowRepo();
  // With ui as the only permitted component, the import of src/core/money becomes the breach. Its
  // target is the name of a module fact, so the basis speaks of a measured fact and not of a
  // grounded file.
  facts.push_back(RuleFact("app-ui", {{"allow", Text("app")}, {"only", Text("ui")}, {"via", Text("imports")},
                                      {"because", Text("b")}}));
  const auto insights = ExplainBothWays(facts);
  const facts::Insight* v =
      FindTitle(insights, "Constraint app-ui violated: src/app/checkout -> src/core/money via imports");
  ASSERT_NE(v, nullptr);
  EXPECT_THAT(v->description, ::testing::HasSubstr(
                                  "The rule is declared, the source membership is exact, and the target names a "
                                  "measured fact, so"));
  // The app's own helper stays permitted even though only: does not list app.
  EXPECT_EQ(FindTitle(insights, "Constraint app-ui violated: src/app/checkout -> src/app/helper via imports"), nullptr);
}

TEST(Protect, OnlyEdgesFromOutsideEveryOwnerAreBreaches) {
  // Builds a caller of the protected Ledger.post. The callers differ in name and file, and the
  // file decides which component each belongs to.
  auto from = [](std::string name, std::string file) {
    facts::Fact f = CodeFact("symbol", name, file);
    f.AddRelation("calls", "Ledger.post");
    return f;
  };
  const auto insights = ExplainBothWays(
      {CodeFact("symbol", "Ledger.post", "src/ledger/post.ts"), from("Ledger.audit", "src/ledger/audit.ts"),
       from("Billing.charge", "src/billing/charge.ts"), from("Script.fix", "scripts/fix.ts"),
       from("Web.pay", "src/web/pay.ts"), ComponentFact("ledger", {{"match", Text("src/ledger/**")}}),
       ComponentFact("billing", {{"match", Text("src/billing/**")}}),
       ComponentFact("web", {{"match", Text("src/web/**")}}),
       RuleFact("ledger-owned", {{"protect", Text("ledger")}, {"owners", Text("billing")}, {"via", Text("calls")},
                                 {"because", Text("money moves once")}})});
  // Ledger.audit passes as part of the protected component and Billing.charge as part of an owner.
  // Script.fix belongs to no component and Web.pay to one that is not an owner; both count as
  // outside.
  ASSERT_THAT(EdgeRuleTitles(insights, "ledger-owned"),
              ElementsAre("Constraint ledger-owned violated: Script.fix -> Ledger.post via calls",
                          "Constraint ledger-owned violated: Web.pay -> Ledger.post via calls"));
  const facts::Insight* v = FindTitle(insights, "Constraint ledger-owned violated: Web.pay -> Ledger.post via calls");
  ASSERT_NE(v, nullptr);
  // The target's basis comes first and the owners: clause after it, both from reverseBasis,
  // because this form judges an edge from its far end.
  EXPECT_EQ(v->description,
            "Only billing may reach members of ledger via calls, and the graph measures this edge arriving from "
            "outside every owner. The rule is declared, the target membership is exact and the source resolves onto "
            "no owners: component, so this is a decided-rule breach, not a heuristic. Because: money moves once");
  EXPECT_THAT(*v->evidence,
              ElementsAre(EdgeEv("src/web/pay.ts", "Web.pay", "Ledger.post", "unowned calls edge", 0)));
  EXPECT_THAT(v->actions, ElementsAre(kEdgeNoCut, "Route the access through an owning component if the rule stands",
                                      "Add the source's component to owners: on the declaring page if the decision "
                                      "behind it changed"));
}

// Without a value the property is left unset, which is not the same as false: with no public
// patterns declared, an unset member is visible and one set to false is hidden.
facts::Fact CoreMember(std::string name, std::string file, std::optional<bool> exported) {
  facts::Fact f = CodeFact("symbol", name, file);
  if (exported) f.SetProp("exported", *exported);
  return f;
}

// A web caller reaching every target into the core component, under a
// private rule whose via says calls.
std::vector<facts::Fact> PrivateRepo(std::vector<std::string> public_patterns, std::vector<facts::Fact> members,
                                     std::vector<std::pair<std::string, std::string>> edges,
                                     testing::TestProps extra = {}) {
  // No component of this fixture covers src/web, so the caller is outside core by belonging
  // nowhere.
  facts::Fact caller = CodeFact("symbol", "Web.page", "src/web/page.ts");
  for (const auto& [kind, target] : edges) caller.AddRelation(kind, target);
  testing::TestProps core = {{"match", Text("src/core/**")}};
  std::string patterns;
  // Joins the patterns with single spaces, so two patterns a and b become "a b". With none, the
  // public property is omitted and visibility rests on the exported property alone.
  for (const auto& p : public_patterns) patterns += (patterns.empty() ? "" : " ") + p;
  if (!patterns.empty()) core.push_back({"public", Text(patterns)});
  // These extra properties go to the core component and not to the rule, which is how a test turns
  // on owns: methods.
  for (const auto& e : extra) core.push_back(e);
  testing::TestProps rule = {{"private", Text("core")}, {"via", Text("calls")}, {"because", Text("hide it")}};
  std::vector<facts::Fact> out = {caller, ComponentFact("core", core), RuleFact("core-private", rule)};
  for (auto& m : members) out.push_back(std::move(m));
  return out;
}

TEST(Private, VisibilityDecidesWhichReachesAreBreaches) {
  struct Case {
    std::string name;
    std::vector<std::string> public_patterns;
    std::vector<facts::Fact> members;
    std::vector<std::pair<std::string, std::string>> edges;
    std::vector<std::string> want;
  };
  // The first row also shows that reads is not an examined kind. In the second the path decides
  // against both measured values: api/a.ts is visible though marked false, and i.ts is hidden
  // though marked true. In the last, the exported fact in b.ts overrides the hidden one in a.ts
  // for the name they share, so the call is no breach.
  const std::vector<Case> cases = {
      {"non-exported member, depends_on judged whatever via says",
       {},
       {CoreMember("Core.secret", "src/core/s.ts", false)},
       {{"depends_on", "Core.secret"}, {"reads", "Core.secret"}},
       {"Constraint core-private violated: Web.page -> Core.secret via depends_on"}},
      {"public pattern beats exported false",
       {"src/core/api/**"},
       {CoreMember("Core.api", "src/core/api/a.ts", false), CoreMember("Core.inner", "src/core/i.ts", true)},
       {{"calls", "Core.api"}, {"calls", "Core.inner"}},
       {"Constraint core-private violated: Web.page -> Core.inner via calls"}},
      {"no exported property and no public patterns is visible",
       {},
       {CoreMember("Core.plain", "src/core/p.ts", std::nullopt)},
       {{"calls", "Core.plain"}},
       {}},
      {"one exported fact of a name unhides it",
       {},
       {CoreMember("Core.twice", "src/core/a.ts", false), CoreMember("Core.twice", "src/core/b.ts", true)},
       {{"calls", "Core.twice"}},
       {}},
  };
  for (const auto& c : cases) {
    const auto insights = ExplainBothWays(PrivateRepo(c.public_patterns, c.members, c.edges));
    EXPECT_EQ(EdgeRuleTitles(insights, "core-private"), c.want) << c.name;
  }
}

TEST(Private, ExactAndFileReachesAreWordedByCase) {
  // src/core/h names no member, so it is tried as a path and grounds on src/core/h.ts, whose
  // single fact is hidden. Core.secret is matched by name and needs no path grounding.
  const auto insights = ExplainBothWays(PrivateRepo(
      {}, {CoreMember("Core.secret", "src/core/s.ts", false), CoreMember("Core.hidden", "src/core/h.ts", false)},
      {{"calls", "Core.secret"}, {"imports", "src/core/h"}}, {}));
  ASSERT_THAT(EdgeRuleTitles(insights, "core-private"),
              ElementsAre("Constraint core-private violated: Web.page -> Core.secret via calls",
                          "Constraint core-private violated: Web.page -> src/core/h via imports"));
  const facts::Insight* exact = FindTitle(insights, "Constraint core-private violated: Web.page -> Core.secret via calls");
  ASSERT_NE(exact, nullptr);
  EXPECT_EQ(exact->description,
            "Core.secret is a non-exported member of core, reachable only from inside the component, and the graph "
            "measures this calls edge arriving from outside. The rule is declared, the target membership is exact, "
            "and the visibility is the extractor's own measurement, so this is a decided-rule breach, not a "
            "heuristic. Because: hide it");
  // The detail speaks of a non-exported member and takes the edge's own kind; the line is 0
  // because the caller sets none.
  EXPECT_THAT(*exact->evidence, ElementsAre(EdgeEv("src/web/page.ts", "Web.page", "Core.secret",
                                                   "reach into a non-exported member via calls", 0)));
  EXPECT_THAT(exact->actions,
              ElementsAre(kEdgeNoCut, "Route the access through the component's exported surface if the rule stands",
                          "Add the source's component to except: on the declaring page if the decision behind it "
                          "changed"));
  const facts::Insight* file = FindTitle(insights, "Constraint core-private violated: Web.page -> src/core/h via imports");
  ASSERT_NE(file, nullptr);
  // Differs from the exact case in the phrase after the target and in the clause after "The rule
  // is declared,"; the remaining text comes from the same template.
  EXPECT_EQ(file->description,
            "src/core/h is a measured file of core, reachable only from inside the component, and the graph measures "
            "this imports edge arriving from outside. The rule is declared, the target names no member and grounds "
            "on that file, whose every measured fact is non-exported, and the visibility is the extractor's own "
            "measurement, so this is a decided-rule breach, not a heuristic. Because: hide it");
}

TEST(Private, MethodOfAHiddenMemberIsReachedThroughItsOwner) {
  facts::Fact repo = CoreMember("Repo", "src/core/repo.ts", false);
  repo.AddRelation("has_method", "Repo#save");
  auto facts = PrivateRepo({}, {repo, CodeFact("symbol", "Repo#save", "gen/repo_save.ts")}, {{"calls", "Repo#save"}},
                           {{"owns", Text("methods")}});
  const auto insights = ExplainBothWays(facts);
  ASSERT_THAT(EdgeRuleTitles(insights, "core-private"),
              ElementsAre("Constraint core-private violated: Web.page -> Repo#save via calls"));
  EXPECT_THAT(FindTitle(insights, "Constraint core-private violated: Web.page -> Repo#save via calls")->description,
              ::testing::StartsWith("Repo#save is a method of a non-exported member of core, reachable only from "
                                    "inside the component, and the graph measures this calls edge arriving from "
                                    "outside. The rule is declared, the target is a method of a member, which the "
                                    "declaration says is the member's, and the visibility"));
}

TEST(Private, ExceptedSourcesAreLegitimateAndNamedInTheClause) {
  auto facts = PrivateRepo({}, {CoreMember("Core.secret", "src/core/s.ts", false)}, {{"calls", "Core.secret"}});
  facts::Fact admin = CodeFact("symbol", "Admin.tool", "src/admin/tool.ts");
  admin.AddRelation("calls", "Core.secret");
  facts.push_back(admin);
  facts.push_back(ComponentFact("admin", {{"match", Text("src/admin/**")}}));
  // Giving the caller a component does not excuse it: only membership in core or in an excepted
  // component does.
  facts.push_back(ComponentFact("web", {{"match", Text("src/web/**")}}));
  // The rule fact is found by its rule property and changed in place, because the extra argument
  // of PrivateRepo reaches only the component.
  for (auto& f : facts) {
    if (f.PropString("rule") == "core-private") f.SetProp("except", "admin");
  }
  const auto insights = ExplainBothWays(facts);
  ASSERT_THAT(EdgeRuleTitles(insights, "core-private"),
              ElementsAre("Constraint core-private violated: Web.page -> Core.secret via calls"));
  const facts::Insight* v = FindTitle(insights, "Constraint core-private violated: Web.page -> Core.secret via calls");
  ASSERT_NE(v, nullptr);
  // Admin.tool is spared, and the clause naming admin appears in the verdict on the other caller,
  // telling its reader who else may reach the member.
  EXPECT_THAT(v->description,
              ::testing::HasSubstr("reachable only from inside the component (or except: admin), and the graph"));
}

// One import text grounds per importing repository: the same target from
// another repository, before and after in edge order, must not borrow the
// answer; likewise a protected file reached from a repository that lacks it.
TEST(Private, FileReachesGroundInTheImportersRepositoryOnly) {
  // The import text is the same for each importer, while only repository a holds src/core/h.ts.
  auto importer = [](std::string name, std::string file, std::string repo) {
    facts::Fact f = CodeFact("symbol", name, file, repo);
    f.AddRelation("imports", "src/core/h");
    return f;
  };
  // For importers taken in the order b, a, b, the slot for src/core/h answers no, is recomputed to
  // yes and then again to no. Kept by target alone, the first no would hide the breach of
  // Web.page.
  const auto insights = ExplainBothWays(
      {[] {
         // CoreMember takes no repository, so it is set on the finished fact.
         facts::Fact f = CoreMember("Core.hidden", "src/core/h.ts", false);
         f.repo = "a";
         return f;
       }(),
       importer("Other.page", "src/o.ts", "b"),
       importer("Web.page", "src/web/page.ts", "a"), importer("Zed.page", "src/z.ts", "b"),
       ComponentFact("core", {{"match", Text("src/core/**")}}, "a"),
       RuleFact("core-private", {{"private", Text("core")}, {"via", Text("imports")}, {"because", Text("hide it")}},
                "a"),
       RuleFact("core-owned", {{"protect", Text("core")}, {"owners", Text("core")}, {"via", Text("imports")},
                               {"because", Text("one door")}},
                "a")});
  EXPECT_THAT(EdgeRuleTitles(insights, "core-private"),
              ElementsAre("Constraint core-private violated: Web.page -> src/core/h via imports"));
  // The protect form grounds through inComponent where the private form uses resolvedPathIn, so
  // its reuse of answers is checked separately. owners: names core itself, so no other component
  // is let in.
  EXPECT_THAT(EdgeRuleTitles(insights, "core-owned"),
              ElementsAre("Constraint core-owned violated: Web.page -> src/core/h via imports"));
}

}  // namespace
}  // namespace tarvo::explainers::constraints
