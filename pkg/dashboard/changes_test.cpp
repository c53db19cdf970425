/*
 * Tests the change summary against a real history written to a scratch directory. The fixture's
 * record appends a revision, with or without stored contents, and read asks for the summary of one
 * snapshot in that history. The tests cover a full comparison, the cases that give counts but no
 * details, and the inputs that give the empty summary.
 */
#include "pkg/dashboard/changes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "internal/history/write.h"
#include "internal/history/writer_test_support.h"
#include "pkg/history/blobs.h"

namespace tarvo::dashboard {
namespace {

using history::writertest::contentsFor;
using history::writertest::entryFor;
using history::writertest::factLine;
using history::writertest::ScratchDir;

// A finding whose evidence names the module fact its revision adds, so that
// the change introduced it rather than met it.
facts::Insight changeInsight(std::string source, std::string title, double confidence, std::string file,
                             std::string symbol = "m2") {
  // The default symbol m2 is the module fact that record stores for revision 2, so findings meant
  // for another revision have to pass their own.
  facts::Insight in;
  in.source = std::move(source);
  in.title = std::move(title);
  in.confidence = confidence;
  facts::Evidence e;
  e.file = std::move(file);
  e.symbol = std::move(symbol);
  in.evidence = std::vector<facts::Evidence>{e};
  return in;
}

// A history under an absolute configured directory, so that the
// repository path only has to be non-empty.
class ChangeSummaryTest : public ::testing::Test {
 protected:
  // Records revision n with the summary and, when stored, contents holding
  // the findings.
  history::Entry record(uint32_t n, history::Summary summary, std::optional<std::vector<facts::Insight>> findings) {
    // The entry is built without contents here; its summary is replaced by the caller's before the
    // contents are derived from it.
    history::Entry e = entryFor(n, std::nullopt);
    e.Summary = summary;
    std::optional<history::Contents> contents;
    if (findings) {
      // The single fact is named after the revision, m1 for the first and m2 for the second, so
      // each stored revision adds a module its predecessor lacks.
      contents = contentsFor(e, {factLine("m" + std::to_string(n))});
      auto lines = history::InsightLines(*findings);
      EXPECT_TRUE(lines.ok()) << lines.error().message();
      contents->InsightLines = *lines;
      // The receipt's count is set along with the lines, so that both describe the same findings.
      contents->Receipt.insight_count = static_cast<int64_t>(findings->size());
    }
    // Revisions have to be recorded in ascending order, because the summary takes the entry just
    // before the requested one as its predecessor.
    auto appended = history::Append(dir_.path(), e, {}, contents, 0);
    EXPECT_TRUE(appended.ok()) << appended.error().message();
    return e;
  }
  changeSummary read(std::string_view id) { return readChangeSummary("/src/shop", id, dir_.path(), {}, sourceLabels()); }

  ScratchDir dir_{"dashboard_changes"};
};

TEST_F(ChangeSummaryTest, ALaterEntryCarriesItsCountsAndTheFindingsItIntroduced) {
  history::Summary initial;
  initial.Initial = true;
  initial.FactCount = 1;
  // This finding is stored in both revisions, so it must not appear among the new ones.
  const facts::Insight kept = changeInsight("cycles", "Cyclic dependency detected (2 modules)", 1.0, "a");
  const history::Entry first = record(1, initial, std::vector<facts::Insight>{kept});
  // The six counts are set by hand and do not follow from the stored facts; revision 2 adds one
  // module, not five. The expectations below therefore show that the counts come from the entry's
  // summary.
  history::Summary later;
  later.FactsAdded = 5;
  later.FactsRemoved = 2;
  later.EdgesAdded = 4;
  later.EdgesRemoved = 1;
  later.FindingsNew = 2;
  later.FindingsResolved = 1;
  const history::Entry second = record(2, later, std::vector<facts::Insight>{
      kept,
      changeInsight("hotspots", "Call-graph hotspot: svc.Run (fan-in 9, fan-out 3)", 0.875, "m2"),
      changeInsight("vendored-candidates", "Vendored code", 0.604, "third_party/x/LICENSE"),
  });

  const changeSummary got = read(second.ID);
  EXPECT_TRUE(got.Available);
  EXPECT_FALSE(got.Initial);
  EXPECT_FALSE(got.Incomparable);
  EXPECT_EQ(got.Headline, later.Headline());
  EXPECT_EQ(got.ComparedTo, "previous recorded snapshot");
  EXPECT_EQ(got.FactsAdded, 5);
  EXPECT_EQ(got.FactsRemoved, 2);
  EXPECT_EQ(got.EdgesAdded, 4);
  EXPECT_EQ(got.EdgesRemoved, 1);
  EXPECT_EQ(got.FindingsNew, 2);
  EXPECT_EQ(got.FindingsResolved, 1);
  // Three findings are stored with revision 2, and kept is dropped because revision 1 has it too.
  ASSERT_EQ(got.NewFindingDetails.size(), 2u);
  // The order of the new findings is not part of the expectation. The percents work out as 87.5 +
  // 0.5 = 88 and 60.4 + 0.5 = 60.9, cut to 60.
  std::vector<std::string> rows;
  for (const changeFinding& f : got.NewFindingDetails) {
    rows.push_back(f.Source + "|" + f.Label + "|" + f.Title + "|" + f.Evidence + "|" + std::to_string(f.Confidence));
  }
  // An explainer without a label is shown under its own name; the percent
  // is the confidence plus a half, truncated.
  EXPECT_THAT(rows, ::testing::UnorderedElementsAre(
                        "hotspots|Hotspots|Call-graph hotspot: svc.Run (fan-in 9, fan-out 3)|m2|88",
                        "vendored-candidates|vendored-candidates|Vendored code|third_party/x/LICENSE|60"));

  // The first entry has nothing before it, so its stored finding is not reported as new.
  const changeSummary at_first = read(first.ID);
  EXPECT_TRUE(at_first.Available);
  EXPECT_TRUE(at_first.Initial);
  EXPECT_TRUE(at_first.NewFindingDetails.empty());
}

TEST_F(ChangeSummaryTest, CountsWithoutDetailsWhenThePredecessorIsNotStoredOrTheChangeIsIncomparable) {
  struct Case {
    const char* what;
    bool predecessor_stored;
    bool incomparable;
  };
  // Each case switches off one condition for details: the first has no contents to compare with,
  // the second has both contents but an entry marked incomparable.
  const Case cases[] = {{"predecessor not stored", false, false}, {"incomparable", true, true}};
  // The number runs on across the cases, since they share one history: revisions 1 and 2 belong to
  // the first case, 3 and 4 to the second.
  uint32_t n = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty list still stores contents, whereas nullopt stores none. After the increment n is
    // the number of the later revision, so the finding below names m2 or m4.
    record(n++, history::Summary{}, c.predecessor_stored ? std::optional(std::vector<facts::Insight>{}) : std::nullopt);
    history::Summary later;
    later.FindingsNew = 3;
    later.Incomparable = c.incomparable;
    // The finding names the fact the revision adds: only the case keeps it out.
    const facts::Insight fresh = changeInsight("cycles", "c", 1, "a", "m" + std::to_string(n));
    const history::Entry e = record(n++, later, std::vector<facts::Insight>{fresh});
    const changeSummary got = read(e.ID);
    EXPECT_TRUE(got.Available);
    EXPECT_EQ(got.Incomparable, c.incomparable);
    // Only one finding is stored, so the 3 can come from nowhere but the recorded summary.
    EXPECT_EQ(got.FindingsNew, 3);
    EXPECT_TRUE(got.NewFindingDetails.empty());
  }
}

TEST_F(ChangeSummaryTest, AnUnknownSnapshotOrMissingInputsGiveTheEmptySummary) {
  record(1, history::Summary{}, std::nullopt);
  // Only revision 1 is recorded, so the ID of revision 9 matches no entry.
  EXPECT_FALSE(read(history::writertest::snapshotID(9)).Available);
  EXPECT_FALSE(read("").Available);
  // The ID is the recorded one, which leaves the empty repository path as the only reason for an
  // empty summary.
  EXPECT_FALSE(readChangeSummary("", entryFor(1, std::nullopt).ID, dir_.path(), {}, sourceLabels()).Available);
  // No history recorded at all.
  EXPECT_FALSE(readChangeSummary("/src/shop", entryFor(1, std::nullopt).ID, dir_ / "none", {}, sourceLabels()).Available);
}

}  // namespace
}  // namespace tarvo::dashboard
