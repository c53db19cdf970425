/*
 * Pins both halves of the census: the sentence Line writes and the counts AttachCensus gathers.
 * The Line table builds each census by hand and compares whole strings, so wording, order, plurals
 * and separators are all fixed at once. The AttachCensus tests go the other way: small helpers
 * build metadata, suppressions and findings, and the counts are read back from the returned
 * verdict. Only the last test joins the two, by passing an attached census to Line.
 */
#include "pkg/check/census.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pkg/check/verdict.h"

namespace tarvo::check {
namespace {

using ::testing::IsEmpty;

Census Recorded() {
  Census c;
  c.Recorded = true;
  return c;
}

TEST(CensusLine, NamesWhatTheRunCouldNotSee) {
  struct Case {
    std::string name;
    Census census;
    std::string want;
  };
  std::vector<Case> cases;
  cases.push_back({"nothing to report", Recorded(), "could not see: nothing"});
  {
    Census c;  // counted, but the snapshot kept no record
    // Both values are set yet must not show: an unrecorded census reads exactly like an absent
    // one.
    c.UnusedSuppressions = 2;
    c.ProviderOverlap = {{"tsc", 0, 1, 1}};
    cases.push_back({"not recorded", c, "could not see: not recorded (snapshot predates the census)"});
  }
  {
    Census c = Recorded();
    // Files and directories form one item, so the zero directory count is still printed once the
    // file count is not zero.
    c.FilesExcludedByIgnore = 3;
    cases.push_back({"files only", c, "could not see: 3 files and 0 directories excluded by ignore globs"});
  }
  {
    Census c = Recorded();
    c.FilesExcludedByIgnore = 1;
    c.DirsExcludedByIgnore = 1;
    cases.push_back({"one of each", c, "could not see: 1 file and 1 directory excluded by ignore globs"});
  }
  {
    Census c = Recorded();
    // Three shapes of skip: a reason is printed and hides the timeout count, an empty reason gives
    // way to the counts by cause, and a provider with neither is left out.
    c.ProviderSkips = {{"scip", "no index", {{"timeout", 2}}},
                       {"gopls", "", {{"parse error", 3}, {"too large", 1}}},
                       {"silent", "", {}}};
    cases.push_back({"provider skips", c, "could not see: scip skipped (no index); gopls: 3 parse error, 1 too large"});
  }
  {
    Census c = Recorded();
    // The map iterates by key, so calls is printed before imports whatever the order written here.
    c.OutsideGraph = {{"imports", 4}, {"calls", 2}, {"extends", 0}};
    cases.push_back({"outside the graph sorted, zero left out", c,
                     "could not see: 2 calls targets outside the graph; 4 imports targets outside the graph"});
  }
  {
    Census c = Recorded();
    // The values are already resolved, respelled, conflict, and the text prints them in reverse:
    // 7, 2, 1 becomes 1 contradict, 2 respelled, 7 repeated. tsc only repeated relations, so it
    // gets no item.
    c.ProviderOverlap = {{"tsc", 5, 0, 0}, {"scip", 7, 2, 1}};
    cases.push_back({"overlap lines with disagreement only", c,
                     "could not see: scip: 1 relations contradict the extractor, 2 respelled, 7 repeated"});
  }
  {
    Census c = Recorded();
    c.DeadExemptions = 1;
    c.UnusedSuppressions = 1;
    c.DynamicFeatureClasses = 1;
    cases.push_back({"singular nouns", c,
                     "could not see: 1 exemption matching nothing; 1 unused suppression; 1 class carrying a dynamic "
                     "dispatch"});
  }
  {
    Census c = Recorded();
    // Set in the reverse of the printed order, so the expected text shows an order that Line fixes
    // itself.
    c.DynamicFeatureClasses = 2;
    c.ProviderOverlap = {{"tsc", 0, 0, 3}};
    c.UnusedSuppressions = 2;
    c.DeadExemptions = 2;
    c.OutsideGraph = {{"calls", 1}};
    c.ProviderSkips = {{"scip", "off", {}}};
    c.DirsExcludedByIgnore = 2;
    cases.push_back({"every item in its fixed order", c,
                     "could not see: 0 files and 2 directories excluded by ignore globs; scip skipped (off); 1 calls "
                     "targets outside the graph; 2 exemptions matching nothing; 2 unused suppressions; tsc: 3 "
                     "relations contradict the extractor, 0 respelled, 0 repeated; 2 classes carrying a dynamic "
                     "dispatch"});
  }
  // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the name tells
  // which one failed.
  for (const Case& c : cases) EXPECT_EQ(Line(&c.census), c.want) << c.name;
  EXPECT_EQ(Line(nullptr), "could not see: not recorded (snapshot predates the census)");
}

facts::RelationOverlap Overlap(int64_t already_resolved, int64_t respelled, int64_t conflict) {
  facts::RelationOverlap o;
  o.already_resolved = already_resolved;
  o.respelled = respelled;
  o.conflict = conflict;
  return o;
}

facts::ProviderRecord Provider(std::string name, bool skipped = false) {
  facts::ProviderRecord p;
  p.name = std::move(name);
  p.skipped = skipped;
  return p;
}

Suppression Entry(std::string prefix, std::string rule) { return {std::move(prefix), std::move(rule), "ana", "why", "2024-01-02"}; }

facts::Insight Titled(std::string title) {
  facts::Insight f;
  f.title = std::move(title);
  f.source = "constraints";
  return f;
}

TEST(AttachCensus, CopiesTheRecordAndCountsWhatTheGateKnows) {
  facts::SnapshotMeta meta;
  facts::UnseenCensus unseen;
  unseen.files_excluded_by_ignore = 4;
  unseen.dirs_excluded_by_ignore = 1;
  unseen.provider_skips = {{"scip", "no index", {}}};
  unseen.outside_graph = {{"imports", 3}};
  // Census has no field for prefixes; only the counts by relation kind are carried over.
  unseen.outside_graph_prefixes = {{"@vendor", 3}};
  unseen.dead_exemptions = 2;
  unseen.dynamic_feature_classes = 5;
  meta.unseen = unseen;
  facts::ProviderRecord tsc = Provider("tsc");
  // Overlap is recorded per relation kind and summed per provider: 5 + 2 repeated, 1 + 0
  // respelled, 0 + 4 in conflict.
  tsc.overlap["imports"] = Overlap(5, 1, 0);
  tsc.overlap["calls"] = Overlap(2, 0, 4);
  facts::ProviderRecord skipped = Provider("gopls", true);
  // A skipped provider must add no line even with overlap on record, and neither must one without
  // overlap, so tsc stays the only entry.
  skipped.overlap["imports"] = Overlap(9, 9, 9);
  facts::ProviderRecord quiet = Provider("quiet");
  meta.providers = {tsc, skipped, quiet};

  Policy policy;
  // Two entries match: the rule no-db and the title prefix Import. The other two match neither
  // finding, which gives the unused count of 2.
  policy.Suppressions = {Entry("", "no-db"), Entry("Nothing like this", ""), Entry("", "gone"), Entry("Import", "")};
  const std::vector<facts::Insight> current = {Titled("Strict constraint no-db violated: a -> b"),
                                               Titled("Import cycle a -> b")};
  Verdict v;
  // Status and failures are filled only to show that they come back unchanged.
  v.Status = "regression";
  v.Failures = {current[0]};
  const Verdict got = AttachCensus(v, meta, current, policy);

  ASSERT_NE(got.Census, nullptr);
  const Census& c = *got.Census;
  EXPECT_TRUE(c.Recorded);
  EXPECT_EQ(c.FilesExcludedByIgnore, 4);
  EXPECT_EQ(c.DirsExcludedByIgnore, 1);
  ASSERT_EQ(c.ProviderSkips.size(), 1u);
  EXPECT_EQ(c.ProviderSkips[0].reason, "no index");
  EXPECT_EQ(c.OutsideGraph, (std::map<std::string, int64_t>{{"imports", 3}}));
  EXPECT_EQ(c.DeadExemptions, 2);
  EXPECT_EQ(c.DynamicFeatureClasses, 5);
  EXPECT_EQ(c.UnusedSuppressions, 2);
  ASSERT_EQ(c.ProviderOverlap.size(), 1u);
  EXPECT_EQ(c.ProviderOverlap[0].Name, "tsc");
  EXPECT_EQ(c.ProviderOverlap[0].AlreadyResolved, 7);
  EXPECT_EQ(c.ProviderOverlap[0].Respelled, 1);
  EXPECT_EQ(c.ProviderOverlap[0].Conflict, 4);
  EXPECT_EQ(got.Status, "regression");
  EXPECT_EQ(got.Failures.size(), 1u);
}

TEST(AttachCensus, WithoutTheRecordOnlyTheGatesCountsAreSet) {
  // unseen stays unset, so Recorded must be false, while the overlap still comes from the provider
  // records.
  facts::SnapshotMeta meta;
  facts::ProviderRecord tsc = Provider("tsc");
  tsc.overlap["imports"] = Overlap(5, 0, 0);
  meta.providers = {tsc};
  const Verdict got = AttachCensus({}, meta, {}, Policy{});
  ASSERT_NE(got.Census, nullptr);
  EXPECT_FALSE(got.Census->Recorded);
  EXPECT_EQ(got.Census->UnusedSuppressions, 0);
  EXPECT_THAT(got.Census->OutsideGraph, IsEmpty());
  ASSERT_EQ(got.Census->ProviderOverlap.size(), 1u);
  // The attached census keeps a provider that only repeated relations; leaving such a line out is
  // done by Line.
  EXPECT_EQ(got.Census->ProviderOverlap[0].AlreadyResolved, 5);
  EXPECT_EQ(Line(got.Census.get()), "could not see: not recorded (snapshot predates the census)");
}

}  // namespace
}  // namespace tarvo::check
