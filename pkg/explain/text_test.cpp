/*
 * Checks the text that Report::Render produces, from whole layouts down to single rows. Complete
 * outputs are compared with golden files under testdata, once for a hand-filled report and once
 * for reports that Compute builds from stored snapshots. The other tests fill in only the fields
 * they need and look for exact substrings, blanks included, so a change of column width or wording
 * shows up here. Some tests render one report again after changing a field, which makes the order
 * of their statements matter.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/golden_test.h"
#include "pkg/explain/model.h"
#include "pkg/explain/testsource.h"

namespace tarvo::explain {
namespace {

using testing::Testdata;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

perf::Finding Finding(std::string symbol, std::string file, int line, std::string kind, std::string severity,
                      std::string bigO) {
  perf::Finding f;
  f.Symbol = std::move(symbol);
  f.File = std::move(file);
  f.Line = line;
  f.Kind = std::move(kind);
  f.Severity = std::move(severity);
  f.BigO = std::move(bigO);
  return f;
}

// A report with every section present and a few values on each.
Report EverySection() {
  Report r;
  r.RepoPath = "/src/shop";
  r.GeneratedAt = "2026-03-04T05:06:07Z";
  r.Duration = "2.5s";
  r.Languages = {"typescript", "python"};
  r.TotalFacts = 1234;
  r.KindCounts = {{"module", 12}, {"symbol", 900}, {"route", 7}};
  r.RelationCounts = {{"declares", 900}, {"calls", 2100}};
  r.SymbolKinds = {{"function", 600}, {"class", 300}};
  r.DepSources = {{"internal", 40}, {"external", 9}};
  r.Routes = 7;
  r.RoutesServed = 5;
  // The numbers agree with each other: 5 served and 2 outbound make the 7 routes, as do 4 GET and
  // 3 POST. Keep them in step when changing one.
  r.RoutesOutbound = 2;
  r.RoutesByMethod = {{"GET", 4}, {"POST", 3}};
  r.RouteGapFramework = "Flask";
  r.Storage = 3;
  r.Architectures = {{"hexagonal", 0.8125}, {"nextjs", 0.4}};
  r.Architecture = "hexagonal";
  r.ArchConfidence = 0.8125;
  r.Cycles = 2;
  r.LayerViolations = 1;
  r.CrossRepoEdges = 4;
  r.Modules = 12;
  r.HighCriticality = 1;
  r.MediumCriticality = 2;
  // The second name has 37 characters, more than the 32 of its column, so this row also exercises
  // the cut.
  r.Hotspots = {{"src/domain", 14, 0, "high", 5}, {"src/application/ordering/fulfilment/x", 3, 4, "medium", 2}};
  r.CouplingUnresolved = true;
  // Count can exceed the number of listed entries: the first group counts 6 findings but lists 2.
  r.CodeHealth = {{"god classes (high fan-in)", 6, {{"app.User", "41 dependents"}, {"app.Order", "12 dependents"}}},
                  {"complexity outliers", 1, {{"app.parse", "complexity 38"}}}};
  r.Vendored = VendoredReport{7, 280, {{"third_party/zlib", "120 files, LICENSE, no inbound refs"}}, 6};
  metrics::Summary m;
  m.Analyzed = 10;
  m.Typeless = 2;
  m.ExcludedTestTooling = 1;
  m.AvgI = 0.456;
  m.AvgD = 0.3;
  m.OffMain = 3;
  m.RigidCaFloor = 6;
  m.MostCoupledPackage = "src/domain";
  m.MostCoupledCa = 9;
  r.PackageMetrics = m;
  orphans::Summary d{12, 300, 2, 4, 6, 5, 7, 3};
  r.DeadCode = d;
  perf::Summary p;
  p.FunctionsAnalyzed = 600;
  // The severities (2 + 8 + 10) and the kinds (3 + 17) both add up to this total.
  p.Total = 20;
  p.High = 2;
  p.Medium = 8;
  p.Low = 10;
  p.ByKind = {{"nested-loop", 3}, {"call-in-loop", 17}};
  p.ByComplexity = {{"O(n²)", 3}};
  // The second finding has neither file, line nor complexity, so the layout is also checked with
  // those parts missing.
  p.Top = {Finding("src/sync.pushAll", "src/sync.ts", 40, "call-in-loop", "high", "O(n)"),
           Finding("lib.walk", "", 0, "recursion", "medium", "")};
  r.Performance = p;
  return r;
}

TEST(ExplainText, EverySectionLaidOut) {
  base::testing::ExpectGoldenFile(Testdata("every-section.txt"), EverySection().Render());
}

// Compute and Render over the snapshots stored under testdata.
TEST(ExplainText, FixtureSnapshots) {
  for (const char* name : {"snapshots/ts-shop", "snapshots/flask-gap", "snapshots/empty"}) {
    // Names the snapshot in a failure, since the three share one assertion.
    SCOPED_TRACE(name);
    const std::string text = Compute(testing::LoadFixture(name)).Render();
    base::testing::ExpectGoldenFile(Testdata(std::string(name) + "/explain.txt"), text);
  }
}

TEST(ExplainText, AnEmptyReportKeepsItsCoreSections) {
  // Nothing is filled in, so each section has to choose between a placeholder, a zero and leaving
  // itself out.
  const std::string text = Report{}.Render();
  EXPECT_THAT(text, StartsWith(std::string("\u2550\u2550\u2550")));
  EXPECT_THAT(text, HasSubstr("\n Repository explanation: (unknown)\n"));
  EXPECT_THAT(text, HasSubstr("\nArchitectural kinds\n  (none)\n\n"));
  EXPECT_THAT(text, HasSubstr("\nAPI & data surface\n  routes                      0\n  storage                     0\n\n"));
  EXPECT_THAT(text, HasSubstr("\nArchitecture\n  Pattern:             (none detected)\n"));
  EXPECT_THAT(text, HasSubstr("\nImpact analysis (hotspots)\n  coupled modules             0\n"));
  // These headings and labels depend on data, and an empty report must not print them even with a
  // zero beside them.
  for (const char* absent : {"Relations", "Symbol breakdown", "Dependencies", "Languages", "Package metrics",
                             "Code health", "Dead code", "Performance", "Vendored", "cross-repo", "Top hotspots"}) {
    EXPECT_THAT(text, Not(HasSubstr(absent)));
  }
}

TEST(ExplainText, OverviewAndSurfaceVariants) {
  Report r;
  // Languages stays empty, so the names on the Languages line have to come from the extractors.
  r.Extractors = {"go", "python"};
  r.Routes = 3;
  r.RoutesServed = 3;
  r.Architecture = "flat";
  // 0.625 is exact in binary, so 62.5 is a true tie and tests the rounding rule rather than a
  // representation error.
  r.ArchConfidence = 0.625;
  const std::string text = r.Render();
  EXPECT_THAT(text, HasSubstr("  Languages:           go, python\n"));
  EXPECT_THAT(text, Not(HasSubstr("served")));  // no outbound calls: no split
  EXPECT_THAT(text, HasSubstr("  Pattern:             flat (62% confidence)\n"));  // ties round to even
}

// A name of 32 characters fits whole. A longer one keeps at most 31 bytes and ends in an ellipsis,
// and never ends in half a UTF-8 sequence.
TEST(ExplainText, NamesAreCutToTheirColumnsAtACharacterStart) {
  struct Case {
    std::string name;
    std::string shown;
    // Padding counts characters, not bytes: the last case takes 3 bytes but 2 columns, which
    // leaves 30 blanks.
    size_t pad;  // blanks after it: the column is 32 characters wide
  };
  const std::string b31(31, 'b');
  const Case cases[] = {
      {std::string(32, 'a'), std::string(32, 'a'), 0},
      {b31 + "cd", b31 + "\u2026", 0},
      // The 31-byte cut would split the "é" at bytes 30 and 31: it moves
      // back before it, and the blank makes up the column.
      {std::string(30, 'c') + "\u00e9xyz", std::string(30, 'c') + "\u2026", 1},
      {"n\u00e9", "n\u00e9", 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Report r;
    r.Hotspots = {{c.name, 1, 2, "low", 0}};
    // The fixed text after the padding pins its length: one blank too many or too few and the
    // substring is not found.
    EXPECT_THAT(r.Render(), HasSubstr("    " + c.shown + std::string(c.pad, ' ') + "       1        2 low      0\n"));
  }

  Report health;
  // These names have a column of 44: 44 characters stay whole, while 45 become 43 and the
  // ellipsis. The vendored list follows the same width.
  health.CodeHealth = {{"complexity outliers", 2, {{std::string(44, 'x'), "complexity 40"},
                                                   {std::string(45, 'y'), "complexity 41"}}}};
  health.Vendored = VendoredReport{1, 3, {{std::string(45, 'v'), "3 files, LICENSE"}}, 0};
  const std::string text = health.Render();
  EXPECT_THAT(text, HasSubstr("    " + std::string(44, 'x') + " complexity 40\n"));
  EXPECT_THAT(text, HasSubstr("    " + std::string(43, 'y') + "\u2026 complexity 41\n"));
  EXPECT_THAT(text, HasSubstr("    " + std::string(43, 'v') + "\u2026 3 files, LICENSE\n"));
}

TEST(ExplainText, VendoredAndPerformanceEndings) {
  Report r;
  r.Vendored = VendoredReport{1, 3, {{"vendor/a", "3 files"}}, 0};
  EXPECT_THAT(r.Render(), HasSubstr("  1 directory carrying their own licence"));
  // Only the count changes, not the listed directory, so the wording must follow Count and not the
  // length of the list.
  r.Vendored->Count = 2;
  EXPECT_THAT(r.Render(), HasSubstr("  2 directories carrying their own licence"));
  // A zero count hides the section even though a directory is still listed.
  r.Vendored->Count = 0;
  EXPECT_THAT(r.Render(), Not(HasSubstr("Vendored")));

  perf::Summary p;
  p.FunctionsAnalyzed = 30;
  p.Total = 20;
  // Eight of the 20 findings are listed, which leaves the 12 that the closing line reports.
  for (int i = 0; i < 8; ++i) p.Top.push_back(Finding("f" + std::to_string(i), "", 0, "nested-loop", "high", "O(n²)"));
  r.Performance = p;
  std::string text = r.Render();
  EXPECT_THAT(text, HasSubstr("    [high] O(n²) f0 — nested-loop\n"));
  EXPECT_THAT(text, HasSubstr("  12 more — analyze_performance filters by package and severity.\n"));
  for (const char* empty_bucket : {"by kind", "by complexity", "by nesting"}) {
    EXPECT_THAT(text, Not(HasSubstr(empty_bucket)));
  }

  // With as many findings listed as counted nothing remains, so the closing line goes.
  r.Performance->Total = 8;
  EXPECT_THAT(r.Render(), Not(HasSubstr("more —")));
  // Without listed findings both the heading and the closing line go, although the total of 5
  // would leave a remainder.
  r.Performance->Top.clear();
  r.Performance->Total = 5;
  text = r.Render();
  EXPECT_THAT(text, Not(HasSubstr("top findings:")));
  EXPECT_THAT(text, Not(HasSubstr("more —")));
}

}  // namespace
}  // namespace tarvo::explain
