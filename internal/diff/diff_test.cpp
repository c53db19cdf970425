/*
 * Checks the delta between two snapshots by building small ones, running Compute or ComputeChanged
 * on them and comparing the resulting lists with literal expectations. Facts pair by key and count
 * as changed by their props, relations become a set of edges, and what the change touched then
 * helps to choose the bucket of an unpaired finding, so the facts in the finding tests matter as
 * much as the findings. One test replaces the literals with a second, map-based calculation over
 * thousands of random facts. The tests of Comparability, Empty, Focused and touchedNames fill
 * their objects by hand, without Compute.
 */
#include "internal/diff/diff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "internal/diff/counts.h"
#include "internal/diff/deltatest.h"
#include "internal/diff/identity.h"
#include "internal/facts/snapshot.h"

namespace tarvo::diff::computetest {
namespace {

using deltatest::DiffJSON;
using deltatest::MakeEvidence;
using deltatest::MakeFact;
using deltatest::MakeFinding;
using deltatest::MakeSnapshot;
using deltatest::RuleDecl;
using deltatest::Titles;
using deltatest::WithProps;
using deltatest::WithRelation;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Keeps the order of the input, so an ElementsAre on the result checks the sorting of the edges as
// well as their content. An empty repository leaves the text starting with a bar, as in
// "|a|imports|b".
std::vector<std::string> EdgeKeys(const std::vector<Edge>& edges) {
  std::vector<std::string> out;
  for (const Edge& e : edges) out.push_back(e.Repo + "|" + e.Source + "|" + e.Kind + "|" + e.Target);
  return out;
}

TEST(ComparabilityTest, InvalidatingKinds) {
  // The flag says whether a warning of that kind makes the delta itself meaningless. Four kinds
  // are only remarks: kPreReceipt, kExplainerSet, kStaleBaseline and kOtherSession.
  const std::pair<std::string_view, bool> kinds[] = {
      {kRepoLabel, true},     {kDifferentRepo, true},  {kPreReceipt, false},     {kVersionMismatch, true},
      {kExtractorSet, true},  {kProviderSet, true},    {kExplainerSet, false},   {kIgnoreGlobs, true},
      {kInvertedPair, true},  {kStaleBaseline, false}, {kUnionMembership, true}, {kUnclassified, true},
      {kOtherSession, false},
  };
  for (const auto& [kind, invalidates] : kinds) {
    Comparability c;
    // A harmless kind goes in first, so HasKind and InvalidatesDelta must look past the first
    // warning to give the right answer for the kind under test.
    c.add(kStaleBaseline, "old");
    c.add(kind, "why");
    EXPECT_TRUE(c.HasKind(kind));
    EXPECT_EQ(c.InvalidatesDelta(), invalidates) << kind;
  }
  Comparability none;
  EXPECT_FALSE(none.HasKind(kPreReceipt));
  EXPECT_FALSE(none.InvalidatesDelta());
}

TEST(SnapshotDiffTest, EmptyLooksAtEveryList) {
  // Each entry puts one default-constructed element into one list. A list added to SnapshotDiff
  // needs an entry here too, or Empty could overlook it without a test failing.
  const std::vector<void (*)(SnapshotDiff&)> fill = {
      [](SnapshotDiff& d) { d.FactsAdded.emplace_back(); },
      [](SnapshotDiff& d) { d.FactsRemoved.emplace_back(); },
      [](SnapshotDiff& d) { d.FactsChanged.emplace_back(); },
      [](SnapshotDiff& d) { d.EdgesAdded.emplace_back(); },
      [](SnapshotDiff& d) { d.EdgesRemoved.emplace_back(); },
      [](SnapshotDiff& d) { d.FindingsNew.emplace_back(); },
      [](SnapshotDiff& d) { d.FindingsResolved.emplace_back(); },
      [](SnapshotDiff& d) { d.FindingsNewIncidental.emplace_back(); },
      [](SnapshotDiff& d) { d.FindingsResolvedIncidental.emplace_back(); },
      [](SnapshotDiff& d) { d.FindingsSilenced.emplace_back(); },
      [](SnapshotDiff& d) { d.FindingsUndeclared.emplace_back(); },
      [](SnapshotDiff& d) { d.FindingsDeclared.emplace_back(); },
      [](SnapshotDiff& d) { d.FindingsUnattributed.emplace_back(); },
      [](SnapshotDiff& d) { d.FindingsChanged.emplace_back(); },
  };
  for (size_t i = 0; i < fill.size(); ++i) {
    // A fresh diff each time leaves exactly one list filled, so no other list can hide one that
    // Empty ignores. The number in the failure message is the zero-based position in the table.
    SnapshotDiff d;
    fill[i](d);
    EXPECT_FALSE(d.Empty()) << "list " << i;
  }
}

TEST(ComputeTest, IdenticalSnapshotsGiveNoEntries) {
  std::vector<Fact> list = {
      WithRelation(WithProps(MakeFact("module", "a", "a.go", "r", 3), {{"lang", base::Value("go")}}), "imports", "b"),
      MakeFact("module", "b", "b.go", "r"),
  };
  std::vector<Insight> insights = {MakeFinding("hotspots", "2 callers", std::vector{MakeEvidence("a")})};
  facts::Snapshot b = MakeSnapshot(list, insights);
  facts::Snapshot c = MakeSnapshot(list, insights);
  // Path and time differ on purpose: they are copied to the diff but do not count as a difference.
  b.meta.repo_path = "/src/r";
  b.meta.generated_at = "2026-01-01T00:00:00Z";
  c.meta.repo_path = "/src/r2";
  c.meta.generated_at = "2026-01-01T01:00:00Z";
  const SnapshotDiff d = Compute(&b, &c);
  // Empty speaks of the entry lists alone: it holds here although the two repositories differ and
  // a comparability warning is recorded.
  EXPECT_TRUE(d.Empty());
  EXPECT_EQ(d.BaselineRepo, "/src/r");
  EXPECT_EQ(d.CurrentRepo, "/src/r2");
  EXPECT_EQ(d.BaselineGeneratedAt, "2026-01-01T00:00:00Z");
  EXPECT_EQ(d.CurrentGeneratedAt, "2026-01-01T01:00:00Z");
  // Both present: the metadata are compared (these record no version).
  EXPECT_TRUE(d.Comparability.HasKind(kPreReceipt));
}

TEST(ComputeTest, AbsentSideContributesNothingAndIsComparable) {
  // No fact or edge mentions "zzz", so the finding's evidence is untouched by the change and the
  // finding ends up in the incidental list, not in FindingsNew.
  facts::Snapshot c = MakeSnapshot({WithRelation(MakeFact("module", "a"), "imports", "b")},
                                   {MakeFinding("hotspots", "t", std::vector{MakeEvidence("zzz")})});
  c.meta.repo_path = "/src/r";
  const SnapshotDiff d = Compute(nullptr, &c);
  // With one side missing there is no metadata to compare, so no warning is given, unlike the case
  // where both snapshots are present.
  EXPECT_TRUE(d.Comparability.Comparable);
  EXPECT_THAT(d.Comparability.Warnings, IsEmpty());
  EXPECT_EQ(d.BaselineRepo, "");
  EXPECT_EQ(d.CurrentRepo, "/src/r");
  EXPECT_THAT(d.FactsAdded, SizeIs(1));
  EXPECT_THAT(EdgeKeys(d.EdgesAdded), ElementsAre("|a|imports|b"));
  EXPECT_THAT(Titles(d.FindingsNewIncidental), ElementsAre("t"));

  // The same snapshot as baseline must mirror the first result: what was added is now removed, and
  // the new incidental finding is a resolved incidental one.
  const SnapshotDiff gone = Compute(&c, nullptr);
  EXPECT_THAT(gone.FactsRemoved, SizeIs(1));
  EXPECT_THAT(EdgeKeys(gone.EdgesRemoved), ElementsAre("|a|imports|b"));
  EXPECT_THAT(Titles(gone.FindingsResolvedIncidental), ElementsAre("t"));
  EXPECT_TRUE(Compute(nullptr, nullptr).Empty());
}

TEST(ComputeTest, FactsPairWithinAKeyByInGroupOrder) {
  // Name, file, repository and handler are fixed, so two routes made here differ by line and
  // method alone.
  const auto route = [](int32_t line, std::string_view method) {
    return WithProps(MakeFact("route", "/orders", "api.go", "shop", line),
                     {{"method", base::Value(method)}, {"handler", base::Value("list")}});
  };
  // Stored out of line order: the line-10 fact still pairs, the one on 40 is added.
  facts::Snapshot b = MakeSnapshot({route(10, "GET")});
  facts::Snapshot c = MakeSnapshot({route(40, "GET"), route(10, "GET")});
  SnapshotDiff d = Compute(&b, &c);
  // The baseline group has one member and the current group two. Sorted by group order the current
  // one reads 10, 40, so position 0 pairs with the baseline and position 1 is left over as added.
  ASSERT_THAT(d.FactsAdded, SizeIs(1));
  EXPECT_EQ(d.FactsAdded[0].line, 40);
  EXPECT_THAT(d.FactsChanged, IsEmpty());
  EXPECT_THAT(d.FactsRemoved, IsEmpty());

  // Line 9 sorts before line 10 (the line is zero-padded).
  b = MakeSnapshot({route(9, "GET")});
  c = MakeSnapshot({route(10, "GET"), route(9, "GET")});
  d = Compute(&b, &c);
  ASSERT_THAT(d.FactsAdded, SizeIs(1));
  EXPECT_EQ(d.FactsAdded[0].line, 10);

  // The method is part of a route's key: removed and added, never changed.
  b = MakeSnapshot({route(10, "GET")});
  c = MakeSnapshot({route(10, "POST")});
  d = Compute(&b, &c);
  EXPECT_THAT(d.FactsAdded, SizeIs(1));
  EXPECT_THAT(d.FactsRemoved, SizeIs(1));
  EXPECT_THAT(d.FactsChanged, IsEmpty());
}

TEST(ComputeTest, OnlyPropsMakeAPairChanged) {
  const Fact plain = MakeFact("module", "a", "a.go", "r", 1);
  // Before and after each become the single fact of a snapshot, and changed tells whether the pair
  // must show up in FactsChanged.
  struct Case {
    std::string name;
    Fact before, after;
    bool changed;
  };
  // A moved line or a new relation leaves the props alone, so the pair is not changed; the
  // relation is reported as an edge instead. For the text comparison, 1 and 1.0 are written the
  // same and count as equal, while 0.0 and -0.0 are equal as numbers but written differently.
  const Case cases[] = {
      {"line moved", plain, MakeFact("module", "a", "a.go", "r", 7), false},
      {"relation added", plain, WithRelation(plain, "imports", "b"), false},
      {"props from none to one", plain, WithProps(plain, {{"k", base::Value("v")}}), true},
      {"prop value", WithProps(plain, {{"k", base::Value("v")}}), WithProps(plain, {{"k", base::Value("w")}}), true},
      // The props texts are compared, not the values.
      {"int and float written alike", WithProps(plain, {{"k", base::Value(int64_t{1})}}),
       WithProps(plain, {{"k", base::Value(1.0)}}), false},
      {"zero and negative zero", WithProps(plain, {{"k", base::Value(0.0)}}),
       WithProps(plain, {{"k", base::Value(-0.0)}}), true},
      {"equal props", WithProps(plain, {{"k", base::Value("v")}}), WithProps(plain, {{"k", base::Value("v")}}), false},
  };
  for (const Case& tc : cases) {
    const facts::Snapshot b = MakeSnapshot({tc.before});
    const facts::Snapshot c = MakeSnapshot({tc.after});
    const SnapshotDiff d = Compute(&b, &c);
    EXPECT_EQ(d.FactsChanged.size(), tc.changed ? 1U : 0U) << tc.name;
    // No case may break the pairing: a difference outside the key must not turn into one removed
    // and one added fact.
    EXPECT_THAT(d.FactsAdded, IsEmpty()) << tc.name;
    EXPECT_THAT(d.FactsRemoved, IsEmpty()) << tc.name;
  }
}

TEST(ComputeTest, EdgesAreASetOfRelations) {
  const Fact a = MakeFact("module", "a", "a.go", "r");
  // This relation is absent from the current snapshot, so it must come out as removed although the
  // fact that carried it is still there.
  facts::Snapshot b = MakeSnapshot({WithRelation(a, "imports", "old")});
  // The same relation twice on one fact and on a second fact of that name
  // and repository is one edge.
  facts::Snapshot c =
      MakeSnapshot({WithRelation(WithRelation(WithRelation(a, "imports", "b"), "imports", "b"), "calls", "b"),
                    WithRelation(MakeFact("symbol", "a", "a.go", "r"), "imports", "b")});
  const SnapshotDiff d = Compute(&b, &c);
  // Five relations in the current snapshot would be wrong to expect here: three of them say that a
  // imports b, and they collapse to one edge beside the calls edge. The list is sorted, so calls
  // precedes imports.
  EXPECT_THAT(EdgeKeys(d.EdgesAdded), ElementsAre("r|a|calls|b", "r|a|imports|b"));
  EXPECT_THAT(EdgeKeys(d.EdgesRemoved), ElementsAre("r|a|imports|old"));
  EXPECT_THAT(d.FactsChanged, IsEmpty());
  // The names come from the edges' ends and from the added symbol fact; the module fact a is
  // paired and unchanged, so it adds nothing itself.
  EXPECT_EQ(d.touchedNames(), (std::set<std::string, std::less<>>{"a", "b", "old"}));
}

TEST(ComputeTest, FindingsPairByKeyAndSortIntoBuckets) {
  // This fact stands in the current snapshot alone, which makes "touched" a touched name. The fact
  // kept is the same on both sides, so evidence pointing at k.go is untouched.
  const Fact touched = MakeFact("module", "touched", "t.go");
  facts::Snapshot b =
      MakeSnapshot({MakeFact("module", "kept", "k.go")},
                   {MakeFinding("hotspots", "3 modules import kept", std::vector{MakeEvidence("kept")}),
                    MakeFinding("cycles", "Cycle of 2", std::vector{MakeEvidence("a"), MakeEvidence("b")}),
                    MakeFinding("hotspots", "gone and untouched", std::vector{MakeEvidence("", "", "k.go")}),
                    MakeFinding("hotspots", "gone with touched", std::vector{MakeEvidence("touched")})});
  facts::Snapshot c = MakeSnapshot(
      {MakeFact("module", "kept", "k.go"), touched},
      {MakeFinding("hotspots", "4 modules import kept", std::vector{MakeEvidence("kept")}),
       MakeFinding("cycles", "Cycle of 3", std::vector{MakeEvidence("a"), MakeEvidence("b"), MakeEvidence("c")}),
       MakeFinding("hotspots", "new and untouched", std::vector{MakeEvidence("", "", "k.go")}),
       MakeFinding("hotspots", "new without evidence"),
       MakeFinding("hotspots", "new on touched", std::vector{MakeEvidence("", "touched")}),
       MakeFinding("intent", "intent finding", std::vector{MakeEvidence("", "", "k.go")})});
  const SnapshotDiff d = Compute(&b, &c);
  // Both titles mask to "# modules import kept", so the two findings share a key and pair; the
  // differing number then makes the pair changed instead of one resolved and one new.
  ASSERT_THAT(d.FindingsChanged, SizeIs(1));
  EXPECT_EQ(d.FindingsChanged[0].Before.title, "3 modules import kept");
  EXPECT_EQ(d.FindingsChanged[0].After.title, "4 modules import kept");
  // A cycle that gains a member is another finding; nothing of the change
  // touched a, b or c.
  EXPECT_THAT(Titles(d.FindingsNewIncidental), ElementsAre("Cycle of 3", "new and untouched"));
  // Lists of findings sort by source before title, so the cycles entry comes ahead of the hotspots
  // one.
  EXPECT_THAT(Titles(d.FindingsResolvedIncidental), ElementsAre("Cycle of 2", "gone and untouched"));
  // A new finding is incidental only when its evidence shows that the change did not reach it.
  // Without evidence that cannot be shown, so the finding stays new, and the intent finding stays
  // new even though its evidence is untouched.
  EXPECT_THAT(Titles(d.FindingsNew), ElementsAre("new on touched", "new without evidence", "intent finding"));
  // The evidence names a fact added on the current side, and that is enough for a finding of the
  // baseline to count as resolved by the change.
  EXPECT_THAT(Titles(d.FindingsResolved), ElementsAre("gone with touched"));
}

TEST(ComputeTest, PairedFindingChangesOnlyByWhatIsCompared) {
  // The one evidence item is needed by the edit that writes to the first element. Title and source
  // are never edited, so the key stays the same and the pair must hold.
  const Insight base = MakeFinding("hotspots", "x", std::vector{MakeEvidence("a")});
  struct Case {
    std::string name;
    // Edits a copy of the base finding. Actions and the informational mark are not part of the
    // comparison, so editing them must report nothing.
    void (*edit)(Insight&);
    bool changed;
  };
  const Case cases[] = {
      {"confidence", [](Insight& in) { in.confidence = 0.5; }, true},
      {"not a number", [](Insight& in) { in.confidence = std::nan(""); }, true},
      {"description", [](Insight& in) { in.description = "d"; }, true},
      {"evidence detail", [](Insight& in) { (*in.evidence)[0].detail = "why"; }, true},
      {"actions", [](Insight& in) { in.actions = {"fix it"}; }, false},
      {"informational", [](Insight& in) { in.informational = true; }, false},
  };
  for (const Case& tc : cases) {
    Insight after = base;
    tc.edit(after);
    const facts::Snapshot b = MakeSnapshot({}, {base});
    const facts::Snapshot c = MakeSnapshot({}, {after});
    const SnapshotDiff d = Compute(&b, &c);
    EXPECT_EQ(d.FindingsChanged.size(), tc.changed ? 1U : 0U) << tc.name;
    EXPECT_THAT(d.FindingsNew, IsEmpty()) << tc.name;
    // Neither snapshot has facts, so nothing is touched and a finding that failed to pair would be
    // incidental; checking FindingsNew alone would miss it.
    EXPECT_THAT(d.FindingsNewIncidental, IsEmpty()) << tc.name;
  }
}

// A new verdict of a newly declared rule: where its evidence was touched
// it is new, with the reason appended, else declared.
TEST(ComputeTest, NewlyDeclaredRuleVerdicts) {
  // The first item points at the rule, the second is the witness that breaks it. The witness path
  // carries a leading "shop/" that the fact's own file lacks, which the cases below rely on.
  const Insight verdict =
      MakeFinding("constraints", "Constraint r violated: api -> db",
                  std::vector{MakeEvidence("rule: r"), MakeEvidence("", "api.Handler", "shop/src/api.go")});
  const Fact handler = MakeFact("symbol", "api.Handler", "src/api.go");
  const facts::Snapshot b = MakeSnapshot({handler});
  // The rule's declaration is in the current snapshot only; that is what makes the rule newly
  // declared. The handler is the same on both sides.
  const facts::Snapshot c = MakeSnapshot({handler, RuleDecl("r", {{"forbid", base::Value("api")}})}, {verdict});

  struct Case {
    std::string name;
    // No value and an empty list mean different things: an empty list states that no file changed,
    // while nullopt leaves the decision to the names touched in the delta.
    std::optional<std::vector<std::string>> changed;
    std::string bucket;
    std::string detail;
  };
  const Case cases[] = {
      {"the file itself changed", std::vector<std::string>{"shop/src/api.go"}, "new",
       "the rule is newly declared and the witness was touched by the changed file shop/src/api.go"},
      {"the file without its leading segment", std::vector<std::string>{"src/api.go"}, "new",
       "the rule is newly declared and the witness was touched by the changed file src/api.go"},
      {"no file changed", std::vector<std::string>{}, "declared",
       "the rule is newly declared and the witness was not touched by the change"},
      {"another file changed", std::vector<std::string>{"src/db.go"}, "declared",
       "the rule is newly declared and the witness was not touched by the change"},
      // Without a list the touched names decide; the rule's own fact was
      // added but the item pointing at it is skipped.
      {"no list", std::nullopt, "declared", "the rule is newly declared and the witness was not touched by the change"},
  };
  for (const Case& tc : cases) {
    const SnapshotDiff d = ComputeChanged(&b, &c, tc.changed);
    const std::vector<Insight>& got = tc.bucket == "new" ? d.FindingsNew : d.FindingsDeclared;
    ASSERT_THAT(got, SizeIs(1)) << tc.name;
    // Two items come from the verdict and the third is the appended reason, which must stand last.
    ASSERT_THAT(*got[0].evidence, SizeIs(3)) << tc.name;
    facts::Evidence want;
    want.fact = "classified: " + tc.bucket;
    want.detail = tc.detail;
    EXPECT_EQ(got[0].evidence->back(), want) << tc.name;
    // The verdict must land in exactly one of the two buckets, so the one not looked at above has
    // to be empty.
    EXPECT_EQ(d.FindingsNew.size() + d.FindingsDeclared.size(), 1U) << tc.name;
  }
  // The snapshot's own verdict is left as it was.
  EXPECT_THAT(*(*c.insights)[0].evidence, SizeIs(2));

  // A changed fact named by the evidence is a reason when no list is given.
  const facts::Snapshot moved = MakeSnapshot(
      {WithProps(handler, {{"exported", base::Value(true)}}), RuleDecl("r", {{"forbid", base::Value("api")}})},
      {verdict});
  // The exported prop makes the handler a changed fact, so its name is touched. The witness names
  // it as its symbol, which moves the verdict from declared to new.
  const SnapshotDiff d = Compute(&b, &moved);
  ASSERT_THAT(d.FindingsNew, SizeIs(1));
  EXPECT_EQ(d.FindingsNew[0].evidence->back().detail,
            "the rule is newly declared and the witness was touched by a changed fact, api.Handler");
}

// Sites made here with the default symbol differ in file and line alone, as several imports
// breaking the same rule do.
facts::Evidence BreachAt(std::string_view file, int32_t line, std::string_view symbol = "src/api -> src/db") {
  facts::Evidence e = MakeEvidence("src/db", symbol, file);
  e.detail = "forbidden imports edge";
  e.line = line;
  return e;
}

// Verdicts merge by title, so a file that breaks a rule another file
// already broke shows only as an evidence item: that item is a new breach.
constexpr std::string_view kBreachTitle = "Constraint r violated: src/api -> src/db via imports";

TEST(ComputeTest, ANewBreachSiteOfAVerdictIsANewFinding) {
  const auto verdict = [](std::vector<facts::Evidence> ev, std::string_view t = kBreachTitle,
                          std::string_view source = "constraints") {
    return MakeFinding(source, t, std::move(ev));
  };
  const Insight before = verdict({BreachAt("src/api/a.ts", 1)});
  // Before and after share a title and so pair as one finding. New sites are split off as a
  // finding in FindingsNew, and changed covers what differs beyond those new sites.
  struct Case {
    std::string name;
    Insight before, after;
    std::vector<std::string> added;  // file:line of the new finding's items
    bool changed;
  };
  const std::vector<Case> cases = {
      {"a new file", before, verdict({BreachAt("src/api/a.ts", 1), BreachAt("src/api/b.ts", 3)}), {"src/api/b.ts:3"},
       false},
      {"only moved lines", before, verdict({BreachAt("src/api/a.ts", 7)}), {}, true},
      {"a second import in the same file", before, verdict({BreachAt("src/api/a.ts", 1), BreachAt("src/api/a.ts", 9)}),
       {"src/api/a.ts:9"}, false},
      {"moved and added in the same file", before,
       verdict({BreachAt("src/api/a.ts", 4), BreachAt("src/api/a.ts", 9)}), {"src/api/a.ts:4"}, true},
      {"a site left and another came", verdict({BreachAt("src/api/a.ts", 1), BreachAt("src/api/c.ts", 1)}),
       verdict({BreachAt("src/api/a.ts", 1), BreachAt("src/api/b.ts", 1)}), {"src/api/b.ts:1"}, true},
      {"a site went away", verdict({BreachAt("src/api/a.ts", 1), BreachAt("src/api/b.ts", 3)}), before, {}, true},
      {"an exemption record is no verdict", verdict({BreachAt("src/api/a.ts", 1)}, "Exempted from constraint r: x"),
       verdict({BreachAt("src/api/a.ts", 1), BreachAt("src/api/b.ts", 3)}, "Exempted from constraint r: x"), {},
       true},
      {"another explainer", verdict({BreachAt("src/api/a.ts", 1)}, "Hot file", "hotspots"),
       verdict({BreachAt("src/api/a.ts", 1), BreachAt("src/api/b.ts", 3)}, "Hot file", "hotspots"), {}, true},
  };
  // Every file the cases name stands in both snapshots: a site that comes
  // to a file the baseline already had is a new breach.
  std::vector<Fact> files;
  for (std::string_view f : {"src/api/a.ts", "src/api/b.ts", "src/api/c.ts"}) files.push_back(MakeFact("file_ref", f, f));
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    const facts::Snapshot b = MakeSnapshot(files, {tc.before});
    const facts::Snapshot c = MakeSnapshot(files, {tc.after});
    const SnapshotDiff d = Compute(&b, &c);
    // When the new sites are the whole difference, they are reported in FindingsNew only; listing
    // the pair as changed too would tell the same thing twice.
    EXPECT_EQ(d.FindingsChanged.size(), tc.changed ? 1U : 0U);
    if (tc.added.empty()) {
      EXPECT_THAT(d.FindingsNew, IsEmpty());
      continue;
    }
    ASSERT_THAT(d.FindingsNew, SizeIs(1));
    EXPECT_EQ(d.FindingsNew[0].title, tc.after.title);
    std::vector<std::string> got;
    // The new finding must carry the new sites alone, not those the baseline already had, so the
    // complete list of items is compared.
    for (const facts::Evidence& e : *d.FindingsNew[0].evidence) got.push_back(e.file.str() + ":" + std::to_string(e.line));
    EXPECT_EQ(got, tc.added);
    // The counted delta agrees.
    const FindingCounts counts = ClassifyFindings({tc.before}, {tc.after}, {});
    // One pair can count in both numbers: "moved and added in the same file" gives New 1 and
    // Altered 1.
    EXPECT_EQ(counts.New, 1);
    EXPECT_EQ(counts.Altered, tc.changed ? 1 : 0);
  }
}

TEST(ComputeTest, ListsAreSortedAndEqualKeysKeepStoredOrder) {
  // Two added facts alike in every keyed part, told apart by their column.
  Fact first = MakeFact("module", "m", "m.go", "", 5);
  // The first stored fact has the larger column, so a sort that looked at the column would reverse
  // the two and fail the expectation below.
  first.column = 2;
  Fact second = first;
  second.column = 1;
  const facts::Snapshot b = MakeSnapshot({});
  const facts::Snapshot c =
      MakeSnapshot({MakeFact("module", "z"), first, second, MakeFact("config", "z"), MakeFact("module", "a")},
                   {MakeFinding("hotspots", "b"), MakeFinding("hotspots", "a"), MakeFinding("alpha", "z")});
  const SnapshotDiff d = Compute(&b, &c);
  std::vector<std::string> got;
  for (const Fact& f : d.FactsAdded) got.push_back(f.kind.str() + ":" + f.name.str() + ":" + std::to_string(f.column));
  // Here m follows z, so within a kind the name is not what is compared first. The two m facts
  // keep columns 2 and 1, their stored order.
  EXPECT_THAT(got, ElementsAre("config:z:0", "module:a:0", "module:z:0", "module:m:2", "module:m:1"));
  // None of these findings has evidence, so all of them are new; alpha's "z" leads because the
  // source is compared before the title.
  EXPECT_THAT(Titles(d.FindingsNew), ElementsAre("z", "a", "b"));
}

// The delta of generated snapshots against a plain map-based reading of the
// pairing rules, over enough facts to spread over many buckets.
TEST(ComputeTest, LargeSnapshotsAgreeWithAMapOfKeys) {
  // A fixed seed gives the same number sequence on each run. The order in which a call's arguments
  // are evaluated may still differ between compilers, so the expectations are computed from the
  // data and not written down.
  std::mt19937 rng(7);
  const auto pick = [&](int n) { return static_cast<int>(rng() % n); };
  // 12000 facts over 3000 names give about four facts per name, so names repeat and keys can have
  // several members to pair. The method is set on routes only, where it is part of the key.
  const auto randomFact = [&] {
    Fact f = MakeFact(pick(4) == 0 ? "route" : "module", "n" + std::to_string(pick(3000)),
                      "f" + std::to_string(pick(5)) + ".go", pick(2) ? "r" : "s", pick(50));
    if (f.kind == "route") f.SetProp("method", pick(2) ? "GET" : "POST");
    if (pick(2)) f.SetProp("v", int64_t{pick(3)});
    for (int k = pick(4); k > 0; --k) f.AddRelation(pick(2) ? "imports" : "calls", "n" + std::to_string(pick(3000)));
    return f;
  };
  std::vector<Fact> bl, cl;
  for (int i = 0; i < 12000; ++i) bl.push_back(randomFact());
  for (const Fact& f : bl) {
    // One roll in twenty each, about 600 facts, goes to removal, a changed prop, a new relation
    // and an extra fact; the rest are copied as they are.
    const int roll = pick(20);
    if (roll == 0) continue;  // removed
    Fact g = f;
    // Generated values of v are 0 to 2, so 9 always alters the props. Likewise "fresh" is never a
    // generated name, so the next line always adds a relation the fact did not have.
    if (roll == 1) g.SetProp("v", int64_t{9});
    if (roll == 2) g.AddRelation("calls", "fresh");
    cl.push_back(g);
    if (roll == 3) cl.push_back(randomFact());
  }
  // Shuffling keeps the stored order from hinting at the right pairs; they can be found by key and
  // group order alone.
  std::shuffle(cl.begin(), cl.end(), rng);
  const facts::Snapshot b = MakeSnapshot(bl);
  const facts::Snapshot c = MakeSnapshot(cl);
  const SnapshotDiff d = Compute(&b, &c);

  // The reference: groups in a map, each sorted by in-group order.
  const auto group = [](const std::vector<Fact>& list) {
    std::map<std::string, std::vector<std::pair<std::string, size_t>>> keyed;
    // The index is kept beside the order text so that the fact can be found again after sorting.
    for (size_t i = 0; i < list.size(); ++i) keyed[factKey(list[i])].emplace_back(intraGroupOrder(list[i]), i);
    // The pointers refer to elements of the list passed in, so that list must outlive the result
    // and not grow; bl and cl are not modified after this point.
    std::map<std::string, std::vector<const Fact*>> out;
    for (auto& [key, members] : keyed) {
      // Only the order text is compared; members with equal text stay in stored order because the
      // sort is stable.
      std::stable_sort(members.begin(), members.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
      for (const auto& m : members) out[key].push_back(&list[m.second]);
    }
    return out;
  };
  const auto bg = group(bl), cg = group(cl);
  std::vector<std::string> added, removed, changed;
  for (const auto& [key, members] : cg) {
    const auto it = bg.find(key);
    // The smaller group size is the number of pairs: 3 facts before and 5 now give 3 pairs and 2
    // added. For a key missing from the baseline it is 0, so the iterator is never dereferenced
    // below.
    const size_t paired = it == bg.end() ? 0 : std::min(it->second.size(), members.size());
    for (size_t i = 0; i < members.size(); ++i) {
      if (i >= paired) {
        added.push_back(factSortKey(*members[i]));
      } else if (propsChanged(*it->second[i], *members[i])) {
        changed.push_back(factSortKey(*it->second[i]) + "=>" + factSortKey(*members[i]));
      }
    }
  }
  for (const auto& [key, members] : bg) {
    const auto it = cg.find(key);
    // Starts after the paired members: with 5 facts before and 3 now, positions 3 and 4 are
    // removed. If the current group is as large or larger, the loop does not run.
    for (size_t i = it == cg.end() ? 0 : it->second.size(); i < members.size(); ++i) {
      removed.push_back(factSortKey(*members[i]));
    }
  }
  // Sets drop repeated relations and are ordered, which std::set_difference requires of both its
  // inputs.
  std::set<std::string> bedges, cedges;
  for (const Fact& f : bl) {
    for (const auto& r : f.Rels()) bedges.insert(edgeKey(f.repo, f.name, r.kind, r.target));
  }
  for (const Fact& f : cl) {
    for (const auto& r : f.Rels()) cedges.insert(edgeKey(f.repo, f.name, r.kind, r.target));
  }
  std::vector<std::string> edges_added, edges_removed;
  std::set_difference(cedges.begin(), cedges.end(), bedges.begin(), bedges.end(), std::back_inserter(edges_added));
  std::set_difference(bedges.begin(), bedges.end(), cedges.begin(), cedges.end(), std::back_inserter(edges_removed));
  // The maps were walked in key order, which need not be the order of factSortKey. Since the added
  // and removed lists of the diff are compared unsorted, this also checks that Compute sorts them.
  std::sort(added.begin(), added.end());
  std::sort(removed.begin(), removed.end());
  std::sort(changed.begin(), changed.end());

  const auto sortKeys = [](const std::vector<Fact>& list) {
    std::vector<std::string> out;
    for (const Fact& f : list) out.push_back(factSortKey(f));
    return out;
  };
  const auto edgeKeys = [](const std::vector<Edge>& list) {
    std::vector<std::string> out;
    for (const Edge& e : list) out.push_back(edgeKey(e));
    return out;
  };
  std::vector<std::string> got_changed;
  for (const FactChange& fc : d.FactsChanged)
    got_changed.push_back(factSortKey(fc.Before) + "=>" + factSortKey(fc.After));
  // Both sides are sorted for the changed pairs, so this test checks which facts were paired but
  // not the order in which the pairs are listed.
  std::sort(got_changed.begin(), got_changed.end());
  // Guards against an expectation that holds only because the generated data had nothing to
  // report.
  ASSERT_FALSE(added.empty());
  ASSERT_FALSE(removed.empty());
  ASSERT_FALSE(changed.empty());
  EXPECT_EQ(sortKeys(d.FactsAdded), added);
  EXPECT_EQ(sortKeys(d.FactsRemoved), removed);
  EXPECT_EQ(got_changed, changed);
  EXPECT_EQ(edgeKeys(d.EdgesAdded), edges_added);
  EXPECT_EQ(edgeKeys(d.EdgesRemoved), edges_removed);
  // The same snapshots give the same bytes.
  EXPECT_EQ(DiffJSON(Compute(&b, &c)), DiffJSON(d));
}

TEST(FocusedTest, KeepsEntriesMentioningTheFocus) {
  SnapshotDiff d;
  d.BaselineRepo = "/b";
  d.CurrentRepo = "/c";
  d.BaselineGeneratedAt = "t0";
  d.CurrentGeneratedAt = "t1";
  d.Comparability.add(kPreReceipt, "old");
  // The first fact mentions the focus in its name, the second only in its file, the third not at
  // all.
  d.FactsAdded = {MakeFact("route", "/Orders/list"), MakeFact("module", "cart", "src/ORDERS.go"),
                  MakeFact("module", "cart")};
  d.FactsRemoved = {MakeFact("module", "payments")};
  // One side is enough: the first pair is kept for its Before name, although its After name does
  // not match.
  d.FactsChanged = {{MakeFact("module", "orders-old"), MakeFact("module", "renamed")},
                    {MakeFact("module", "x"), MakeFact("module", "y")}};
  // Repo is the last member of an Edge but the first part of the text from EdgeKeys. The third
  // edge has the focus as kind and repository only, so it must be dropped.
  d.EdgesAdded = {{"a", "imports", "orders", ""}, {"orders", "calls", "b", ""}, {"a", "orders", "b", "orders"}};
  // The title matches in the first finding and the symbol of an evidence item in the second;
  // nothing in the third does.
  d.FindingsNew = {MakeFinding("hotspots", "Orders is hot"),
                   MakeFinding("hotspots", "hot", std::vector{MakeEvidence("", "svc.orders")}),
                   MakeFinding("hotspots", "cold", std::vector{MakeEvidence("", "", "x.go")})};
  d.FindingsUnattributed = {MakeFinding("constraints", "c", std::vector{MakeEvidence("", "", "orders.go")})};
  d.FindingsChanged = {{MakeFinding("hotspots", "orders"), MakeFinding("hotspots", "orders")}};

  // The focus is trimmed and case is ignored on both sides, so this finds "/Orders/list",
  // "src/ORDERS.go" and "orders-old" alike.
  const SnapshotDiff f = d.Focused("  Orders\t");
  EXPECT_EQ(f.BaselineRepo, "/b");
  EXPECT_EQ(f.CurrentGeneratedAt, "t1");
  EXPECT_EQ(f.Comparability.Warnings, d.Comparability.Warnings);
  ASSERT_THAT(f.FactsAdded, SizeIs(2));
  EXPECT_EQ(f.FactsAdded[0].name, "/Orders/list");
  EXPECT_EQ(f.FactsAdded[1].file, "src/ORDERS.go");
  EXPECT_THAT(f.FactsRemoved, IsEmpty());
  ASSERT_THAT(f.FactsChanged, SizeIs(1));
  EXPECT_EQ(f.FactsChanged[0].Before.name, "orders-old");
  // An edge matches by its ends, not by its kind or repository.
  EXPECT_THAT(EdgeKeys(f.EdgesAdded), ElementsAre("|a|imports|orders", "|orders|calls|b"));
  EXPECT_THAT(Titles(f.FindingsNew), ElementsAre("Orders is hot", "hot"));
  EXPECT_THAT(Titles(f.FindingsUnattributed), ElementsAre("c"));
  EXPECT_THAT(f.FindingsChanged, IsEmpty());

  // A focus that is blank after trimming means no filter, so the whole diff comes back, not an
  // empty one.
  EXPECT_EQ(DiffJSON(d.Focused(" \t\n")), DiffJSON(d));
  EXPECT_THAT(d.Focused("nothing mentions this").FindingsChanged, IsEmpty());
}

TEST(TouchedNamesTest, NamesOfFactsAndBothEndsOfEdges) {
  SnapshotDiff d;
  // The unnamed fact must not put an empty string into the set; the same holds for the removed
  // edge below, which has no target.
  d.FactsAdded = {MakeFact("module", "added"), MakeFact("module", "")};
  d.FactsRemoved = {MakeFact("module", "removed")};
  d.FactsChanged = {{MakeFact("module", "before"), MakeFact("module", "after")}};
  d.EdgesAdded = {{"src", "imports", "dst", "r"}};
  d.EdgesRemoved = {{"gone", "calls", "", "r"}};
  // A changed pair gives its After name only, so "before" is missing. The kind and repository of
  // an edge are not names and do not appear either.
  EXPECT_EQ(d.touchedNames(), (std::set<std::string, std::less<>>{"added", "after", "dst", "gone", "removed", "src"}));
}

}  // namespace
}  // namespace tarvo::diff::computetest
