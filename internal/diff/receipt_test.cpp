/*
 * Builds pairs of snapshot metadata from one fixed set of counters, overrides only the fields a
 * case is about, and compares them. Since both sides start out equal, a delta, warning or
 * regression in the result comes from an override. The result is read back as fields, as Markdown
 * and as JSON. The table test pins the border of the parsed-share rule, and the last test moves
 * from metadata to whole snapshots, whose facts can add a warning the metadata alone does not
 * give.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/json_writer.h"
#include "internal/diff/receipt.h"
#include "internal/facts/snapshot.h"
#include "internal/intent/testutil.h"

namespace tarvo::diff::receipttest {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Counters not set here stay 0 and the coverage block stays absent. The exact texts below depend
// on these numbers: 90 of 100 files parsed, 500 facts, 12 insights.
facts::SnapshotMeta receiptMeta(std::string id) {
  facts::SnapshotMeta m;
  m.repo_path = "/src/shop";
  m.generated_at = "2026-03-01T10:00:00Z";
  m.tarvo_version = "1.4.0";
  m.extractors = facts::StringList{"go"};
  m.explainers = facts::StringList{"cycles"};
  m.snapshot_id = std::move(id);
  m.files_seen = 100;
  m.files_parsed = 90;
  m.fact_count = 500;
  m.insight_count = 12;
  return m;
}

// Uses the writer's default style, which puts no blanks between tokens; the exact comparisons rely
// on that. RenderGolden asks for the indented style instead.
std::string receiptJSON(const ReceiptComparison& r) {
  std::string out;
  base::JsonWriter w(out);
  WriteJSON(w, r);
  return out;
}

// Keeps the stored order, so a match on the names pins the order of the rows as well as their set.
std::vector<std::string> names(const ReceiptComparison& r) {
  std::vector<std::string> out;
  for (const MetricDelta& m : r.deltas) out.push_back(m.name);
  return out;
}

TEST(ReceiptTest, IdenticalSnapshots) {
  facts::SnapshotMeta b = receiptMeta("sha256:abc"), c = receiptMeta("sha256:abc");
  c.tarvo_version = "1.5.0";  // a warning the identical note hides
  const ReceiptComparison r = CompareReceipts(b, c);
  EXPECT_TRUE(r.identical);
  // The ids alone decide identical and the differing versions decide comparability, so both
  // answers can stand at once. Only the rendered text lets the first hide the second.
  EXPECT_FALSE(r.comparability.Comparable);
  EXPECT_EQ(r.Render(),
            "# Receipt comparison\n\n**Identical snapshots** — same `snapshot_id`: the graph was byte-identical over "
            "identical inputs. Nothing to compare.\n\n");
  // All nine rows are filled even for identical snapshots, although Render prints no table for
  // them.
  EXPECT_THAT(names(r), ElementsAre("files_seen", "files_parsed", "files_skipped", "dirs_skipped", "parse_errors",
                                    "coverage_gaps", "unresolved_edges", "fact_count", "insight_count"));
  for (const MetricDelta& m : r.deltas) EXPECT_EQ(m.delta, 0) << m.name;

  // Both sides now carry version 1.4.0, so the comparability object holds nothing but the flag.
  // The key for quality regressions is left out because the list is empty.
  const ReceiptComparison same = CompareReceipts(b, receiptMeta("sha256:abc"));
  EXPECT_EQ(receiptJSON(same),
            "{\"comparability\":{\"comparable\":true},\"baseline_id\":\"sha256:abc\",\"current_id\":\"sha256:abc\","
            "\"identical\":true,\"deltas\":["
            "{\"name\":\"files_seen\",\"before\":100,\"after\":100,\"delta\":0},"
            "{\"name\":\"files_parsed\",\"before\":90,\"after\":90,\"delta\":0},"
            "{\"name\":\"files_skipped\",\"before\":0,\"after\":0,\"delta\":0},"
            "{\"name\":\"dirs_skipped\",\"before\":0,\"after\":0,\"delta\":0},"
            "{\"name\":\"parse_errors\",\"before\":0,\"after\":0,\"delta\":0},"
            "{\"name\":\"coverage_gaps\",\"before\":0,\"after\":0,\"delta\":0},"
            "{\"name\":\"unresolved_edges\",\"before\":0,\"after\":0,\"delta\":0},"
            "{\"name\":\"fact_count\",\"before\":500,\"after\":500,\"delta\":0},"
            "{\"name\":\"insight_count\",\"before\":12,\"after\":12,\"delta\":0}]}");
}

// Two empty ids are equal as strings but must not count as a match, or snapshots without an id
// would be reported as identical and their deltas hidden. The JSON then leaves both id keys out.
TEST(ReceiptTest, EmptyIdsAreNeverIdentical) {
  const ReceiptComparison r = CompareReceipts(receiptMeta(""), receiptMeta(""));
  EXPECT_FALSE(r.identical);
  EXPECT_THAT(receiptJSON(r), ::testing::StartsWith("{\"comparability\":{\"comparable\":true},\"identical\":false,"
                                                    "\"deltas\":["));
  EXPECT_THAT(receiptJSON(r), Not(HasSubstr("quality_regressions")));
  EXPECT_THAT(r.Render(), HasSubstr("_Baseline and current were generated over equivalent inputs — the deltas below "
                                    "are real._\n\n## Metric deltas\n\n"));
  // A delta of zero carries a plus sign, and the sentence about no regressions closes the
  // document.
  EXPECT_THAT(r.Render(), EndsWith("| insight_count | 12 | 12 | +0 |\n\n_No extraction-quality regressions "
                                   "detected._\n"));
}

// The receipts of every rule at once, with a warning, as one golden text.
TEST(ReceiptTest, RenderGolden) {
  facts::SnapshotMeta b = receiptMeta("sha256:a"), c = receiptMeta("sha256:b");
  c.tarvo_version = "1.5.0";
  // Parse errors go from 1 to 4 and the parsed share from 90% to 80%. The fact count falls from
  // 500 to 420, which gives the golden texts a negative delta of 80.
  b.parse_errors = 1;
  c.parse_errors = 4;
  c.files_parsed = 80;
  c.files_skipped = 7;
  c.fact_count = 420;
  c.coverage = facts::CoverageSummary{.coverage_gaps = 2, .unresolved_edges = 3};
  const ReceiptComparison r = CompareReceipts(b, c);
  intent::testing::ExpectGolden(r.Render(), std::string(TARVO_TESTDATA) + "/receipt.md");
  std::string json;
  base::JsonWriter w(json, base::JsonStyle::Indented);
  WriteJSON(w, r);
  intent::testing::ExpectGolden(json + "\n", std::string(TARVO_TESTDATA) + "/receipt.json");
}

TEST(ReceiptTest, CoverageBlockAbsentOnOneSide) {
  facts::SnapshotMeta b = receiptMeta(""), c = receiptMeta("");
  // The baseline has no coverage block and is read as zeros, so 3 unresolved edges count as a rise
  // from 0. The gaps stay 0 on both sides and bring no regression.
  c.coverage = facts::CoverageSummary{.unresolved_edges = 3};
  const ReceiptComparison r = CompareReceipts(b, c);
  EXPECT_THAT(r.quality_regressions,
              ElementsAre("unresolved cross-repo edges rose (0 → 3) — linking coverage dropped"));
  EXPECT_THAT(r.Render(), HasSubstr("| coverage_gaps | 0 | 0 | +0 |\n| unresolved_edges | 0 | 3 | +3 |\n"));
}

TEST(ReceiptTest, QualityRules) {
  struct Case {
    std::string name;
    int64_t seen_b, parsed_b, seen_c, parsed_c, errors_b, errors_c;
    std::vector<std::string> regressions;
  };
  const std::string ratio = "parsed/seen ratio dropped (";
  const std::string ratioTail = ") — a larger share of files produced no facts";
  // The share must fall by more than two points: 48 to 47 of 50 is 96% to 94% and passes. In
  // doubles 0.05 - 0.03 lands just above 0.02, so subtracting plain quotients would wrongly flag 5
  // to 3 of 100. Rounding touches only the text: 185 of 200 is 92.5%, printed as 92%, yet the drop
  // to 90% is 2.5 points and counts. A side with no files seen has no share to compare.
  const std::vector<Case> cases = {
      {"a drop of exactly two points", 100, 90, 100, 88, 0, 0, {}},
      {"a drop of three points", 100, 90, 100, 87, 0, 0, {ratio + "90% → 87%" + ratioTail}},
      {"two points where the real quotients round badly", 100, 5, 100, 3, 0, 0, {}},
      {"two points at another scale", 50, 48, 50, 47, 0, 0, {}},
      {"half a percent rounds to even", 200, 185, 200, 180, 0, 0, {ratio + "92% → 90%" + ratioTail}},
      {"half a percent rounds up to even", 200, 187, 8, 7, 0, 0, {ratio + "94% → 88%" + ratioTail}},
      {"nothing seen in the baseline", 0, 0, 100, 10, 0, 0, {}},
      {"nothing seen now", 100, 90, 0, 0, 0, 0, {}},
      {"parse errors equal", 100, 90, 100, 90, 2, 2, {}},
      {"parse errors fell", 100, 90, 100, 90, 5, 2, {}},
      {"parse errors rose, share dropped",
       100,
       90,
       100,
       50,
       1,
       3,
       {"parse errors rose (1 → 3) — an extractor is failing on more inputs", ratio + "90% → 50%" + ratioTail}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    facts::SnapshotMeta b = receiptMeta(""), c = receiptMeta("");
    b.files_seen = tc.seen_b;
    b.files_parsed = tc.parsed_b;
    c.files_seen = tc.seen_c;
    c.files_parsed = tc.parsed_c;
    b.parse_errors = tc.errors_b;
    c.parse_errors = tc.errors_c;
    // Compares the whole list, so an extra regression or a changed order fails too; parse errors
    // come before the share.
    EXPECT_EQ(CompareReceipts(b, c).quality_regressions, tc.regressions);
  }
}

facts::Fact repoFact(std::string repo) {
  facts::Fact f;
  f.kind = "module";
  f.name = repo + "/main";
  f.repo = repo;
  return f;
}

TEST(ReceiptTest, SnapshotComparisonAddsUnionWarning) {
  facts::Snapshot b, c;
  b.meta = receiptMeta("sha256:a");
  c.meta = receiptMeta("sha256:b");
  b.facts = facts::FactList(std::vector<facts::Fact>{repoFact("api"), repoFact("web")});
  c.facts = facts::FactList(std::vector<facts::Fact>{repoFact("api")});
  // The control: the metadata differ only in their ids, so the warning expected below can come
  // only from the facts.
  EXPECT_THAT(CompareReceipts(b.meta, c.meta).comparability.Warnings, IsEmpty());

  // The baseline holds facts of api and web, the current snapshot only of api, so web is named as
  // the repository that went missing.
  const ReceiptComparison r = CompareSnapshotReceipts(b, c);
  EXPECT_FALSE(r.comparability.Comparable);
  EXPECT_THAT(r.comparability.Kinds, ElementsAre("union_membership"));
  EXPECT_THAT(r.Render(), HasSubstr("# Receipt comparison\n\n> ⚠️ **Not safely comparable** — differences below may "
                                    "reflect the mismatch, not real change:\n>  - the baseline measured web and this "
                                    "snapshot does not — "));
  // The mismatch adds a warning but takes no rows away.
  EXPECT_THAT(r.deltas, ::testing::SizeIs(9));
}

}  // namespace
}  // namespace tarvo::diff::receipttest
