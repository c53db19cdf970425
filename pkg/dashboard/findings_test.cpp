/*
 * Checks how insights become bands, percents, groups and totals, and which evidence text a finding
 * shows. The tests build their insights through one helper that leaves actions and evidence for a
 * test to set where they matter. The grouping tests pass them to insightDetails with the real
 * label table, so the sources and labels used here must match its entries.
 */
#include "pkg/dashboard/findings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarvo::dashboard {
namespace {

using facts::Evidence;
using facts::Insight;

Insight finding(std::string source, std::string title, double confidence, bool informational = false) {
  Insight in;
  in.source = std::move(source);
  in.title = std::move(title);
  in.confidence = confidence;
  in.informational = informational;
  return in;
}

TEST(InsightDetails, BandsPercentsAndCountsFollowTheUnroundedConfidence) {
  struct Case {
    double confidence;
    bool informational;
    int64_t percent;
    std::string_view band;
    int64_t structural, candidate;
  };
  const Case cases[] = {
      {1.0, true, 100, "informational", 0, 0},  // informational wins over proven
      {1.0, false, 100, "structural", 1, 0},
      {0.85, false, 85, "high", 0, 1},
      {0.849, false, 85, "medium", 0, 1},  // rounds to 85 but bands below 0.85
      {0.65, false, 65, "medium", 0, 1},
      {0.645, false, 65, "low", 0, 1},
      {0.0, false, 0, "low", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.confidence << (c.informational ? " informational" : ""));
    // Each case runs alone, so the single group holds a single row and the two totals count just
    // that row.
    const auto got = insightDetails({finding("hotspots", "t", c.confidence, c.informational)}, sourceLabels());
    ASSERT_EQ(got.Groups.size(), 1u);
    const insightRow& row = got.Groups[0].Items.at(0);
    EXPECT_EQ(row.Confidence, c.percent);
    EXPECT_EQ(row.Band, c.band);
    EXPECT_EQ(row.Structural, c.band == "structural");
    EXPECT_EQ(row.Informational, c.informational);
    EXPECT_EQ(got.Structural, c.structural);
    EXPECT_EQ(got.Candidate, c.candidate);
  }
}

TEST(InsightDetails, RowsSortByConfidenceThenTitleAndGroupsShowFiveOfSixOrMore) {
  std::vector<Insight> in;
  // Titles are added from h6 down to h0, the reverse of the expected order, so the sort has to do
  // the work. At i == 3 the title is h3, whose 0.9 must lift it above the 0.7 rows.
  for (int i = 0; i < 7; ++i) in.push_back(finding("hotspots", "h" + std::to_string(6 - i), i == 3 ? 0.9 : 0.7));
  // Exactly five rows, the most a group shows with nothing hidden.
  for (int i = 0; i < 5; ++i) in.push_back(finding("cycles", "c" + std::to_string(i), 0.7));
  in[0].actions = {"Split it.", "Or not."};
  const auto got = insightDetails(in, sourceLabels());
  ASSERT_EQ(got.Groups.size(), 2u);

  const insightGroup& hot = got.Groups[0];
  EXPECT_EQ(hot.Source, "hotspots");
  EXPECT_EQ(hot.Label, "Hotspots");
  EXPECT_EQ(hot.Count, 7);
  EXPECT_EQ(hot.BarPct, 100);
  EXPECT_EQ(hot.Hidden, 2);
  ASSERT_EQ(hot.Shown().size(), 5u);
  std::vector<std::string> titles;
  for (const insightRow& r : hot.Items) titles.push_back(r.Title);
  EXPECT_EQ(titles, (std::vector<std::string>{"h3", "h0", "h1", "h2", "h4", "h5", "h6"}));
  // h6 was added first, as in[0], and sorts last among equal confidences. Its action must travel
  // with the row, and only the first of the two is kept.
  EXPECT_EQ(hot.Items[6].Action, "Split it.");

  const insightGroup& cyc = got.Groups[1];
  EXPECT_EQ(cyc.Label, "Dependency cycles");
  EXPECT_EQ(cyc.BarPct, 71);  // 5 of 7
  EXPECT_EQ(cyc.Hidden, 0);
  EXPECT_EQ(cyc.Shown().size(), 5u);
}

TEST(InsightDetails, GroupsWithAStructuralRowComeFirstThenLargerThenByLabel) {
  // Layers and cycles each hold one row of confidence 1, so cycles with its single row still goes
  // before the groups of three. Dead code and hotspots tie at three rows without a structural one,
  // which leaves the label to decide.
  const std::vector<Insight> in = {
      finding("hotspots", "a", 0.7),  finding("hotspots", "b", 0.7), finding("hotspots", "c", 0.7),
      finding("layers", "d", 1.0),    finding("layers", "e", 0.7),   finding("layers", "f", 0.7),
      finding("dead-code", "g", 0.7), finding("dead-code", "h", 0.7), finding("dead-code", "i", 0.7),
      finding("cycles", "j", 1.0),
      // Not a labelled explainer: in no group and no count.
      finding("vendored-candidates", "k", 1.0),
  };
  const auto got = insightDetails(in, sourceLabels());
  std::vector<std::string> labels;
  for (const insightGroup& g : got.Groups) labels.push_back(g.Label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Layer violations", "Dependency cycles", "Dead code", "Hotspots"}));
  // The structural rows are d and j; k would make three if unlabelled sources were counted.
  EXPECT_EQ(got.Structural, 2);
  EXPECT_EQ(got.Candidate, 8);
}

TEST(InsightDetails, NoInsightsGiveNoGroups) {
  const auto got = insightDetails({}, sourceLabels());
  EXPECT_TRUE(got.Groups.empty());
  EXPECT_EQ(got.Structural, 0);
  EXPECT_EQ(got.Candidate, 0);
}

TEST(EvidenceText, TakesTheFirstItemNamingSomethingAndItsFileBeforeSymbolBeforeFact) {
  struct Case {
    std::optional<std::vector<Evidence>> evidence;
    std::string want;
  };
  auto ev = [](std::string file, std::string symbol, std::string fact) {
    Evidence e;
    e.file = file;
    e.symbol = symbol;
    e.fact = fact;
    // Filled in for each item, so the case with three empty names also shows that a detail alone
    // gives no text.
    e.detail = "detail only counts for nothing";
    return e;
  };
  // The order of items outranks the order of fields: in the fifth case the first item's fact wins
  // although the second item has a file.
  const Case cases[] = {
      {std::nullopt, ""},
      {std::vector<Evidence>{}, ""},
      {std::vector<Evidence>{ev("", "", "")}, ""},
      {std::vector<Evidence>{ev("", "", ""), ev("", "sym", "fact")}, "sym"},
      {std::vector<Evidence>{ev("", "", "fact"), ev("a.go", "", "")}, "fact"},
      {std::vector<Evidence>{ev("a.go", "sym", "fact")}, "a.go"},
  };
  for (const Case& c : cases) {
    Insight in = finding("cycles", "t", 1);
    in.evidence = c.evidence;
    EXPECT_EQ(evidenceText(in), c.want);
  }
}

}  // namespace
}  // namespace tarvo::dashboard
