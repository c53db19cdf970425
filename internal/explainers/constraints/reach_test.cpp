/*
 * Checks the forbid_reach rule in two ways. The ForbidReach tests build small lists of facts, run
 * a whole evaluation over them and compare the titles, paths, evidence and order of the verdicts.
 * The ReachSearch tests leave evaluation out: they build seeded random graphs and demand that the
 * indexed search returns the same paths as reachWitnesses. The helpers at the top turn edge
 * triples into facts and cut insights down to short strings. The direct tests keep a fixed order:
 * collect and sort the facts, flatten them, build the graph, forbid nodes, measure, and then ask
 * for witnesses.
 */
#include "internal/explainers/constraints/reach.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/explainers/constraints/evaluate.h"
#include "internal/explainers/constraints/members.h"
#include "internal/explainers/constraints/testutil.h"
#include "internal/facts/store.h"

namespace tarvo::explainers::constraints {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::CodeFact;
using testing::ComponentFact;
using testing::ExplainBothWays;
using testing::RuleFact;
using testing::Text;

// An edge of a fixture: source name, relation kind, target name.
using ReachEdge = std::tuple<std::string, std::string, std::string>;

// One symbol fact per source name (in first-appearance order) carrying its
// edges, then a bare symbol for every target and listed name without one.
std::vector<facts::Fact> ReachSymbols(const std::vector<ReachEdge>& edges, std::vector<std::string> bare = {}) {
  // The order of the result matters, because tests index into it. Edges uiA -> userRepo and uiB ->
  // orderRepo give uiA, uiB, userRepo, orderRepo, so facts[0] and facts[1] are the two sources.
  std::vector<facts::Fact> out;
  // Targets are appended behind the names the caller listed, so listed names without edges come
  // out before targets without edges.
  for (const auto& edge : edges) bare.push_back(std::get<2>(edge));
  for (const auto& [from, kind, to] : edges) {
    auto it = std::find_if(out.begin(), out.end(), [&](const facts::Fact& f) { return f.name == from; });
    if (it == out.end()) {
      out.push_back(CodeFact("symbol", from, "src/" + from + ".ts"));
      // The push_back invalidated the iterator that the search returned, so it is taken again from
      // the grown vector before the relation is added through it.
      it = out.end() - 1;
    }
    it->AddRelation(kind, to);
  }
  for (const std::string& name : bare) {
    // The search runs over the growing result, so a name that is listed twice, is the target of
    // several edges, or already has a fact as a source still ends up with one fact.
    if (std::none_of(out.begin(), out.end(), [&](const facts::Fact& f) { return f.name == name; })) {
      out.push_back(CodeFact("symbol", name, "src/" + name + ".ts"));
    }
  }
  return out;
}

// Components "front" (names ui*) and "store" (names *Repo) over the files
// under src, and one rule between them.
std::vector<facts::Fact> ReachLayers(std::vector<facts::Fact> facts, std::string via = "",
                                     std::string mode = "") {
  // The two name patterns overlap on purpose: a symbol such as uiRepo matches both ui* and *Repo
  // and is a member of both components. A name such as x or loop matches neither and can serve as
  // a plain step on a path.
  facts.push_back(ComponentFact("front", {{"match", Text("src/**")}, {"kind", Text("symbol")}, {"name_pattern", Text("ui*")}}));
  facts.push_back(ComponentFact("store", {{"match", Text("src/**")}, {"kind", Text("symbol")}, {"name_pattern", Text("*Repo")}}));
  testing::TestProps props = {
      {"forbid_reach", Text("front")}, {"to", Text("store")}, {"because", Text("the ui goes through services")}};
  // An empty via or mode leaves the property out of the rule instead of setting it to an empty
  // text, so the rule's defaults apply. With no via, the walked kinds are those the verdict text
  // names: calls, depends_on, implements and imports.
  if (!via.empty()) props.push_back({"via", Text(via)});
  if (!mode.empty()) props.push_back({"mode", Text(mode)});
  facts.push_back(RuleFact("ui-no-store", props));
  return facts;
}

// "title | path | detail" of every verdict, in output order.
std::vector<std::string> ReachSummary(const std::vector<facts::Insight>& insights) {
  std::vector<std::string> out;
  for (const auto& in : insights) {
    // Matches on the rule's name rather than on the word violated, so an advisory or a
    // stopped-walk insight about one of these two rules would also appear in the summary and make
    // an exact comparison fail.
    if (in.title.find("ui-no-store") == std::string::npos && in.title.find("domain-pure") == std::string::npos) {
      continue;
    }
    const std::string_view d = in.description;
    // The path is the text between two fixed phrases of the description. The first phrase is 14
    // characters long, which is the 14 in the substr below; changing the wording of the verdict
    // means changing both the phrase and that number. An insight without the phrase gets an empty
    // path.
    const size_t from = d.find("measures one: ");
    const size_t to = d.find(". The rule is declared");
    std::string path = from == std::string_view::npos ? "" : std::string(d.substr(from + 14, to - from - 14));
    std::string detail = in.evidence && !in.evidence->empty() ? std::string((*in.evidence)[0].detail) : "";
    // The hop count; where the hops stand is checked on its own.
    detail = detail.substr(0, detail.find(':'));
    out.push_back(in.title + " | " + path + " | " + detail);
  }
  return out;
}

// A chain of `hops` edges from `from` to `to` through fresh names.
std::vector<ReachEdge> ReachChain(const std::string& from, const std::string& to, int hops, const std::string& kind,
                                  const std::string& stem) {
  std::vector<ReachEdge> edges;
  std::string at = from;
  // A chain of n edges needs n - 1 names in between, hence the start at 1. With 12 hops and the
  // stem a, the loop adds a1 to a11 and eleven edges, and the line after it adds the twelfth edge
  // to the end. With 1 hop the loop does not run and the result is one direct edge. Two chains in
  // one fixture need different stems, or they would share nodes.
  for (int i = 1; i < hops; ++i) {
    std::string next = stem + std::to_string(i);
    edges.emplace_back(at, kind, next);
    at = next;
  }
  edges.emplace_back(at, kind, to);
  return edges;
}

std::vector<ReachEdge> ReachJoin(std::vector<ReachEdge> a, const std::vector<ReachEdge>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each case lists its verdicts in title order, not in order of distance: in the second case
// orderRepo, two hops away, stands before userRepo, one hop away.
TEST(ForbidReach, WitnessPathsFollowTheBoundedBreadthFirstTree) {
  struct Case {
    std::string name;
    std::vector<ReachEdge> edges;
    std::vector<std::string> want;
  };
  // In the tie case both paths have two hops, and Zed wins because upper-case Z (0x5A) sorts
  // before lower-case a (0x61) in byte order. In the bound case uiA needs exactly twelve edges,
  // while uiB needs thirteen and gives no verdict. In the last case the one edge into userRepo is
  // a reads edge, which is not a walked kind, so the expected list is empty.
  const std::vector<Case> cases = {
      {"direct edge beats a longer chain",
       {{"uiA", "calls", "x"}, {"x", "calls", "userRepo"}, {"uiA", "calls", "userRepo"}},
       {"Constraint ui-no-store violated: uiA reaches userRepo | uiA -> userRepo | reachable in 1 hop(s)"}},
      {"a member beyond a member is found too",
       {{"uiA", "calls", "userRepo"}, {"userRepo", "depends_on", "orderRepo"}},
       {"Constraint ui-no-store violated: uiA reaches orderRepo | uiA -> userRepo -> orderRepo | reachable in 2 "
        "hop(s)",
        "Constraint ui-no-store violated: uiA reaches userRepo | uiA -> userRepo | reachable in 1 hop(s)"}},
      {"equal lengths: the neighbour first in byte order wins",
       {{"uiA", "calls", "apple"}, {"uiA", "calls", "Zed"}, {"apple", "calls", "userRepo"}, {"Zed", "calls", "userRepo"}},
       {"Constraint ui-no-store violated: uiA reaches userRepo | uiA -> Zed -> userRepo | reachable in 2 hop(s)"}},
      {"a member of both sides is not reported from itself",
       {{"uiRepo", "calls", "userRepo"}, {"uiA", "implements", "uiRepo"}},
       {"Constraint ui-no-store violated: uiA reaches uiRepo | uiA -> uiRepo | reachable in 1 hop(s)",
        "Constraint ui-no-store violated: uiA reaches userRepo | uiA -> uiRepo -> userRepo | reachable in 2 hop(s)",
        "Constraint ui-no-store violated: uiRepo reaches userRepo | uiRepo -> userRepo | reachable in 1 hop(s)"}},
      {"12 hops are walked, 13 are not",
       ReachJoin(ReachChain("uiA", "userRepo", 12, "imports", "a"), ReachChain("uiB", "orderRepo", 13, "imports", "b")),
       {"Constraint ui-no-store violated: uiA reaches userRepo | uiA -> a1 -> a2 -> a3 -> a4 -> a5 -> a6 -> a7 -> a8 "
        "-> a9 -> a10 -> a11 -> userRepo | reachable in 12 hop(s)"}},
      {"a cycle is walked once and kinds outside the vias are not walked",
       {{"uiA", "calls", "loop"}, {"loop", "calls", "uiA"}, {"loop", "reads", "userRepo"}, {"uiB", "calls", "uiB"}},
       {}},
  };
  for (const Case& c : cases) {
    // Adding uiB by name gives the front component a second member even where the case has no edge
    // from it; where it has one, ReachSymbols does not make a second fact.
    const auto insights = ExplainBothWays(ReachLayers(ReachSymbols(c.edges, {"uiB"})));
    EXPECT_THAT(ReachSummary(insights), ElementsAreArray(c.want)) << c.name;
  }
}

TEST(ForbidReach, VerdictTextsEvidenceAndWalkedKinds) {
  std::vector<facts::Fact> facts = ReachSymbols({{"uiA", "calls", "userRepo"}, {"uiB", "imports", "orderRepo"}});
  // ReachSymbols puts sources first, so these two are uiA and uiB. Their lines must turn up in the
  // evidence as the place of the first hop.
  facts[0].line = 14;
  facts[1].line = 3;
  const auto all = ExplainBothWays(ReachLayers(facts));
  // Pins the count before single verdicts are looked up, so an extra verdict cannot go unnoticed
  // behind the title searches.
  ASSERT_EQ(ReachSummary(all).size(), 2u);
  const facts::Insight* v = testing::FindTitle(all, "Constraint ui-no-store violated: uiA reaches userRepo");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->description,
            "front must not reach store through any measured path over calls, depends_on, implements, imports, and "
            "the graph measures one: uiA -> userRepo. The rule is declared, both memberships are exact, and every "
            "hop is a measured edge, so this is a decided-rule breach, not a heuristic. Because: the ui goes through "
            "services");
  EXPECT_EQ(v->confidence, 1.0);
  // File, symbol and line come from the fact at the start of the path, while fact holds the name
  // that was reached. In the detail each hop is written as file:line of the fact that makes it,
  // and the last name stands without a place.
  facts::Evidence ev;
  ev.file = "src/uiA.ts";
  ev.symbol = "uiA";
  ev.fact = "userRepo";
  ev.detail = "reachable in 1 hop(s): src/uiA.ts:14 -> userRepo";
  ev.line = 14;
  ASSERT_TRUE(v->evidence);
  EXPECT_THAT(*v->evidence, ElementsAre(ev));
  EXPECT_THAT(v->actions, ElementsAre("Break the path at any hop if the rule stands",
                                      "Amend the rule on its declaring page if the decision behind it changed"));

  // With via imports the calls edge is not walked, and the description names
  // imports alone; an advisory rule lowers the confidence and the title.
  const auto imports = ExplainBothWays(ReachLayers(facts, "imports", "advisory"));
  EXPECT_THAT(ReachSummary(imports),
              ElementsAre("Advisory constraint ui-no-store violated: uiB reaches orderRepo | uiB -> orderRepo | "
                          "reachable in 1 hop(s)"));
  // The title begins with a different word here, so a lookup with the text used for the strict
  // rule would return null.
  const facts::Insight* w = testing::FindTitle(imports, "Advisory constraint ui-no-store violated: uiB reaches orderRepo");
  ASSERT_NE(w, nullptr);
  EXPECT_THAT(w->description, ::testing::StartsWith("front must not reach store through any measured path over "
                                                    "imports, and the graph measures one: uiB -> orderRepo."));
  EXPECT_EQ(w->confidence, 0.9);
  ASSERT_TRUE(w->evidence);
  EXPECT_EQ((*w->evidence)[0].line, 3);
}

// The basis sentence of the verdict with the title, or "".
std::string ReachBasisOf(const std::vector<facts::Insight>& insights, std::string_view title) {
  // Returns the words between two fixed phrases of the description; the first is 22 characters
  // long, which is the 22 in the substr below. For a description that says "both memberships are
  // exact, and every hop" the result is "both memberships are exact". A missing verdict gives an
  // empty string, so the comparison in the test fails instead of a null pointer being read.
  const facts::Insight* v = testing::FindTitle(insights, title);
  if (v == nullptr) return "";
  const std::string_view d = v->description;
  const size_t from = d.find("The rule is declared, ");
  const size_t to = d.find(", and every hop");
  return std::string(d.substr(from + 22, to - from - 22));
}

// The has_method edges serve membership and are not walked. If they were, uiPanel would reach
// userRepo in two hops through Panel.render, and a third verdict would appear in the exact list
// below.
TEST(ForbidReach, OwnedMethodsWalkAfterMembersAndAreReachedAsTargets) {
  // uiPanel owns the method Panel.render, which calls a store member;
  // userRepo owns Repo.save, which uiA calls.
  std::vector<facts::Fact> facts = ReachSymbols({{"uiPanel", "has_method", "Panel.render"},
                                                 {"Panel.render", "calls", "userRepo"},
                                                 {"userRepo", "has_method", "Repo.save"},
                                                 {"uiA", "calls", "Repo.save"}},
                                                {"Repo.save"});
  // ReachLayers has no way to set owns, so both components are written out here. The rule keeps
  // the name ui-no-store because ReachSummary filters by it.
  facts.push_back(ComponentFact(
      "front", {{"match", Text("src/**")}, {"kind", Text("symbol")}, {"name_pattern", Text("ui*")}, {"owns", Text("methods")}}));
  facts.push_back(ComponentFact(
      "store", {{"match", Text("src/**")}, {"kind", Text("symbol")}, {"name_pattern", Text("*Repo")}, {"owns", Text("methods")}}));
  facts.push_back(RuleFact("ui-no-store", {{"forbid_reach", Text("front")}, {"to", Text("store")}}));
  const auto insights = ExplainBothWays(facts);
  EXPECT_THAT(ReachSummary(insights),
              ElementsAre("Constraint ui-no-store violated: Panel.render reaches userRepo | Panel.render -> userRepo "
                          "| reachable in 1 hop(s)",
                          "Constraint ui-no-store violated: uiA reaches Repo.save | uiA -> Repo.save | reachable in 1 "
                          "hop(s)"));
  // The two verdicts cover the two sides of the basis sentence: in the first the source is an
  // owned method and the target a plain member, in the second it is the other way round.
  EXPECT_EQ(ReachBasisOf(insights, "Constraint ui-no-store violated: Panel.render reaches userRepo"),
            "the source is a method of a member, which the declaration says is the member's and the target "
            "membership is exact");
  EXPECT_EQ(ReachBasisOf(insights, "Constraint ui-no-store violated: uiA reaches Repo.save"),
            "the source membership is exact and the target is a method of a member, which the declaration says is "
            "the member's");
}

TEST(ForbidReach, StartsOrderMembersFirstThenCarriersInSourceOrder) {
  // Verdicts come out sorted by title; the order of starts shows in the
  // direct call's output.
  std::vector<facts::Fact> facts = ReachSymbols({{"uiZ", "calls", "userRepo"}});
  // By name this dependency sorts before uiZ, since s comes before u. The expected list has uiZ
  // first all the same, which shows that members are walked before facts that merely ride a file
  // of the component. The verdict title uses the part of the name before the arrow, src/aa.
  facts::Fact dep = CodeFact("dependency", "src/aa -> z", "src/uiZ.ts");
  dep.AddRelation("calls", "userRepo");
  facts.push_back(dep);
  facts = ReachLayers(facts);
  // This component selects by file alone, without a kind or name pattern, so the symbol uiZ and
  // the dependency, which both lie in src/uiZ.ts, can both be starts.
  facts.push_back(ComponentFact("front-files", {{"match", Text("src/uiZ.ts")}}));
  facts.push_back(RuleFact("files-no-store", {{"forbid_reach", Text("front-files")}, {"to", Text("store")}}));
  facts::Store store;
  store.Add(facts);
  const evaluation ev = evaluate(store, {}, false);
  // The check must come first and must end the test on failure, because at() throws for a rule
  // that has no entry.
  ASSERT_TRUE(ev.verdictsByRule.contains("files-no-store"));
  std::vector<std::string> titles;
  for (const auto& in : ev.verdictsByRule.at("files-no-store")) titles.push_back(in.title);
  EXPECT_THAT(titles, ElementsAre("Constraint files-no-store violated: uiZ reaches userRepo",
                                  "Constraint files-no-store violated: src/aa reaches userRepo"));
}

// The domain/infra repository: a dependency fact of a domain file imports
// an infra path, and one outside the domain imports the same path.
TEST(ForbidReach, GroundedTargetsAndCarriersUseTheFileBasisAndTheImportLine) {
  // The target src/infra/db is the name of no fact here; it stands for the file src/infra/db.ts,
  // where Db.query lives. This fact supplies the walked edge, and its file and line are what the
  // evidence must show.
  facts::Fact carrier = CodeFact("dependency", "src/domain -> a", "src/domain/order.ts");
  carrier.line = 7;
  carrier.AddRelation("depends_on", "src/infra/db");
  // Lies outside both components, so it gives no verdict of its own. Its part is to supply the
  // imports edge through which the target is grounded on the infra file.
  facts::Fact other = CodeFact("dependency", "src/other -> b", "src/other/x.ts");
  other.AddRelation("imports", "src/infra/db");
  const std::vector<facts::Fact> facts = {
      CodeFact("symbol", "Order", "src/domain/order.ts"),
      CodeFact("symbol", "Db.query", "src/infra/db.ts"),
      carrier,
      other,
      ComponentFact("domain", {{"match", Text("src/domain/**")}}),
      ComponentFact("infra", {{"match", Text("src/infra/**")}}),
      RuleFact("domain-pure", {{"forbid_reach", Text("domain")}, {"to", Text("infra")}})};
  // The carrier's own depends_on edge does not ground (it is not
  // markup-declared), yet the target is forbidden by the other fact's
  // import: a rejection on one edge decides nothing for the next.
  const auto insights = ExplainBothWays(facts);
  // The arrow in "src/domain -> a" belongs to the dependency's name, so the path text shows two
  // arrows for a single hop. The title keeps just the part before that arrow.
  EXPECT_THAT(ReachSummary(insights),
              ElementsAre("Constraint domain-pure violated: src/domain reaches src/infra/db | src/domain -> a -> "
                          "src/infra/db | reachable in 1 hop(s)"));
  const std::string title = "Constraint domain-pure violated: src/domain reaches src/infra/db";
  // Neither end is an exact member in this fixture: the source counts through the file it rides,
  // the target through the file its name grounds on. The sentence must state both reasons.
  EXPECT_EQ(ReachBasisOf(insights, title),
            "the source names no member and rides a dependency fact of a file the component's patterns name and the "
            "target names no measured fact and grounds on the measured file it names");
  const facts::Insight* v = testing::FindTitle(insights, title);
  ASSERT_TRUE(v != nullptr && v->evidence);
  EXPECT_EQ((*v->evidence)[0].file, "src/domain/order.ts");
  EXPECT_EQ((*v->evidence)[0].line, 7);
}

// Components of any size are walked; only the walk's budget stops a rule,
// and then the verdicts found so far stand beside an advisory.
TEST(ForbidReach, LargeComponentsAreWalkedAndASpentBudgetSaysHowFarItGot) {
  std::vector<facts::Fact> facts = ReachSymbols({{"ui0", "calls", "aRepo"}, {"ui1", "calls", "x"}, {"x", "calls", "bRepo"}},
                                                {"aRepo"});
  // Starts at 2 because ui0 and ui1 already exist, which brings the front component to 900
  // members, the number the stop message gives further down. The next loop adds 900 store members
  // to aRepo and bRepo, 902 in all. None of the added facts has an edge, so the verdicts stay at
  // two.
  for (int i = 2; i < 900; ++i) facts.push_back(CodeFact("symbol", "ui" + std::to_string(i), "src/ui.ts"));
  for (int i = 0; i < 900; ++i) facts.push_back(CodeFact("symbol", "z" + std::to_string(i) + "Repo", "src/z.ts"));
  facts::Store store;
  store.Add(ReachLayers(facts));
  // Evaluates the store anew on each call and keeps the insights of this one rule in output order.
  // The other insights are dropped, so the test does not depend on what else an evaluation
  // reports.
  const auto titles = [&] {
    const evaluation ev = evaluate(store, {}, false);
    std::vector<std::string> out;
    for (const auto& in : ev.insights) {
      if (in.title.find("ui-no-store") != std::string::npos) out.push_back(in.title);
    }
    return out;
  };
  EXPECT_THAT(titles(), ElementsAre("Constraint ui-no-store violated: ui0 reaches aRepo",
                                    "Constraint ui-no-store violated: ui1 reaches bRepo"));

  // The budget is shared by the whole process, so it is put back right after the one evaluation
  // that needs it. That happens before the first ASSERT: a failed ASSERT returns from the test,
  // and a budget left at 0 would stop the walks of later tests.
  const uint64_t saved = setReachWalkBudget(0);
  const evaluation ev = evaluate(store, {}, false);
  setReachWalkBudget(saved);
  const std::string stopped = "forbid_reach rule ui-no-store stopped after 1 of 900 starts: the walk reached its budget";
  std::vector<std::string> got;
  for (const auto& in : ev.insights) {
    if (in.title.find("ui-no-store") != std::string::npos) got.push_back(in.title);
  }
  // With a budget of 0 the first start is still walked to its end: ui0 examines its edge and its
  // verdict stands. The budget is then exceeded, so ui1 is not walked and its path to bRepo is
  // missing. One start of 900 done leaves the 899 named in the description.
  EXPECT_THAT(got, ElementsAre("Constraint ui-no-store violated: ui0 reaches aRepo", stopped));
  const facts::Insight* a = testing::FindTitle(ev.insights, stopped);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->description,
            "The walks from front towards store examined more than 0 edges before every start was walked, so the "
            "paths from the 899 remaining starts were not looked for. The verdicts above stand; no verdict was "
            "reached for the rest — this advisory exists so that the stop cannot be read as compliance. Because: the "
            "ui goes through services");
  EXPECT_EQ(a->confidence, 0.4);
  // An unfinished walk has no hop to point at, so the evidence names the rule and the place of its
  // declaration and leaves file and line unset.
  facts::Evidence want;
  want.fact = "rule: ui-no-store";
  want.detail = "declared in tarvo-intent.yaml";
  ASSERT_TRUE(a->evidence);
  EXPECT_THAT(*a->evidence, ElementsAre(want));
}

// Keeps the output order, so callers can compare with ElementsAre. Passing "no-reach violated"
// instead of the bare rule name leaves out insights about the rule that are not violations.
std::vector<std::string> ReachTitles(const std::vector<facts::Insight>& insights, std::string_view part) {
  std::vector<std::string> out;
  for (const auto& in : insights) {
    if (in.title.find(part) != std::string::npos) out.push_back(in.title);
  }
  return out;
}

// An import names a module; the walk goes on from the facts of the file the
// import grounds on, one hop per import, and the evidence lists each hop's
// file and line.
TEST(ForbidReach, ImportPathsAreFollowedFileAfterFile) {
  // Builds one import as a dependency fact. The file and line passed in are what a hop shows in
  // the evidence; the target is a module name and has to be grounded on a file before the walk can
  // go on from it.
  const auto dep = [](std::string_view name, std::string_view file, int32_t line, std::string_view target) {
    facts::Fact f = CodeFact("dependency", name, file);
    f.line = line;
    f.SetProp("language", Text("typescript"));
    f.AddRelation("imports", target);
    return f;
  };
  // range.ts imports the barrel @lib/common, whose index.ts re-exports
  // utils.ts, which imports the forbidden file; other.ts beside utils.ts
  // imports the forbidden file too, but nothing leads to other.ts.
  const std::vector<facts::Fact> ts = {
      CodeFact("module", "src/feature", "src/feature"),
      CodeFact("symbol", "src/feature.range", "src/feature/range.ts"),
      dep("src/feature -> src/lib/common", "src/feature/range.ts", 1, "src/lib/common"),
      CodeFact("module", "src/lib/common", "src/lib/common"),
      dep("src/lib/common -> src/lib/common/utils", "src/lib/common/index.ts", 1, "src/lib/common/utils"),
      dep("src/lib/common -> src/forbidden/secret", "src/lib/common/utils.ts", 2, "src/forbidden/secret"),
      dep("src/lib/other -> src/forbidden/secret", "src/lib/other/x.ts", 1, "src/forbidden/secret"),
      CodeFact("symbol", "src/lib/common.helper", "src/lib/common/utils.ts"),
      CodeFact("module", "src/forbidden", "src/forbidden"),
      CodeFact("symbol", "src/forbidden.secret", "src/forbidden/secret.ts"),
      // The forbidden file's own imports are not walked: the breach is
      // reported where the path enters.
      dep("src/forbidden -> src/forbidden/deeper", "src/forbidden/secret.ts", 1, "src/forbidden/deeper"),
      CodeFact("symbol", "src/forbidden.deeper", "src/forbidden/deeper.ts"),
      ComponentFact("feature", {{"match", Text("src/feature/**")}}),
      ComponentFact("forbidden", {{"match", Text("src/forbidden/**")}}),
      RuleFact("no-reach", {{"forbid_reach", Text("feature")}, {"to", Text("forbidden")}, {"via", Text("imports")}})};
  // Three hops lead to the breach: the import in range.ts leads to the import fact of index.ts,
  // that one to the import fact of utils.ts, and the last to src/forbidden/secret. Going on into
  // secret.ts would also reach src/forbidden/deeper, which the component's pattern covers too, and
  // would add a second title.
  const auto ts_verdicts = ExplainBothWays(ts);
  EXPECT_THAT(ReachTitles(ts_verdicts, "no-reach violated"),
              ElementsAre("Constraint no-reach violated: src/feature reaches src/forbidden/secret"));
  const facts::Insight* v =
      testing::FindTitle(ts_verdicts, "Constraint no-reach violated: src/feature reaches src/forbidden/secret");
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(v->evidence);
  // The evidence is placed at the start of the path, where the feature file imports the barrel,
  // not at the file that imports the forbidden module.
  EXPECT_EQ((*v->evidence)[0].file, "src/feature/range.ts");
  EXPECT_EQ((*v->evidence)[0].detail,
            "reachable in 3 hop(s): src/feature/range.ts:1 -> src/lib/common/index.ts:1 -> src/lib/common/utils.ts:2 "
            "-> src/forbidden/secret");

  // A Java import names the package directory and the class in its prop:
  // the walk goes on from the class's own file, not its package.
  const auto jdep = [](std::string_view dir, std::string_view cls, std::string_view file, std::string_view pkg_dir) {
    // The relation's target is the package directory, which several classes share; the class
    // itself is given in the import property alone. The line is 2 for each of these facts, hence
    // the :2 behind every file in the expected detail.
    facts::Fact f = CodeFact("dependency", std::string(dir) + " -> " + std::string(cls), file);
    f.line = 2;
    f.SetProp("language", Text("java"));
    f.SetProp("import", Text(cls));
    f.AddRelation("imports", pkg_dir);
    return f;
  };
  const auto jclass = [](std::string_view name, std::string_view fqn, std::string_view file) {
    // The fqn holds the same text as the import property of the facts that import the class, for
    // example com.shop.util.OrderBOUtils. That ties an import to one file of the package.
    facts::Fact f = CodeFact("symbol", name, file);
    f.SetProp("fqn", Text(fqn));
    return f;
  };
  const std::string j = "src/main/java/com/shop/";
  const std::vector<facts::Fact> java = {
      CodeFact("module", j + "entity", j + "entity"),
      CodeFact("module", j + "util", j + "util"),
      CodeFact("module", j + "controller", j + "controller"),
      jclass(j + "entity.OrderBO", "com.shop.entity.OrderBO", j + "entity/OrderBO.java"),
      jdep(j + "entity", "com.shop.util.OrderBOUtils", j + "entity/OrderBO.java", j + "util"),
      jclass(j + "util.OrderBOUtils", "com.shop.util.OrderBOUtils", j + "util/OrderBOUtils.java"),
      jdep(j + "util", "com.shop.controller.OrdersExportController", j + "util/OrderBOUtils.java", j + "controller"),
      // Invoice imports Helper, which imports nothing; Other, of Helper's
      // package, imports a controller: no path leads from Invoice to it.
      jclass(j + "entity.Invoice", "com.shop.entity.Invoice", j + "entity/Invoice.java"),
      jdep(j + "entity", "com.shop.util.Helper", j + "entity/Invoice.java", j + "util"),
      jclass(j + "util.Helper", "com.shop.util.Helper", j + "util/Helper.java"),
      jclass(j + "util.Other", "com.shop.util.Other", j + "util/Other.java"),
      jdep(j + "util", "com.shop.controller.Admin", j + "util/Other.java", j + "controller"),
      jclass(j + "controller.OrdersExportController", "com.shop.controller.OrdersExportController",
             j + "controller/OrdersExportController.java"),
      jclass(j + "controller.Admin", "com.shop.controller.Admin", j + "controller/Admin.java"),
      ComponentFact("entities", {{"match", Text(j + "entity/**")}}),
      ComponentFact("web", {{"match", Text(j + "controller/**")}}),
      RuleFact("no-web", {{"forbid_reach", Text("entities")}, {"to", Text("web")}, {"via", Text("imports")}})};
  std::vector<std::string> details;
  for (const auto& in : ExplainBothWays(java)) {
    if (in.title.find("no-web violated") != std::string::npos) {
      details.push_back(in.title + " | " + std::string((*in.evidence)[0].detail));
    }
  }
  // The import in OrderBO.java leads to the import fact in OrderBOUtils.java, whose import names
  // the controller package: two hops. The path ends at the directory and not at a class, because
  // the directory is what the relation names.
  EXPECT_THAT(details,
              ElementsAre("Constraint no-web violated: " + j + "entity reaches " + j +
                          "controller | reachable in 2 hop(s): " + j + "entity/OrderBO.java:2 -> " + j +
                          "util/OrderBOUtils.java:2 -> " + j + "controller"));

  // A Go import names the package's directory: the walk goes on from each
  // of its files, never from a test file or a subpackage's.
  const auto gdep = [](std::string_view dir, std::string_view pkg, std::string_view file, int32_t line) {
    // The fact's name carries the full import path, while the relation carries the directory
    // within the repository. Walking and matching go by the relation, so expected texts end in cmd
    // and not in example.com/m/cmd.
    facts::Fact f = CodeFact("dependency", std::string(dir) + " -> example.com/m/" + std::string(pkg), file);
    f.line = line;
    f.SetProp("language", Text("go"));
    f.AddRelation("imports", pkg);
    return f;
  };
  const std::vector<facts::Fact> go = {
      CodeFact("module", "modules/tls", "modules/tls"),
      CodeFact("module", "modules/pki", "modules/pki"),
      CodeFact("module", "modules/pki/sub", "modules/pki/sub"),
      CodeFact("module", "cmd", "cmd"),
      CodeFact("module", "internal/admin", "internal/admin"),
      CodeFact("symbol", "modules/tls.Pool", "modules/tls/capools.go"),
      gdep("modules/tls", "modules/pki", "modules/tls/capools.go", 3),
      CodeFact("symbol", "modules/pki.Name", "modules/pki/pki.go"),
      gdep("modules/pki", "cmd", "modules/pki/command.go", 29),
      gdep("modules/pki", "internal/admin", "modules/pki/pki_test.go", 3),
      gdep("modules/pki/sub", "internal/admin", "modules/pki/sub/sub.go", 3),
      CodeFact("symbol", "cmd.Main", "cmd/main.go"),
      CodeFact("symbol", "internal/admin.Run", "internal/admin/run.go"),
      ComponentFact("tls", {{"match", Text("modules/tls/**")}}),
      ComponentFact("top", {{"match", Text("cmd/** internal/admin/**")}}),
      RuleFact("no-top", {{"forbid_reach", Text("tls")}, {"to", Text("top")}, {"via", Text("imports")}})};
  // The vector still holds the Java verdict, which would break the exact comparison below.
  details.clear();
  for (const auto& in : ExplainBothWays(go)) {
    if (in.title.find("no-top violated") != std::string::npos) {
      details.push_back(in.title + " | " + std::string((*in.evidence)[0].detail));
    }
  }
  EXPECT_THAT(details, ElementsAre("Constraint no-top violated: modules/tls reaches cmd | reachable in 2 hop(s): "
                                   "modules/tls/capools.go:3 -> modules/pki/command.go:29 -> cmd"));
}

TEST(ForbidReach, StartsOfOneNearEndShareOneVerdictThatNamesNoHop) {
  // Two imports of one directory reach the same member through different
  // files: one verdict, named by the directory, its evidence both paths.
  const auto dep = [](std::string_view name, std::string_view file, int32_t line, std::string_view target) {
    // Unlike the import facts of the test above, these set no language property; the imports must
    // be followed file after file all the same.
    facts::Fact f = CodeFact("dependency", name, file);
    f.line = line;
    f.AddRelation("imports", target);
    return f;
  };
  const std::vector<facts::Fact> facts = {
      CodeFact("symbol", "src/app.run", "src/app/main.ts"),
      dep("src/app -> src/lib/codec", "src/app/main.ts", 1, "src/lib/codec"),
      dep("src/app -> src/cache/cache", "src/app/main.ts", 2, "src/cache/cache"),
      dep("src/lib -> src/db/query", "src/lib/codec.ts", 1, "src/db/query"),
      dep("src/cache -> src/db/query", "src/cache/cache.ts", 1, "src/db/query"),
      // A path that ends where it starts names the member once.
      dep("src/app -> src/db/query", "src/app/direct.ts", 1, "src/db/query"),
      CodeFact("symbol", "src/db.query", "src/db/query.ts"),
      ComponentFact("app", {{"match", Text("src/app/**")}}),
      ComponentFact("db", {{"match", Text("src/db/**")}}),
      RuleFact("no-db", {{"forbid_reach", Text("app")}, {"to", Text("db")}, {"via", Text("imports")}})};
  // Titles and details are collected apart, because what is checked is their different number: one
  // title against three pieces of evidence. The three starts all have src/app before the arrow of
  // their names and reach the same target, so they fold into one verdict.
  std::vector<std::string> titles, details;
  for (const auto& in : ExplainBothWays(facts)) {
    if (in.title.find("no-db violated") == std::string::npos) continue;
    titles.push_back(in.title);
    for (const auto& e : *in.evidence) details.push_back(std::string(e.detail));
  }
  EXPECT_THAT(titles, ElementsAre("Constraint no-db violated: src/app reaches src/db/query"));
  EXPECT_THAT(details, ElementsAre("reachable in 1 hop(s): src/app/direct.ts:1 -> src/db/query",
                                   "reachable in 2 hop(s): src/app/main.ts:2 -> src/cache/cache.ts:1 -> src/db/query",
                                   "reachable in 2 hop(s): src/app/main.ts:1 -> src/lib/codec.ts:1 -> src/db/query"));
}

// The edge from uiA to userRepo is there, so the empty result comes from the missing component and
// not from a missing path. An insight of any sort that had the rule's name in its title would show
// up in the summary and fail the test.
TEST(ForbidReach, UndeclaredComponentsGiveNothing) {
  std::vector<facts::Fact> facts = ReachSymbols({{"uiA", "calls", "userRepo"}});
  facts.push_back(ComponentFact("front", {{"match", Text("src/**")}, {"kind", Text("symbol")}, {"name_pattern", Text("ui*")}}));
  facts.push_back(RuleFact("ui-no-store", {{"forbid_reach", Text("front")}, {"to", Text("nowhere")}}));
  EXPECT_THAT(ReachSummary(ExplainBothWays(facts)), ElementsAre());
}

TEST(ForbidReach, ImportChainOfOneHundredThousandModules) {
  // m0 -> m1 -> ... with forbidden modules 12 and 13 hops out and at the far
  // end: only the one within the bound is reported, and nothing recurses.
  constexpr int kLength = 100000;
  std::vector<facts::Fact> facts;
  // One fact per module, plus two components and one rule.
  facts.reserve(kLength + 3);
  const auto name_at = [](int i) {
    // Three modules get a t name, t12, t13 and t99999, and so fall under the forbidden pattern t*;
    // the others keep an m name. A module and the import that leads to it both take the name from
    // here, so the chain stays unbroken.
    if (i == 12 || i == 13 || i == kLength - 1) return "t" + std::to_string(i);
    return "m" + std::to_string(i);
  };
  for (int i = 0; i < kLength; ++i) {
    facts::Fact f = CodeFact("module", name_at(i), "src/" + std::to_string(i) + ".ts");
    // The last module has nothing to import, so the chain has 99999 edges and no cycle.
    if (i + 1 < kLength) f.AddRelation("imports", name_at(i + 1));
    facts.push_back(std::move(f));
  }
  facts.push_back(ComponentFact("head", {{"match", Text("src/**")}, {"kind", Text("module")}, {"name_pattern", Text("m0")}}));
  facts.push_back(ComponentFact("tails", {{"match", Text("src/**")}, {"kind", Text("module")}, {"name_pattern", Text("t*")}}));
  facts.push_back(RuleFact("no-tails", {{"forbid_reach", Text("head")}, {"to", Text("tails")}}));
  facts::Store store;
  store.Add(facts);
  const evaluation ev = evaluate(store, {}, false);
  ASSERT_TRUE(ev.verdictsByRule.contains("no-tails"));
  const auto& verdicts = ev.verdictsByRule.at("no-tails");
  // t13 lies directly behind t12 and is forbidden too, but it is 13 edges from m0, one more than
  // the bound. A bound that is off by one would give no verdict or two.
  ASSERT_EQ(verdicts.size(), 1u);
  EXPECT_EQ(verdicts[0].title, "Constraint no-tails violated: m0 reaches t12");
  ASSERT_TRUE(verdicts[0].evidence);
  // Twelve files, src/0.ts to src/11.ts, each make one hop, and the reached name closes the list.
  // The facts were given no line, so the files stand without a number.
  EXPECT_EQ((*verdicts[0].evidence)[0].detail,
            "reachable in 12 hop(s): src/0.ts -> src/1.ts -> src/2.ts -> src/3.ts -> src/4.ts -> src/5.ts -> src/6.ts "
            "-> src/7.ts -> src/8.ts -> src/9.ts -> src/10.ts -> src/11.ts -> t12");
}

// Random graphs over a few names, cycles and repeated edges included: the
// indexed walk reports exactly the plain walk's paths from every start,
// under small bounds and the real one.
TEST(ReachSearch, AgreesWithThePlainWalkOnRandomGraphs) {
  const std::vector<std::string> kinds = {"calls", "imports"};
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    // The generator depends on the seed alone, so the seed printed by a failing comparison is
    // enough to build the same graph again.
    std::mt19937 rng(seed);
    const int nodes = 2 + static_cast<int>(rng() % 30);
    const int edge_count = static_cast<int>(rng() % (nodes * 3 + 1));
    // Every third name begins with an upper-case letter, which sorts before the lower-case ones:
    // N0, N3 and N6 come before n1. Name order thus differs from the order of creation, and a tie
    // between equally long paths that was decided by the wrong one would show up as a different
    // path.
    const auto name = [](int i) { return (i % 3 == 0 ? "N" : "n") + std::to_string(i); };
    std::vector<facts::Fact> facts;
    for (int i = 0; i < nodes; ++i) facts.push_back(CodeFact("symbol", name(i), "a.ts"));
    // A second fact of some names carries edges too.
    for (int i = 0; i < nodes; i += 4) facts.push_back(CodeFact("symbol", name(i), "b.ts"));
    const std::vector<std::string> all_kinds = {"calls", "imports", "reads"};
    for (int e = 0; e < edge_count; ++e) {
      // The reference stays valid because no fact is added to the vector inside this loop.
      facts::Fact& from = facts[rng() % facts.size()];
      // Drawing from nodes + 2 names lets an edge point at two names that have no fact, so nodes
      // known just as targets occur as well. The reads edges must be ignored by both walks, since
      // that kind is not asked for.
      from.AddRelation(all_kinds[rng() % all_kinds.size()], name(static_cast<int>(rng() % (nodes + 2))));
    }
    // Holds pointers into facts, so it is filled after the last fact has been added. It is sorted
    // before the graphs see it, since the list must not change once they refer to it.
    FactRefs edge_facts;
    for (const auto& f : facts) edge_facts.push_back(&f);
    sortFactsByNameThenFile(edge_facts);

    reachAdjacency adjacency;
    for (const Fact* f : edge_facts) {
      for (const auto& rel : f->Rels()) {
        // Facts that share a name pour their edges into one list, just as they share one node in
        // the graph.
        if (rel.kind == "calls" || rel.kind == "imports") adjacency[f->name.str()].push_back(rel.target.str());
      }
    }
    // The plain walk requires sorted lists without repeats. The sort has to come first, because
    // unique removes equal neighbours only.
    for (auto& [from, list] : adjacency) {
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    reachForbidden forbidden;
    // The two names without a fact can be forbidden as well. If no walked edge points at such a
    // name either, the graph has no node for it, which is why the lookups below check for npos.
    for (int i = 0; i < nodes + 2; ++i) {
      if (rng() % 4 == 0) forbidden[name(i)] = static_cast<basis>(rng() % 3);
    }

    reachGraphs graphs(edge_facts);
    const flatEdges flat = flattenEdges(edge_facts);
    reachGraph& graph = graphs.graphOf(kinds, flat);
    // All five searches run over the same graph, one after another. Each has its own forbidden
    // nodes and bound, so marks left behind by an earlier search would show here as wrong paths.
    for (int bound : {1, 2, 3, 5, kReachHopBound}) {
      reachSearch search(graph, bound);
      for (const auto& [fname, b] : forbidden) {
        const uint32_t node = graph.find(fname);
        if (node != reachGraph::npos) search.forbid(node, b);
      }
      // Must stand between the last forbid and the first witnesses call: the walk leaves out nodes
      // whose measured distance exceeds the hops left.
      search.measure();
      for (int i = 0; i < nodes + 2; ++i) {
        const std::string start = name(i);
        const auto want = reachWitnesses(adjacency, start, forbidden, bound);
        std::vector<std::vector<std::string>> got;
        const uint32_t node = graph.find(start);
        // A start without a node leaves got empty, and the plain walk must then find nothing
        // either.
        if (node != reachGraph::npos) {
          for (const auto& path : search.witnesses(node)) {
            std::vector<std::string> names;
            for (uint32_t n : path.nodes) names.emplace_back(graph.name(n));
            got.push_back(std::move(names));
            // Looks the name up in got because names has been moved from by now. A path ends at
            // the forbidden name it reports, so at() finds an entry, and the basis given to forbid
            // must come back unchanged.
            EXPECT_EQ(search.basisOf(path.nodes.back()), forbidden.at(got.back().back()));
          }
        }
        // Whole paths are compared, not just the names reached, so both walks must also choose the
        // same one among equally short paths and return them in the same order.
        ASSERT_EQ(got, want) << "seed " << seed << " bound " << bound << " start " << start;
      }
    }
  }
}

// Long random chains with shortcuts, so that the twelve-hop bound and the
// distance pruning both cut.
TEST(ReachSearch, AgreesWithThePlainWalkOnLongChainsWithShortcuts) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    // The factor makes the smallest seed 7919, well above the 300 of the test before, so no
    // generator state is used in both tests.
    std::mt19937 rng(seed * 7919);
    // With 20 to 59 nodes the chain has at least 19 edges, so without shortcuts its far end lies
    // beyond the default bound of 12 from the first node.
    const int nodes = 20 + static_cast<int>(rng() % 40);
    const auto name = [](int i) { return "c" + std::to_string(i); };
    std::vector<facts::Fact> facts;
    for (int i = 0; i < nodes; ++i) {
      facts::Fact f = CodeFact("module", name(i), "m.ts");
      if (i + 1 < nodes) f.AddRelation("imports", name(i + 1));
      // About one node in five gets a second import to a random node. It may lead forward and
      // shorten paths, back and close a cycle, or to the node itself.
      if (rng() % 5 == 0) f.AddRelation("imports", name(static_cast<int>(rng() % nodes)));
      facts.push_back(std::move(f));
    }
    FactRefs edge_facts;
    for (const auto& f : facts) edge_facts.push_back(&f);
    sortFactsByNameThenFile(edge_facts);
    reachAdjacency adjacency;
    for (const Fact* f : edge_facts) {
      // Each name has a single fact here, so the list can be sorted as soon as that fact's
      // relations are in. No kind is filtered out, since imports is the only one these facts use.
      auto& list = adjacency[f->name.str()];
      for (const auto& rel : f->Rels()) list.push_back(rel.target.str());
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    reachForbidden forbidden;
    for (int i = 0; i < nodes; ++i) {
      // One basis value for all is enough, because this test compares paths and does not look at
      // the basis.
      if (rng() % 9 == 0) forbidden[name(i)] = 0;
    }
    reachGraphs graphs(edge_facts);
    const flatEdges flat = flattenEdges(edge_facts);
    reachGraph& graph = graphs.graphOf({"imports"}, flat);
    reachSearch search(graph);
    // No check for npos is needed: each forbidden name belongs to a fact of the list, and such a
    // name has a node even when no edge touches it.
    for (const auto& [fname, b] : forbidden) search.forbid(graph.find(fname), b);
    search.measure();
    // In a chain without shortcuts, a forbidden c30 must be reported from c18 to c29, one to
    // twelve hops away, but not from c17, which is thirteen away, nor from c30 itself. A shortcut
    // may bring earlier nodes within the bound, and both walks must agree on which.
    for (int i = 0; i < nodes; ++i) {
      const auto want = reachWitnesses(adjacency, name(i), forbidden);
      std::vector<std::vector<std::string>> got;
      for (const auto& path : search.witnesses(graph.find(name(i)))) {
        std::vector<std::string> names;
        for (uint32_t n : path.nodes) names.emplace_back(graph.name(n));
        got.push_back(std::move(names));
      }
      ASSERT_EQ(got, want) << "seed " << seed << " start " << name(i);
    }
  }
}

}  // namespace
}  // namespace tarvo::explainers::constraints
