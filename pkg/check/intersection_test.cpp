/*
 * Exercises the regrading of a declined verdict at three levels: the map of ownership tests, the
 * comparison of producer names, and the reduction of snapshots. The builders make facts, evidence,
 * findings and whole snapshots from a few arguments. Most regrading tests grade a snapshot pair
 * once with IsectGraded, check why it was declined, then hand the verdict and the same pair to
 * IsectRegrade and read the partial result. The last test skips grading and drives the matchers
 * directly, because which fact or finding went to which producer, and what the matchers remember
 * between sides, shows best there.
 */
#include "pkg/check/intersection.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/diff/diff.h"
#include "pkg/plugin/optional.h"

namespace tarvo::check {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// ---------------------------------------------------------------------------
// Fixture builders.

facts::Fact IsectFact(std::string kind, std::string name, std::string file) {
  facts::Fact f;
  f.kind = kind;
  f.name = name;
  f.file = file;
  // One fixed repo for every fact, so two facts built from equal arguments on different sides do
  // not show up as a change.
  f.repo = "app";
  return f;
}

// Takes the mark as a base::Value rather than a string so that a test can also store a mark that
// is not text. The file stays empty, which leaves the mark as the one thing that can attribute the
// fact unless the test sets a file itself.
facts::Fact IsectProvided(std::string name, base::Value provider) {
  facts::Fact f = IsectFact("symbol", std::move(name), "");
  f.SetProp("provider", std::move(provider));
  return f;
}

// The default source is the name that IsectFailOnLayers puts on the fail list, so a new finding
// built without a source counts as a regression under that policy.
Insight IsectFinding(std::string title, std::vector<facts::Evidence> evidence, std::string source = "layers") {
  Insight in;
  in.title = std::move(title);
  in.source = std::move(source);
  in.confidence = 1.0;
  in.evidence = std::move(evidence);
  return in;
}

// Names a file and no fact, so a match on this evidence can come only from a removed file or an
// ownership test, not from a removed fact's name.
facts::Evidence IsectAtFile(std::string file) {
  facts::Evidence e;
  e.file = file;
  return e;
}

// The counterpart with a fact name and no file: it can match only through the names of removed
// facts.
facts::Evidence IsectAtFact(std::string name) {
  facts::Evidence e;
  e.fact = name;
  return e;
}

facts::ProviderRecord IsectProvider(std::string name, bool skipped = false) {
  facts::ProviderRecord p;
  p.name = std::move(name);
  p.skipped = skipped;
  return p;
}

facts::Snapshot IsectSnap(std::vector<std::string> extractors, std::vector<facts::ProviderRecord> providers,
                     std::vector<facts::Fact> fs, std::vector<Insight> insights) {
  facts::Snapshot s;
  // The metadata that is not a parameter is the same in every snapshot, so a pair differs only in
  // its producers and contents and the first grading has no other reason to decline.
  s.meta.repo_path = "/src/app";
  s.meta.tarvo_version = "1.0.0";
  s.meta.generated_at = "2026-01-02T10:00:00Z";
  s.meta.extractors = std::move(extractors);
  s.meta.explainers = std::vector<std::string>{"layers"};
  s.meta.providers = std::move(providers);
  s.facts = facts::FactList(std::move(fs));
  // Set even when the list is empty, because IsectGraded and IsectRegrade dereference the insights
  // of the current snapshot without checking.
  s.insights = std::move(insights);
  s.artifacts = std::vector<facts::Artifact>{};
  return s;
}

// Markdown pages and their facts belong to "markdown"; TypeScript to "ts".
FileOwnership IsectTwoOwners() {
  FileOwnership o;
  o["markdown"] = [](std::string_view p) { return p.ends_with(".md"); };
  o["ts"] = [](std::string_view p) { return p.ends_with(".ts"); };
  return o;
}

Policy IsectFailOnLayers() {
  Policy p;
  p.FailExplainers = {"layers"};
  return p;
}

// The first grading, as the check command makes it.
Verdict IsectGraded(const facts::Snapshot& base, const facts::Snapshot& cur, const Policy& policy) {
  auto delta = std::make_shared<const diff::SnapshotDiff>(diff::ComputeChanged(&base, &cur, std::nullopt));
  return EvaluateCurrent(delta, *cur.insights, {}, policy);
}

// The verdict is copied into the by-value parameter of RegradeIntersection, so the caller's first
// grading stays intact and can still be compared with the result. No measurements are passed, so
// the outcome rests on findings alone.
Verdict IsectRegrade(const Verdict& v, const facts::Snapshot& base, const facts::Snapshot& cur,
                const FileOwnership& owners, const Policy& policy, std::string_view focus = "",
                std::string_view other_session = "") {
  return RegradeIntersection(v, &base, &cur, owners, *cur.insights, focus, policy, {}, other_session);
}

// The baseline was taken while the Markdown extractor was enabled; the
// current run lacks it. Its pages and the finding on them are on one side
// only, the TypeScript facts on both.
struct IsectMarkdownDropped {
  // Must stay declared before base: members are initialised in declaration order and base copies
  // this finding.
  Insight page_finding = IsectFinding("docs/guide.md links nowhere", {IsectAtFile("docs/guide.md")});
  facts::Snapshot base = IsectSnap({"markdown", "ts"}, {},
                              {IsectFact("module", "src/a", "src/a.ts"), IsectFact("page", "guide", "docs/guide.md"),
                               IsectFact("page", "intro", "docs/intro.md")},
                              {page_finding});
  facts::Snapshot Current(std::vector<Insight> insights, std::vector<facts::Fact> added = {}) const {
    // Puts in front the same module fact that base holds. With nothing added, the raw delta
    // therefore loses two facts, the guide and intro pages, while the delta of the reduced
    // snapshots loses none.
    added.insert(added.begin(), IsectFact("module", "src/a", "src/a.ts"));
    return IsectSnap({"ts"}, {}, std::move(added), std::move(insights));
  }
};

// ---------------------------------------------------------------------------

class IsectFakeExtractor : public plugin::Extractor {
 public:
  // No test here runs an extraction. Only the name and whichever ownership interface a derived
  // class adds matter to OwnershipFromExtractors.
  explicit IsectFakeExtractor(std::string name) : name_(std::move(name)) {}
  base::Result<bool> Detect(std::string_view) override { return true; }
  base::Result<plugin::FactList> Extract(const base::Context&, std::string_view, const plugin::FileList&) override {
    return plugin::FactList{};
  }
  std::string Name() override { return name_; }

 private:
  std::string name_;
};

// The suffix is a parameter so that two instances can share a name yet own different files, which
// makes it visible which registration was kept.
class IsectOwningExtractor : public IsectFakeExtractor, public plugin::FileOwner {
 public:
  IsectOwningExtractor(std::string name, std::string suffix) : IsectFakeExtractor(std::move(name)), suffix_(std::move(suffix)) {}
  bool OwnsFile(std::string_view path) override { return path.ends_with(suffix_); }

 private:
  std::string suffix_;
};

// Offers only OwnsFactFile, the fallback that is used when an extractor is not a FileOwner.
class IsectPageExtractor : public IsectFakeExtractor, public plugin::FactFileOwner {
 public:
  using IsectFakeExtractor::IsectFakeExtractor;
  bool OwnsFactFile(std::string_view path) override { return path.ends_with(".md"); }
};

class IsectBothExtractor : public IsectOwningExtractor, public plugin::FactFileOwner {
 public:
  IsectBothExtractor() : IsectOwningExtractor("both", ".go") {}
  // Accepts every path on purpose: if this test were picked over OwnsFile, it would claim
  // notes.md, which the .go suffix rejects.
  bool OwnsFactFile(std::string_view) override { return true; }
};

TEST(OwnershipFromExtractors, PrefersFileOwnerSkipsNeitherAndLetsTheLaterNameWin) {
  const std::vector<std::shared_ptr<plugin::Extractor>> registered = {
      std::make_shared<IsectOwningExtractor>("ts", ".ts"),
      std::make_shared<IsectPageExtractor>("pages"),
      std::make_shared<IsectBothExtractor>(),
      std::make_shared<IsectFakeExtractor>("plain"),
      std::make_shared<IsectOwningExtractor>("ts", ".tsx"),
  };
  const FileOwnership o = OwnershipFromExtractors(registered);
  // Five registrations give three entries: "plain" offers no ownership and gets none, and the two
  // named "ts" share one.
  ASSERT_EQ(o.size(), 3u);
  EXPECT_FALSE(o.contains("plain"));
  EXPECT_TRUE(o.at("pages")("docs/a.md"));
  EXPECT_FALSE(o.at("pages")("src/a.ts"));
  EXPECT_TRUE(o.at("both")("main.go"));
  EXPECT_FALSE(o.at("both")("notes.md")) << "OwnsFile, not OwnsFactFile";
  // Neither path ends with the other's suffix, so together the two checks show that the later test
  // replaced the earlier one and was not merged with it.
  EXPECT_TRUE(o.at("ts")("view.tsx"));
  EXPECT_FALSE(o.at("ts")("view.ts")) << "the later registration replaces the earlier";
}

TEST(DisputedProducers, BothDirectionsOfBothKindsSortedWithDuplicatesKept) {
  facts::SnapshotMeta base, cur;
  // "ruby" is listed twice and is missing from the other side, so it must give two records, not
  // one.
  base.extractors = std::vector<std::string>{"ts", "markdown", "ruby", "ruby"};
  cur.extractors = std::vector<std::string>{"ts", "go"};
  // A skipped provider counts as absent although its name is listed. "scip" ran only for the
  // baseline and "dead" only for the current side, so each is disputed; "lsif" ran on both and is
  // not.
  base.providers = {IsectProvider("scip"), IsectProvider("lsif"), IsectProvider("dead", true)};
  cur.providers = {IsectProvider("scip", true), IsectProvider("lsif"), IsectProvider("dead")};

  std::vector<std::string> got;
  for (const ExcludedProducer& p : disputedProducers(base, cur)) {
    EXPECT_EQ(p.BaselineFactsExcluded + p.CurrentFactsExcluded + p.BaselineFindingsExcluded +
                  p.CurrentFindingsExcluded,
              0);
    got.push_back(p.Kind + " " + p.Name + " lacked by " + p.LackedBy);
  }
  EXPECT_THAT(got, ElementsAre("extractor go lacked by baseline", "extractor markdown lacked by current",
                               "extractor ruby lacked by current", "extractor ruby lacked by current",
                               "provider dead lacked by baseline", "provider scip lacked by current"));
  // "b" stands twice in the first list but comes out once, whereas namesMissingFrom keeps both
  // copies of "z".
  EXPECT_THAT(sharedNames({"b", "a", "b", "c"}, {"c", "b"}), ElementsAre("b", "c"));
  EXPECT_THAT(namesMissingFrom({"z", "a", "z"}, {"a"}), ElementsAre("z", "z"));
}

TEST(RegradeIntersection, GradesTheSharedProducersAsPartial) {
  const IsectMarkdownDropped fx;
  const Policy policy = IsectFailOnLayers();
  struct Case {
    const char* name;
    std::vector<Insight> current_findings;
    std::vector<facts::Fact> added;
    std::string_view status;
    int exit_code;
  };
  // Its evidence names a TypeScript fact, which the Markdown matcher does not claim, so the
  // finding survives the reduction and is graded as new.
  const Insight fresh = IsectFinding("layer breach in src/b", {IsectAtFact("src/b")});
  const std::vector<Case> cases = {
      {"nothing new", {}, {}, kPartialClean, 0},
      {"a new breach among shared facts", {fresh}, {IsectFact("module", "src/b", "src/b.ts")}, kPartialRegression, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const facts::Snapshot cur = fx.Current(c.current_findings, c.added);
    const Verdict first = IsectGraded(fx.base, cur, policy);
    ASSERT_EQ(first.Status, kIncomparable);
    // The extractor set has to be the only blocking kind. With a second one the regrading would
    // return the verdict unchanged and the checks below would test nothing.
    ASSERT_THAT(first.BlockingKinds, ElementsAre(diff::kExtractorSet));

    const Verdict v = IsectRegrade(first, fx.base, cur, IsectTwoOwners(), policy);
    EXPECT_EQ(v.Status, c.status);
    EXPECT_EQ(v.ExitCode(), c.exit_code);
    EXPECT_THAT(v.ComparabilityWarnings, IsEmpty()) << "the reduced metadata agree";
    EXPECT_THAT(v.Resolved, IsEmpty()) << "the page finding was removed, not resolved";
    EXPECT_EQ(v.FactsRemoved, 0) << "the pages were removed from the baseline, not from the code";
    ASSERT_TRUE(v.Intersection);
    EXPECT_THAT(v.Intersection->SharedExtractors, ElementsAre("ts"));
    EXPECT_THAT(v.Intersection->SharedProviders, IsEmpty());
    ASSERT_EQ(v.Intersection->Excluded.size(), 1u);
    const ExcludedProducer& p = v.Intersection->Excluded[0];
    EXPECT_EQ(p.Name, "markdown");
    EXPECT_EQ(p.Kind, "extractor");
    EXPECT_EQ(p.LackedBy, "current");
    // The two facts are docs/guide.md and docs/intro.md, and the finding is the one whose evidence
    // is docs/guide.md. The current side counts zero because none of its facts or findings touches
    // a .md file.
    EXPECT_EQ(p.BaselineFactsExcluded, 2);
    EXPECT_EQ(p.CurrentFactsExcluded, 0);
    EXPECT_EQ(p.BaselineFindingsExcluded, 1);
    EXPECT_EQ(p.CurrentFindingsExcluded, 0);
  }
}

TEST(RegradeIntersection, ProviderLackedByTheBaselineIsExcludedFromTheCurrentSide) {
  const Insight provided = IsectFinding("unresolved call", {IsectAtFact("scip:User.save")});
  // Both snapshots list "scip", but it is skipped here, and that alone makes the provider sets
  // differ.
  const facts::Snapshot base = IsectSnap({"ts"}, {IsectProvider("scip", true)}, {IsectFact("module", "src/a", "src/a.ts")}, {});
  const facts::Snapshot cur = IsectSnap({"ts"}, {IsectProvider("scip")},
                                   {IsectFact("module", "src/a", "src/a.ts"),
                                    IsectProvided("scip:User.save", base::Value(base::Str("scip")))},
                                   {provided});
  const Verdict first = IsectGraded(base, cur, IsectFailOnLayers());
  ASSERT_THAT(first.BlockingKinds, ElementsAre(diff::kProviderSet));

  const Verdict v = IsectRegrade(first, base, cur, IsectTwoOwners(), IsectFailOnLayers());
  EXPECT_EQ(v.Status, kPartialClean) << "the provider's finding went with its fact";
  // Unreduced, the current side has one fact more than the baseline, scip:User.save. With it
  // removed, both sides hold just src/a.
  EXPECT_EQ(v.FactsAdded, 0);
  ASSERT_TRUE(v.Intersection);
  ASSERT_EQ(v.Intersection->Excluded.size(), 1u);
  const ExcludedProducer& p = v.Intersection->Excluded[0];
  EXPECT_EQ(p.Kind + " " + p.Name + " " + p.LackedBy, "provider scip baseline");
  EXPECT_EQ(p.CurrentFactsExcluded, 1);
  EXPECT_EQ(p.CurrentFindingsExcluded, 1);
}

TEST(RegradeIntersection, LeavesVerdictsItCannotRegrade) {
  const IsectMarkdownDropped fx;
  const facts::Snapshot cur = fx.Current({});
  const Verdict declined = IsectGraded(fx.base, cur, IsectFailOnLayers());

  Verdict mixed = declined;
  mixed.BlockingKinds.push_back(std::string(diff::kVersionMismatch));
  Verdict provider_only = declined;  // the set differed in something but which providers ran
  provider_only.BlockingKinds = {std::string(diff::kProviderSet)};
  // Same extractors as the baseline and no providers, so the list of disputed producers is empty
  // and there is nothing to exclude, although the verdict names the provider set as its blocking
  // kind.
  const facts::Snapshot same_producers = IsectSnap({"markdown", "ts"}, {}, {}, {});
  Verdict clean = declined;
  // Only the status changes and the blocking kinds stay, so it is the status that must stop the
  // regrading.
  clean.Status = std::string(kClean);

  struct Case {
    const char* name;
    const Verdict* verdict;
    const facts::Snapshot* base;
    const facts::Snapshot* cur;
  };
  const std::vector<Case> cases = {
      {"graded already", &clean, &fx.base, &cur},
      {"another blocking kind too", &mixed, &fx.base, &cur},
      {"no baseline", &declined, nullptr, &cur},
      {"no current", &declined, &fx.base, nullptr},
      {"no producer disputed", &provider_only, &fx.base, &same_producers},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Called directly, not through IsectRegrade, which takes references and reads the current
    // insights and so cannot pass a null snapshot.
    const Verdict v = RegradeIntersection(*c.verdict, c.base, c.cur, IsectTwoOwners(), {}, "", IsectFailOnLayers(), {}, "");
    EXPECT_EQ(v.Status, c.verdict->Status);
    EXPECT_FALSE(v.Intersection);
    EXPECT_EQ(v.ComparabilityWarnings, c.verdict->ComparabilityWarnings);
  }
}

TEST(RegradeIntersection, ExtractorWithoutOwnershipKeepsTheDecline) {
  const IsectMarkdownDropped fx;
  const facts::Snapshot cur = fx.Current({});
  const Verdict first = IsectGraded(fx.base, cur, IsectFailOnLayers());
  FileOwnership owners = IsectTwoOwners();
  // Markdown is the disputed extractor, so it is the one whose missing test matters; the entry of
  // the shared "ts" stays in place.
  owners.erase("markdown");

  const Verdict v = IsectRegrade(first, fx.base, cur, owners, IsectFailOnLayers());
  EXPECT_EQ(v.Status, kIncomparable);
  // A standing decline exits with 3, distinct from the 1 of a partial regression and the 0 of a
  // partial clean result.
  EXPECT_EQ(v.ExitCode(), 3);
  EXPECT_FALSE(v.Intersection);
  // Compared with the first grading, so the check holds however many warnings that one produced.
  // It is an ASSERT because back() below needs a non-empty list.
  ASSERT_EQ(v.ComparabilityWarnings.size(), first.ComparabilityWarnings.size() + 1);
  EXPECT_EQ(v.ComparabilityWarnings.back(),
            "cannot grade the intersection: extractor markdown declares no file ownership, so its facts cannot be "
            "attributed — the decline stands");
}

TEST(RegradeIntersection, CarriesTheOtherSessionReasonAndTheFocus) {
  const IsectMarkdownDropped fx;
  const Insight elsewhere = IsectFinding("layer breach in lib/z", {IsectAtFact("lib/z")});
  // lib/z is a shared TypeScript fact absent from the baseline, and the finding names it. Both
  // survive the reduction, so only the focus can take them out of the grading.
  const facts::Snapshot cur = IsectSnap({"ts"}, {},
                                   {IsectFact("module", "src/a", "src/a.ts"), IsectFact("module", "lib/z", "lib/z.ts")},
                                   {elsewhere});
  const Verdict first = IsectGraded(fx.base, cur, IsectFailOnLayers());

  const Verdict unfocused = IsectRegrade(first, fx.base, cur, IsectTwoOwners(), IsectFailOnLayers(), "", "another session holds it");
  EXPECT_EQ(unfocused.Status, kPartialRegression);
  EXPECT_THAT(unfocused.AdvisoryKinds, ElementsAre(diff::kOtherSession));
  EXPECT_THAT(unfocused.ComparabilityWarnings, ElementsAre("another session holds it"));
  EXPECT_EQ(unfocused.FactsAdded, 1);

  // The focus src/a keeps lib/z out of the delta, so the added count falls from 1 to 0 and the
  // breach no longer fails. The session reason is left empty here, so no advisory kind appears.
  const Verdict focused = IsectRegrade(first, fx.base, cur, IsectTwoOwners(), IsectFailOnLayers(), "src/a");
  EXPECT_EQ(focused.Status, kPartialClean) << "the breach lies outside the focus";
  EXPECT_EQ(focused.FactsAdded, 0);
  EXPECT_THAT(focused.AdvisoryKinds, IsEmpty());
}

TEST(ExcludeSide, AttributesEachFactAndFindingOnce) {
  // "markdown" owns .md files, "scip" provides facts: a Markdown fact with
  // the provider mark is the extractor's alone.
  std::vector<ExcludedProducer> producers(3);
  // The matchers built below count through pointers into this vector. It is sized up front and
  // must not grow or be destroyed while they are in use.
  producers[0] = {"markdown", "extractor", "current"};
  producers[1] = {"unused", "extractor", "current"};
  producers[2] = {"scip", "provider", "current"};
  FileOwnership owners = IsectTwoOwners();
  // Even a producer that claims nothing needs an ownership test, since newProducerMatchers fails
  // for an extractor without one.
  owners["unused"] = [](std::string_view p) { return p.ends_with(".rb"); };
  auto matchers = newProducerMatchers(producers, owners);
  ASSERT_TRUE(matchers.ok());

  facts::Fact both = IsectProvided("doc:scip", base::Value(base::Str("scip")));
  // With this file the fact fits two matchers: "markdown" by its suffix and "scip" by its mark.
  // The earlier matcher wins, so the order of producers decides who is charged.
  both.file = "docs/a.md";
  const std::vector<facts::Fact> fs = {
      both,
      IsectFact("page", "", ""),                               // no file: never an extractor's
      IsectProvided("untyped", base::Value(int64_t{1})),       // provider mark not text
      IsectProvided("scip:x", base::Value(base::Str("scip"))),  // the provider's
      IsectFact("module", "src/a", "src/a.ts"),
  };
  const std::vector<Insight> insights = {
      IsectFinding("owned file, no fact of it removed", {IsectAtFile("docs/other.md")}),
      IsectFinding("names a provided fact", {IsectAtFile("src/a.ts"), IsectAtFact("scip:x")}),
      IsectFinding("shared", {IsectAtFile("src/a.ts")}),
  };
  // The producer lists are left empty because the reduction goes by the matchers it is given.
  const facts::Snapshot side = IsectSnap({}, {}, fs, insights);
  const facts::Snapshot out = excludeSide(side, kSideBaseline, *matchers);

  ASSERT_TRUE(out.facts);
  std::vector<std::string> kept;
  for (const facts::Fact& f : *out.facts) kept.push_back(f.name.str());
  // Two of the five facts go, doc:scip and scip:x. The one without a file and the one with a
  // numeric mark match no producer and stay.
  EXPECT_THAT(kept, ElementsAre("", "untyped", "src/a"));
  ASSERT_TRUE(out.insights);
  ASSERT_EQ(out.insights->size(), 1u);
  EXPECT_EQ(out.insights->front().title, "shared");
  EXPECT_EQ(side.facts->size(), 5u) << "the input is not changed";

  EXPECT_EQ(producers[0].BaselineFactsExcluded, 1);
  EXPECT_EQ(producers[0].BaselineFindingsExcluded, 1);
  EXPECT_EQ(producers[1].BaselineFactsExcluded + producers[1].BaselineFindingsExcluded, 0);
  // One, not two: doc:scip was already charged to "markdown", which leaves scip:x.
  EXPECT_EQ(producers[2].BaselineFactsExcluded, 1);
  EXPECT_EQ(producers[2].BaselineFindingsExcluded, 1);
  EXPECT_EQ(producers[0].CurrentFactsExcluded + producers[2].CurrentFactsExcluded, 0);

  // A second side starts from empty name and file sets.
  (void)excludeSide(IsectSnap({}, {}, {}, {}), kSideCurrent, *matchers);
  // This finding matched while the set held scip:x from the first side. Reducing an empty side
  // cleared the set, so matchesInsight answers only for the side that was reduced last.
  EXPECT_FALSE(matchesInsight((*matchers)[2], insights[1]));
}

}  // namespace
}  // namespace tarvo::check
