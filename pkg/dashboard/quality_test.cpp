/*
 * Checks the verdicts of assessQuality and the text of formatShare against receipts built in
 * memory. Most cases go through censusReceipt, which fills in only the census, so a test that
 * wants parse errors sets them on the returned receipt. The expected statuses, labels and
 * summaries are compared as exact strings, so a change of wording in the assessment must be made
 * here too.
 */
#include "pkg/dashboard/quality.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvo::dashboard {
namespace {

using ::testing::ElementsAre;

// The census is set even when both causes and excluded kinds are empty, so the assessment takes
// its census branch for each receipt built here.
facts::Receipt censusReceipt(int64_t walked, std::vector<facts::CensusCause> causes,
                             std::map<std::string, int64_t> excluded = {}) {
  facts::Receipt r;
  facts::FileCensus census;
  census.files_walked = walked;
  census.top_skip_causes = std::move(causes);
  census.excluded_kinds = std::move(excluded);
  r.quality.census = census;
  return r;
}

TEST(AssessQuality, InactiveExtractorFilesDecideBetweenAMaterialGapAndAReview) {
  struct Case {
    int64_t inactive, walked;
    std::string status;
    std::string_view status_class, label;
    std::string share;
  };
  // The rows cover both sides of the limits: 120 files pass by count alone, 5 of 50 by share
  // alone, and 40 of 10000 by neither. 500 of 8000 is exactly 6.25 percent, a tie that formatting
  // rounds to the even digit, 6.2.
  const Case cases[] = {
      {120, 10000, "Material extractor coverage gap", "off", "material gap", "1.2%"},  // 100 files or more
      {500, 8000, "Material extractor coverage gap", "off", "material gap", "6.2%"},   // 6.25%
      {5, 50, "Material extractor coverage gap", "off", "material gap", "10.0%"},
      {40, 10000, "Coverage worth reviewing", "warn", "limited coverage", "0.4%"},
      {3, 10000, "Coverage worth reviewing", "warn", "limited coverage", "<0.1%"},
      {0, 10000, "Analysis complete", "on", "", "unknown share"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inactive << " of " << c.walked);
    // Each case carries 7 files under a cause that isn't an inactive extractor. They must land in
    // NoFacts and stay out of InactiveFiles, or the row with 0 inactive files would no longer be
    // "Analysis complete".
    std::vector<facts::CensusCause> causes = {{"no facts emitted", 7}};
    // With no inactive files the cause is left out altogether, so Inactive is expected to be
    // empty.
    if (c.inactive > 0) causes.push_back({"ruby extractor did not run", c.inactive});
    const qualityAssessment q = assessQuality(censusReceipt(c.walked, causes));
    EXPECT_EQ(q.Status, c.status);
    EXPECT_EQ(q.StatusClass, c.status_class);
    EXPECT_EQ(q.CoverageLabel, c.label);
    EXPECT_EQ(q.InactiveShare, c.share);
    EXPECT_EQ(q.InactiveFiles, c.inactive);
    EXPECT_EQ(q.FilesWalked, c.walked);
    ASSERT_EQ(q.NoFacts.size(), 1u);
    EXPECT_EQ(q.Inactive.size(), c.inactive > 0 ? 1u : 0u);
  }
  EXPECT_EQ(assessQuality(censusReceipt(10000, {{"x did not run", 120}})).Summary,
            "120 of 10000 walked files (1.2%) belonged to an extractor that did not run.");
  EXPECT_EQ(assessQuality(censusReceipt(10000, {{"x did not run", 40}})).Summary,
            "Analysis completed without parse errors. 40 of 10000 walked files (0.4%) belonged to an extractor that "
            "did not activate.");
}

TEST(AssessQuality, ParseErrorsComeFirst) {
  // All 100 walked files are inactive, which alone would be a material gap. The two parse errors
  // must still win and leave the coverage label empty.
  facts::Receipt r = censusReceipt(100, {{"x did not run", 100}});
  r.quality.parse_errors = 2;
  const qualityAssessment q = assessQuality(r);
  EXPECT_EQ(q.Status, "Analysis needs attention");
  EXPECT_EQ(q.StatusClass, "off");
  EXPECT_EQ(q.Summary, "2 parse error(s) may leave gaps in the architecture map.");
  EXPECT_EQ(q.CoverageLabel, "");
}

TEST(AssessQuality, ExcludedKindsSplitIntoBlindSpotsAndExpectedExclusions) {
  // Both lists contain a tie. ".sh" and ".sql" have 3 files each and sort by name; "(no
  // extension)" and ".png" have 40 each, and "(" sorts before ".".
  const qualityAssessment q =
      assessQuality(censusReceipt(900, {}, {{".sql", 3}, {".png", 40}, {".sh", 3}, {".toml", 9}, {"(no extension)", 40}}));
  std::vector<std::string> potential;
  for (const qualityBlindSpot& b : q.Potential) potential.push_back(b.Kind + " " + std::to_string(b.Count));
  EXPECT_THAT(potential, ElementsAre(".toml 9", ".sh 3", ".sql 3"));
  // Index 2 is ".sql", last after the sort.
  EXPECT_EQ(q.Potential[2].Reason, "Queries and transformations may encode data architecture.");
  std::vector<std::string> expected;
  for (const qualityBlindSpot& b : q.Expected) expected.push_back(b.Kind + " " + std::to_string(b.Count));
  EXPECT_THAT(expected, ElementsAre("(no extension) 40", ".png 40"));
  // Only the kinds without a note are added up: 40 and 40 files, in 2 kinds.
  EXPECT_EQ(q.ExpectedFiles, 80);
  EXPECT_EQ(q.ExpectedKinds, 2);
  EXPECT_EQ(q.Status, "Coverage worth reviewing");
  EXPECT_EQ(q.StatusClass, "warn");
  EXPECT_EQ(q.CoverageLabel, "");
  EXPECT_EQ(q.Summary, "Analysis succeeded, but potentially architectural file types are outside the current graph.");
}

TEST(AssessQuality, WithoutACensusOnlyParseErrorsCount) {
  const qualityAssessment q = assessQuality(facts::Receipt{});
  EXPECT_EQ(q.Status, "Analysis complete");
  EXPECT_EQ(q.StatusClass, "on");
  EXPECT_EQ(q.Summary, "No parse failures or obvious extractor gaps were recorded.");
  // The share is formatted only when there is a census, so it stays empty here and isn't "unknown
  // share".
  EXPECT_EQ(q.InactiveShare, "");
}

TEST(FormatShare, UnknownWithoutBothFiguresElseOneDecimal) {
  EXPECT_EQ(formatShare(0, 10), "unknown share");
  EXPECT_EQ(formatShare(3, 0), "unknown share");
  EXPECT_EQ(formatShare(-1, 10), "unknown share");
  // Exactly a tenth of a percent is no longer below the limit, so it is printed as a number.
  EXPECT_EQ(formatShare(1, 1000), "0.1%");
  EXPECT_EQ(formatShare(42, 1000), "4.2%");
}

}  // namespace
}  // namespace tarvo::dashboard
