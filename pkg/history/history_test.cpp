/*
 * Checks how a history entry is summarised, shortened, digested and stored as JSON. Small builders
 * make the inputs: a Summary from a set of counts, an Entry with its fields filled, and metadata
 * for the epoch cases to vary. Expected texts and digests are written out literally, so a change
 * in wording, key order or hash input fails here. The JSON cases hold the encoder to a fixed text
 * first and then use it to judge the decoder.
 */
#include "pkg/history/history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/json_writer.h"

namespace tarvo::history {
namespace {

using ::testing::HasSubstr;

// The counts of a summary, in field order; every member has a default so
// that cases name only what they set.
struct HeadlineTestCounts {
  // The order of the members matters: EntryTestFull fills them by position, so a new count in the
  // middle would shift its numbers. Designated initialisers have to follow the same order.
  int64_t facts_added = 0, facts_removed = 0, facts_changed = 0, edges_added = 0, edges_removed = 0, findings_new = 0,
          findings_resolved = 0, fact_count = 0, insight_count = 0;
  bool initial = false, incomparable = false, by_kind = false;
};

Summary HeadlineTestSummary(const HeadlineTestCounts& c) {
  Summary s;
  s.FactsAdded = c.facts_added;
  s.FactsRemoved = c.facts_removed;
  s.FactsChanged = c.facts_changed;
  s.EdgesAdded = c.edges_added;
  s.EdgesRemoved = c.edges_removed;
  s.FindingsNew = c.findings_new;
  s.FindingsResolved = c.findings_resolved;
  s.FactCount = c.fact_count;
  s.InsightCount = c.insight_count;
  s.Initial = c.initial;
  s.Incomparable = c.incomparable;
  // One kind makes ByKind non-empty while the counts stay as given, which lets a case show that
  // the map alone is no change.
  if (c.by_kind) s.ByKind["service"] = 1;
  return s;
}

TEST(SummaryHeadline, NamesEachMovedCountInFixedOrder) {
  struct Case {
    const char* name;
    HeadlineTestCounts counts;
    std::string want;
  };
  // The worked example leaves edges_removed at zero, so its last part reads "+4 edges" and not
  // "+4/-0 edges"; a part whose counts are all zero drops out together with its separator.
  const std::vector<Case> cases = {
      {"initial with zero totals", {.initial = true}, "initial: 0 facts, 0 findings"},
      {"initial ignores delta counts",
       {.facts_added = 3, .findings_new = 1, .fact_count = 42, .insight_count = 7, .initial = true},
       "initial: 42 facts, 7 findings"},
      {"nothing moved", {.fact_count = 10}, "no architectural change"},
      {"incomparable is not shown", {.incomparable = true}, "no architectural change"},
      {"by kind alone is no change", {.by_kind = true}, "no architectural change"},
      {"worked example",
       {.facts_added = 5,
        .facts_removed = 2,
        .facts_changed = 3,
        .edges_added = 4,
        .findings_new = 2,
        .findings_resolved = 1},
       "2 new findings \u00b7 1 resolved \u00b7 +5/-2 facts \u00b7 ~3 changed \u00b7 +4 edges"},
      {"one new finding is singular", {.findings_new = 1}, "1 new finding"},
      {"only removals", {.facts_removed = 3, .edges_removed = 1}, "-3 facts \u00b7 -1 edges"},
      {"edges both ways", {.edges_added = 2, .edges_removed = 9}, "+2/-9 edges"},
  };
  for (const Case& c : cases) EXPECT_EQ(HeadlineTestSummary(c.counts).Headline(), c.want) << c.name;
}

TEST(SummaryEmpty, OnlyDeltaCountsCount) {
  EXPECT_TRUE(
      HeadlineTestSummary({.fact_count = 5, .insight_count = 1, .initial = true, .incomparable = true, .by_kind = true})
          .Empty());
  int64_t Summary::*const counts[] = {&Summary::FactsAdded,      &Summary::FactsRemoved, &Summary::FactsChanged,
                                      &Summary::EdgesAdded,      &Summary::EdgesRemoved, &Summary::FindingsNew,
                                      &Summary::FindingsResolved};
  for (auto field : counts) {
    // A fresh Summary for each field proves that this one count is enough by itself; a shared one
    // would hide a count that Empty forgets.
    Summary s;
    s.*field = 1;
    EXPECT_FALSE(s.Empty());
  }
}

TEST(ShortIDAndAccessors, CutTheIdAndReadTheGitState) {
  // The part up to the colon is dropped and seven characters are kept; an id with fewer, such as
  // "abc", comes back whole.
  EXPECT_EQ(ShortID("sha256:0123456789abcdef"), "0123456");
  EXPECT_EQ(ShortID("0123456789"), "0123456");
  EXPECT_EQ(ShortID("sha256:abc"), "abc");
  EXPECT_EQ(ShortID(""), "");

  Entry bare;
  bare.ID = "sha256:feedfacecafe";
  // Without git state there is no commit to point at, so the entry counts as working and both
  // accessors give an empty text.
  EXPECT_TRUE(bare.Working());
  EXPECT_EQ(bare.Commit(), "");
  EXPECT_EQ(bare.Ref(), "");
  EXPECT_EQ(bare.Short(), "feedfac");

  Entry clean;
  clean.Git = facts::GitInfo{"main", "abc123", false, ""};
  EXPECT_FALSE(clean.Working());
  EXPECT_EQ(clean.Commit(), "abc123");
  EXPECT_EQ(clean.Ref(), "main");
  clean.Git->dirty = true;
  EXPECT_TRUE(clean.Working());
}

facts::SnapshotMeta EpochTestMeta() {
  facts::SnapshotMeta m;
  m.tarvo_version = "0.9.0";
  m.extractor_version = "ext2";
  m.config_hash = "cfg";
  m.ignore_glob_hash = "ign";
  // Left unsorted, so that the digest test can tell whether Epoch sorts the names.
  m.extractors = facts::StringList{"ts", "go"};
  m.explainers = facts::StringList{"cycles"};
  return m;
}

TEST(Epoch, DigestsVersionsHashesAndSortedPluginSets) {
  facts::SnapshotMeta m = EpochTestMeta();
  EXPECT_EQ(Epoch(m), "8ea1d1d53a58");
  // Epoch has to sort a copy of the names; sorting the caller's list in place would show up here.
  EXPECT_EQ(*m.extractors, (facts::StringList{"ts", "go"})) << "the meta's lists stay as they were";

  m.extractors = facts::StringList{"go", "ts"};
  EXPECT_EQ(Epoch(m), "8ea1d1d53a58");

  EXPECT_EQ(Epoch(facts::SnapshotMeta{}), "79a414a9b04c") << "absent lists hash as empty ones";

  // The end marks keep a plug-in from sliding between the two lists.
  facts::SnapshotMeta moved = EpochTestMeta();
  moved.extractors = facts::StringList{"go", "ts", "cycles"};
  moved.explainers = facts::StringList{};
  EXPECT_NE(Epoch(moved), Epoch(EpochTestMeta()));

  facts::SnapshotMeta other = EpochTestMeta();
  other.config_hash = "cfg2";
  EXPECT_NE(Epoch(other), Epoch(EpochTestMeta()));
}

std::string EntryTestJSON(const Entry& e) {
  std::string out;
  base::JsonWriter w(out);
  WriteJSON(w, e);
  return out;
}

Entry EntryTestFull() {
  Entry e;
  e.ID = "sha256:aa";
  e.Repo = "shop";
  e.Seq = 3;
  e.At = "2025-01-02T03:04:05Z";
  e.Epoch = "0123456789ab";
  e.Git = facts::GitInfo{"main", "c0ffee", true, "githost/shop"};
  e.Parents = {"p1", "p2"};
  e.Repos = {RepoRef{"api", "c1", true}, RepoRef{"web", "", false}};
  e.Summary = HeadlineTestSummary({1, 2, 3, 4, 5, 6, 7, 8, 9, true, true});
  // Given out of key order on purpose of the check: the expected JSON has "endpoint" before
  // "service".
  e.Summary.ByKind = {{"service", -1}, {"endpoint", 2}};
  e.Refs = {"v1"};
  e.Origin = "laptop";
  e.Blob = BlobRef{2, 64};
  return e;
}

TEST(EntryJSON, WritesKeysInTableOrderAndLeavesOutEmptyOnes) {
  EXPECT_EQ(EntryTestJSON(EntryTestFull()),
            R"({"id":"sha256:aa","repo":"shop","seq":3,"at":"2025-01-02T03:04:05Z","epoch":"0123456789ab",)"
            R"("git":{"ref":"main","commit":"c0ffee","dirty":true,"remote":"githost/shop"},"parents":["p1","p2"],)"
            R"("repos":[{"label":"api","commit":"c1","dirty":true},{"label":"web"}],)"
            R"("summary":{"facts_added":1,"facts_removed":2,"facts_changed":3,"edges_added":4,"edges_removed":5,)"
            R"("findings_new":6,"findings_resolved":7,"by_kind":{"endpoint":2,"service":-1},"fact_count":8,)"
            R"("insight_count":9,"initial":true,"incomparable":true},"refs":["v1"],"origin":"laptop",)"
            R"("blob":{"segment":2,"member":64}})");

  // The identifying fields and the summary are written even when empty, and inside the summary
  // only the two totals are.
  EXPECT_EQ(EntryTestJSON(Entry{}),
            R"({"id":"","repo":"","seq":0,"at":"","epoch":"","summary":{"fact_count":0,"insight_count":0}})");
}

TEST(EntryJSON, DecodesWhatItWritesAndSkipsUnknownKeys) {
  const Entry full = EntryTestFull();
  auto back = DecodeEntry(EntryTestJSON(full));
  ASSERT_TRUE(back.ok()) << back.error().message();
  // Comparing the encoded texts covers the fields that have no comparison of their own below.
  EXPECT_EQ(EntryTestJSON(*back), EntryTestJSON(full));
  EXPECT_EQ(back->Summary, full.Summary);
  EXPECT_EQ(back->Repos, full.Repos);
  EXPECT_EQ(back->Blob, full.Blob);

  // Unknown keys stand both at the top level, with a nested value, and inside the summary. Reading
  // "seq" right after the nested one shows that exactly that value was skipped, and a null "git"
  // reads as absent.
  auto extra = DecodeEntry(R"({"id":"sha256:bb","future":{"x":[1,2]},"seq":4,"git":null,"summary":{"new_count":1}})");
  ASSERT_TRUE(extra.ok()) << extra.error().message();
  EXPECT_EQ(extra->ID, "sha256:bb");
  EXPECT_EQ(extra->Seq, 4);
  EXPECT_FALSE(extra->Git.has_value());
  EXPECT_FALSE(extra->Blob.has_value());
}

TEST(EntryJSON, RefusesWhatIsNoEntry) {
  // In order: an object that is not closed, a top-level array, text for a number, text for a count
  // inside by_kind, and text for a list.
  const char* bad[] = {R"({"id":"x")", R"([1,2])", R"({"seq":"three"})", R"({"summary":{"by_kind":{"a":"b"}}})",
                       R"({"refs":"v1"})"};
  for (const char* json : bad) EXPECT_FALSE(DecodeEntry(json).ok()) << json;
  EXPECT_THAT(DecodeEntry(R"({"seq":"three"})").error().message(), HasSubstr("seq"));
}

}  // namespace
}  // namespace tarvo::history
