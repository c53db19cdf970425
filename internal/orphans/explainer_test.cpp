/*
 * Checks the dead-code insights and the orphan_class marks over small stores of facts: order,
 * wording, the cap and the roll-up, the facts that get marked, and the hand-over of orphans from
 * Annotate to Explain. Most tests go through the linktest helpers; those about the identity of a
 * store drive one Explainer directly, since their outcome depends on the order of Annotate,
 * changes to the store and Explain. In these fixtures unreferenced functions come out with high
 * confidence, methods and types with low.
 */
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/linkers/linktest/explain.h"
#include "internal/orphans/orphans.h"
#include "internal/orphans/testutil.h"

namespace tarvo::orphans {
namespace {

using ::testing::ElementsAre;

// Numbers start at 100 so that names keep three digits for n up to 900 and sorting by name equals
// the order of creation: n = 60 gives 100 to 159.
std::vector<facts::Fact> Functions(const std::string& prefix, int n, const char* repo, const char* kind = "function") {
  std::vector<facts::Fact> out;
  for (int i = 0; i < n; ++i) {
    const std::string name = prefix + std::to_string(100 + i);
    facts::Fact f = testing::Sym(name.c_str(), kind, "pkg/a.go");
    f.repo = repo;
    out.push_back(std::move(f));
  }
  return out;
}

TEST(DeadCodeExplainer, MostActionableFirstWithRollUp) {
  const auto insights =
      linktest::ExplainFixture<Explainer>(std::string(TARVO_TESTDATA) + "/explain.jsonl");
  // The order shows the rank of the sort keys. Quiet is isolated and Uses merely unreferenced;
  // Uses still precedes the isolated Exported, because visibility outranks isolation. Widget
  // follows with medium confidence, and Dep comes last because its place in a dependency tree is
  // compared before everything else.
  EXPECT_THAT(linktest::Titles(insights),
              ElementsAre("Dead code candidate: function pkg.Quiet", "Dead code candidate: function pkg.Uses",
                          "Dead code candidate: function pkg.Exported", "Dead code candidate: class pkg.Widget",
                          "Dead code candidate: function external/lib.Dep",
                          "Additional dead-code candidates: 1 more (see find_orphans)"));
  const facts::Insight& exported = insights[2];
  EXPECT_EQ(exported.source, "dead-code");
  EXPECT_EQ(exported.description,
            "function \"pkg.Exported\" is isolated — nothing in the snapshot graph references it (high "
            "confidence). References are matched by short name and biased conservative, so verify against "
            "dynamic/reflective dispatch and consumers outside the snapshot before removing.");
  EXPECT_DOUBLE_EQ(exported.confidence, 0.8);
  ASSERT_TRUE(exported.evidence.has_value());
  // The second piece of evidence is the orphan's note, which carries the symbol but no file. An
  // orphan without a note, such as pkg.Uses below, has one piece only.
  ASSERT_EQ(exported.evidence->size(), 2u);
  EXPECT_EQ((*exported.evidence)[0].symbol, "pkg.Exported");
  EXPECT_EQ((*exported.evidence)[0].file, "pkg/e.go");
  EXPECT_EQ((*exported.evidence)[0].detail, "function · isolated · pkg/e.go:7");
  EXPECT_EQ((*exported.evidence)[1].detail, "exported — may be used outside this snapshot; verify before removal");
  EXPECT_TRUE((*exported.evidence)[1].file.empty());
  EXPECT_THAT(exported.actions,
              ElementsAre("Confirm no dynamic/reflective or out-of-snapshot callers, then remove the symbol"));
  EXPECT_EQ((*insights[0].evidence)[0].detail, "function · isolated · pkg/q.go");  // no line
  EXPECT_EQ(insights[1].evidence->size(), 1u);
  EXPECT_EQ((*insights[1].evidence)[0].detail, "function · unreferenced · pkg/u.go:3");
  EXPECT_DOUBLE_EQ(insights[3].confidence, 0.6);

  const facts::Insight& rollup = insights.back();
  // The title gives the sum of capped and low-confidence orphans, while the description keeps the
  // two counts apart: here 0 and 1.
  EXPECT_EQ(rollup.description,
            "0 further high/medium-confidence orphan(s) were omitted from individual insights and 1 "
            "low-confidence orphan(s) (methods/types/consts/vars — usage not edge-tracked) were not surfaced "
            "individually. Use the find_orphans tool (output_mode=full) for the complete list.");
  EXPECT_DOUBLE_EQ(rollup.confidence, 0.4);
  EXPECT_FALSE(rollup.evidence.has_value());
  EXPECT_THAT(rollup.actions,
              ElementsAre("Run find_orphans with confidence=high and visibility=unexported for the safest cleanup set"));
}

TEST(DeadCodeExplainer, CapsEachRepositoryAtFifty) {
  std::vector<facts::Fact> fs = Functions("pkg.F", 60, "one");
  // Types are low confidence and are passed over before the cap is counted, so they take none of
  // the fifty places of repository one.
  for (auto& f : Functions("pkg.T", 5, "one", "type")) fs.push_back(std::move(f));
  for (auto& f : Functions("other.G", 3, "two")) fs.push_back(std::move(f));
  const auto insights = linktest::ExplainWith<Explainer>(fs);
  std::map<std::string, int> perRepo;
  for (const auto& in : insights) {
    // The roll-up has no evidence, which keeps it out of the counts per repository.
    if (in.evidence) ++perRepo[(*in.evidence)[0].symbol.view().starts_with("pkg.") ? "one" : "two"];
  }
  EXPECT_EQ(perRepo["one"], 50);
  EXPECT_EQ(perRepo["two"], 3);
  // 50 from one, 3 from two and the roll-up.
  ASSERT_EQ(insights.size(), 54u);
  // Equal in every other key, orphans come by name: other.G before pkg.F.
  EXPECT_EQ(insights[0].title, "Dead code candidate: function other.G100");
  // Repository two fills indexes 0 to 2, so the fifty kept from one stand at 3 to 52 and end with
  // F149; F150 to F159 fall to the cap.
  EXPECT_EQ(insights[52].title, "Dead code candidate: function pkg.F149");
  // 10 over the cap plus 5 of low confidence.
  EXPECT_EQ(insights.back().title, "Additional dead-code candidates: 15 more (see find_orphans)");
  EXPECT_THAT(insights.back().description, ::testing::StartsWith("10 further high/medium-confidence orphan(s)"));
  EXPECT_THAT(insights.back().description, ::testing::HasSubstr("and 5 low-confidence orphan(s)"));
}

// The roll-up depends only on something having been left out, so it can stand alone; an empty
// store leaves nothing out and gives an empty list.
TEST(DeadCodeExplainer, LowConfidenceOnlyGivesTheRollUpAndNoOrphansNothing) {
  EXPECT_THAT(linktest::Titles(linktest::ExplainWith<Explainer>(Functions("pkg.T", 2, "", "method"))),
              ElementsAre("Additional dead-code candidates: 2 more (see find_orphans)"));
  EXPECT_TRUE(linktest::ExplainWith<Explainer>({}).empty());
}

// Marks are looked up by repository and name, not by file, so both pkg.Dead facts of repository
// one get the class. pkg.Used stays unmarked because pkg.User calls it, and pkg.Widget because a
// class reaches only medium confidence and the edit writes high-confidence classes alone.
TEST(DeadCodeAnnotator, MarksHighConfidenceOrphansOfTheirRepository) {
  facts::Fact first = testing::Sym("pkg.Dead", "function", "pkg/a.go");
  first.repo = "one";
  facts::Fact again = first;
  again.file = "pkg/b.go";
  facts::Fact elsewhere = first;
  elsewhere.repo = "two";
  facts::Fact user = testing::Sym("pkg.User", "function", "pkg/a.go", {{"calls", "pkg.Used"}});
  user.repo = "one";
  facts::Fact used = testing::Sym("pkg.Used", "function", "pkg/a.go");
  facts::Fact widget = testing::Sym("pkg.Widget", "class", "pkg/a.go");
  // Shares repository and name with a marked symbol, but the look-up skips facts whose kind is not
  // symbol.
  facts::Fact module = testing::MakeFact("module", "pkg.Dead", "pkg");
  module.repo = "one";
  linktest::Plugins plugins;
  plugins.explainers = {std::make_shared<Explainer>()};
  auto out = linktest::RunStages({first, again, elsewhere, user, used, widget, module}, plugins);
  ASSERT_TRUE(out.ok());
  std::vector<std::string> marked;
  for (const facts::Fact& f : out->store->All()) {
    if (f.Prop("orphan_class") == nullptr) continue;
    marked.push_back(f.kind.str() + " " + f.repo.str() + " " + f.name.str() + " " + f.file.str() + " " +
                     f.PropString("orphan_class").str());
  }
  EXPECT_THAT(marked, ::testing::UnorderedElementsAre("symbol one pkg.Dead pkg/a.go isolated",
                                                      "symbol one pkg.Dead pkg/b.go isolated",
                                                      "symbol one pkg.User pkg/a.go unreferenced"));
}

// The edit knows the facts of the store it read by position; a store whose
// facts lie elsewhere has its own found by name.
TEST(DeadCodeAnnotator, TheEditFindsTheFactsOfAnyStoreItIsAppliedTo) {
  const std::vector<facts::Fact> fs = {testing::Sym("pkg.Dead", "function", "pkg/a.go"),
                                       testing::Sym("pkg.User", "function", "pkg/a.go", {{"calls", "pkg.Used"}}),
                                       testing::Sym("pkg.Used", "function", "pkg/a.go")};
  // Lists every fact, marked or not, so a class written at a wrong position shows up as well as a
  // missing one. An unmarked fact ends in a blank, as its property reads as empty.
  const auto marks = [](const facts::Store& s) {
    std::vector<std::string> out;
    for (const facts::Fact& f : s.All()) {
      out.push_back(f.kind.str() + " " + f.name.str() + " " + f.PropString("orphan_class").str());
    }
    return out;
  };
  const std::vector<std::string> want = {"symbol pkg.Dead isolated", "symbol pkg.User unreferenced",
                                         "symbol pkg.Used "};
  Explainer ex;
  facts::Store read;
  read.Add(fs);
  // Prepare takes the store as const and writes nothing to it; the marks appear only when the
  // returned edit is applied. Without sources, orphan classes are all it decides.
  auto edit = ex.Prepare(base::Context::background(), read, nullptr);
  ASSERT_TRUE(edit.ok());
  ASSERT_TRUE(*edit);
  // The extra fact moves each symbol on by one: pkg.Dead goes from position 0 to 1, so the old
  // positions would put its class on the module. The edit sees another list start and 4 facts
  // instead of 3, and searches again.
  facts::Store shifted;  // the same symbols after a module fact
  shifted.Add(testing::MakeFact("module", "pkg", "pkg"));
  shifted.Add(fs);
  (*edit)(shifted);
  std::vector<std::string> shiftedWant = {"module pkg "};
  shiftedWant.insert(shiftedWant.end(), want.begin(), want.end());
  EXPECT_EQ(marks(shifted), shiftedWant);
  (*edit)(read);
  // The new search was local to the previous call, so the edit still holds the positions Prepare
  // found and can serve the store it was made from.
  EXPECT_EQ(marks(read), want);
}

// Annotate's answer serves the next Explain on the same store once; an
// edit the key cannot see shows which answer Explain gave.
TEST(DeadCodeExplainer, ExplainReusesAnnotateOnceForTheSameStore) {
  const auto titles = [](const base::Result<plugin::InsightList>& r) {
    return r.ok() ? linktest::Titles(*r) : std::vector<std::string>{"error"};
  };
  // Changes what a fresh detection answers but not the address, fact count or list start by which
  // a store is recognised. A high title therefore means the kept answer, a low one a new
  // detection.
  const auto demote = [](facts::Store& s) {  // a function becomes a method: low confidence
    s.UpdateWhere([](facts::Fact& f) { f.SetProp("symbol_kind", "method"); });
  };
  const auto ctx = base::Context::background();
  const std::vector<std::string> high = {"Dead code candidate: function pkg.Dead"};
  const std::vector<std::string> low = {"Additional dead-code candidates: 1 more (see find_orphans)"};
  Explainer ex;

  facts::Store store;
  store.Add(testing::Sym("pkg.Dead", "function", "pkg/a.go"));
  ASSERT_TRUE(ex.Annotate(ctx, store).ok());
  demote(store);
  EXPECT_EQ(titles(ex.Explain(ctx, store)), high);  // kept
  EXPECT_EQ(titles(ex.Explain(ctx, store)), low);   // used up

  facts::Store grown;
  grown.Add(testing::Sym("pkg.Dead", "function", "pkg/a.go"));
  ASSERT_TRUE(ex.Annotate(ctx, grown).ok());
  demote(grown);
  // The count goes from 1 to 2, so the kept orphans no longer match. Detection runs anew and finds
  // two methods, both of low confidence.
  grown.Add(testing::Sym("pkg.User", "method", "pkg/a.go", {{"calls", "pkg.Other"}}));
  EXPECT_EQ(titles(ex.Explain(ctx, grown)), (std::vector<std::string>{
                                                "Additional dead-code candidates: 2 more (see find_orphans)"}));

  // Explain moves the kept orphans out before it compares stores, so a call on another store uses
  // them up as well.
  facts::Store other;
  other.Add(testing::Sym("pkg.Dead", "method", "pkg/a.go"));
  ASSERT_TRUE(ex.Annotate(ctx, store).ok());
  EXPECT_EQ(titles(ex.Explain(ctx, other)), low);  // another store
  EXPECT_EQ(titles(ex.Explain(ctx, store)), low);  // dropped by the miss
}

}  // namespace
}  // namespace tarvo::orphans
