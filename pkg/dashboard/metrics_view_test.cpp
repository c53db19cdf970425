/*
 * Checks packageMetricsView with small hand-made package lists: which packages are left out, how
 * averages and zone counts come out for one or several repositories, how the script data is
 * escaped, how rows are ordered and where the scatter puts things. The pkg helper builds the
 * inputs and the expected figures are literals, so a change of formatting, sort order or plot
 * geometry shows up as a mismatch. Positions are compared as text through the at helper.
 */
#include "pkg/dashboard/metrics_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/format.h"
#include "pkg/dashboard/diagram_testutil.h"

namespace tarvo::dashboard {
namespace {

using ::testing::ElementsAre;
using diagramtest::at;
using metrics::PackageMetric;

// Takes the distance as given rather than deriving it from i and a, so a test can put a package at
// whatever distance it needs.
PackageMetric pkg(std::string repo, std::string name, int64_t types, double i, double a, double d, int64_t ca = 0,
                  int64_t ce = 0) {
  PackageMetric m;
  m.Repo = std::move(repo);
  m.Package = std::move(name);
  m.ClassesInterfaces = types;
  m.Instability = i;
  m.Abstractness = a;
  m.Distance = d;
  m.Ca = ca;
  m.Ce = ce;
  m.RigidCaFloor = 5;
  return m;
}

// Covers both ways to a null view: an empty input, and packages whose type counts are all zero.
TEST(PackageMetricsView, NoViewWithoutPackagesThatHaveTypes) {
  EXPECT_EQ(packageMetricsView({}), nullptr);
  EXPECT_EQ(packageMetricsView({pkg("", "a", 0, 0, 0, 1), pkg("r", "b", 0, 1, 1, 1)}), nullptr);
}

// The kept packages give Ca (1 + 2) / 2 = 1.5 and distance (0.0 + 0.8) / 2 = 0.40. Counting the
// typeless one would move Ca to (1 + 50 + 2) / 3, printed as 17.7.
TEST(PackageMetricsView, OneRepositoryAveragesEveryKeptPackageAndHidesNothing) {
  auto view = packageMetricsView({
      pkg("", "app/a", 2, 0.1, 0.9, 0.0, 1, 3),
      pkg("", "app/typeless", 0, 1, 0, 0, 50, 50),  // left out of everything
      pkg("", "app/b", 4, 0.2, 0.0, 0.8, 2, 1),
  });
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->Multi);
  EXPECT_TRUE(view->Repos.empty());
  EXPECT_EQ(view->Default, "");
  EXPECT_EQ(view->AggMapJS, "");
  EXPECT_EQ(view->TotalAnalyzed, 2);
  const metricAgg& agg = view->Agg;
  EXPECT_EQ(agg.Analyzed, 2);
  EXPECT_EQ(agg.AvgCa, "1.5");
  EXPECT_EQ(agg.AvgCe, "2.0");
  EXPECT_EQ(agg.AvgI, "0.15");
  EXPECT_EQ(agg.AvgA, "0.45");
  EXPECT_EQ(agg.AvgD, "0.40");
  EXPECT_EQ(agg.HealthyCount, 1);
  ASSERT_EQ(view->Rows.size(), 2u);
  for (const metricRow& r : view->Rows) EXPECT_FALSE(r.Hidden) << r.Package;
  for (const metricPoint& p : view->Scatter.Points) EXPECT_FALSE(p.Hidden) << p.Label;
}

// Repository a averages core and util: Ca (2 + 0) / 2 = 1.0 and distance (1.0 + 0.0) / 2 = 0.50.
// The aggregates of a and b cover three packages while TotalAnalyzed is 4, as loose belongs to
// neither.
TEST(PackageMetricsView, SeveralRepositoriesShowTheFirstAndCarryEveryAggregateAsScriptData) {
  auto view = packageMetricsView({
      pkg("b", "lib", 1, 0.5, 0.5, 0.0, 4, 4),
      pkg("a", "core", 3, 0.0, 0.0, 1.0, 2, 0),
      pkg("a", "util", 1, 1.0, 0.0, 0.0, 0, 2),
      pkg("", "loose", 1, 0.5, 0.5, 0.0),  // no repository: hidden, in no aggregate
  });
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->Multi);
  EXPECT_EQ(view->Repos, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(view->Default, "a");
  EXPECT_EQ(view->TotalAnalyzed, 4);
  EXPECT_EQ(view->Agg.Analyzed, 2);
  EXPECT_EQ(view->Agg.AvgCa, "1.0");
  EXPECT_EQ(view->AggMapJS,
            R"({"a":{"analyzed":2,"ca":"1.0","ce":"1.0","i":"0.50","a":"0.00","d":"0.50","healthy":1,"pain":0,"useless":0},)"
            R"("b":{"analyzed":1,"ca":"4.0","ce":"4.0","i":"0.50","a":"0.50","d":"0.00","healthy":1,"pain":0,"useless":0}})");
  std::vector<std::string> rows;
  for (const metricRow& r : view->Rows) rows.push_back(r.Repo + "/" + r.Package + (r.Hidden ? " hidden" : ""));
  // The empty repository name sorts ahead of a and b, so the hidden loose row comes first.
  EXPECT_THAT(rows, ElementsAre("/loose hidden", "a/core", "a/util", "b/lib hidden"));
  std::vector<std::string> points;
  for (const metricPoint& p : view->Scatter.Points) points.push_back(p.Repo + "/" + (p.Hidden ? "hidden" : "shown"));
  EXPECT_THAT(points, ElementsAre("/hidden", "a/shown", "a/shown", "b/hidden"));
}

TEST(PackageMetricsView, AggregateScriptDataCannotCloseTheScriptElement) {
  // The second repository is needed because AggMapJS stays empty for a single one; '<' sorts
  // before 'b', so the name with markup becomes the first key.
  auto view = packageMetricsView({pkg("</script><x>&", "p", 1, 0, 1, 0), pkg("b", "q", 1, 0, 1, 0)});
  ASSERT_NE(view, nullptr);
  EXPECT_THAT(view->AggMapJS, ::testing::StartsWith(R"({"\u003c/script\u003e\u003cx\u003e\u0026":{)"));
}

TEST(PackageMetricsView, RowsSortByRepositoryThenDistanceHighestFirstThenName) {
  auto view = packageMetricsView({
      pkg("r", "low", 1, 0.9, 0.0, 0.10),
      pkg("r", "zeta", 3, 0.15, 0.0, 0.85),
      pkg("r", "alpha", 3, 0.15, 0.0, 0.85),
      pkg("r", "edge", 1, 0.8, 0.0, 0.2),
      pkg("r", "past", 1, 0.79, 0.0, 0.21),
  });
  ASSERT_NE(view, nullptr);
  std::vector<std::string> rows;
  for (const metricRow& r : view->Rows) {
    rows.push_back(r.Package + " " + r.D + " " + std::string(r.Zone) + " " + std::string(r.Status));
  }
  EXPECT_THAT(rows, ElementsAre("alpha 0.85 neutral \u2014", "zeta 0.85 neutral \u2014", "past 0.21 neutral \u2014",
                                "edge 0.20 main-sequence Main sequence", "low 0.10 main-sequence Main sequence"));
}

// The two packages sit at opposite ends of the main sequence, so their points must coincide with
// the ends of its line, (40,12) and (400,372).
TEST(PackageMetricsView, TheScatterMapsInstabilityRightAndAbstractnessUp) {
  auto view = packageMetricsView({pkg("", "stable/abstract", 2, 0, 1, 0), pkg("", "unstable/concrete", 2, 1, 0, 0)});
  ASSERT_NE(view, nullptr);
  const metricScatter& s = view->Scatter;
  EXPECT_EQ(at(s.Width, s.Height), "(412,404)");
  EXPECT_EQ(at(s.PlotX, s.PlotY) + at(s.PlotW, s.PlotH), "(40,12)(360,360)");
  EXPECT_EQ(at(s.LineX1, s.LineY1) + at(s.LineX2, s.LineY2), "(40,12)(400,372)");
  EXPECT_EQ(at(s.XAxisX, s.XAxisY) + at(s.YAxisX, s.YAxisY), "(220,403)(11,192)");
  std::vector<std::string> ticks;
  for (const axisTick& t : s.XTicks) {
    ticks.push_back("x" + std::string(t.Label) + at(t.LineX1, t.LineY1) + at(t.LineX2, t.LineY2) + at(t.LabelX, t.LabelY));
  }
  for (const axisTick& t : s.YTicks) {
    ticks.push_back("y" + std::string(t.Label) + at(t.LineX1, t.LineY1) + at(t.LineX2, t.LineY2) + at(t.LabelX, t.LabelY));
  }
  EXPECT_THAT(ticks, ElementsAre("x0(40,12)(40,372)(40,386)", "x0.5(220,12)(220,372)(220,386)",
                                 "x1(400,12)(400,372)(400,386)", "y0(40,372)(400,372)(32,376)",
                                 "y0.5(40,192)(400,192)(32,196)", "y1(40,12)(400,12)(32,16)"));
  ASSERT_EQ(s.Points.size(), 2u);
  EXPECT_EQ(at(s.Points[0].CX, s.Points[0].CY), "(40,12)");
  EXPECT_EQ(s.Points[0].Label, "stable/abstract \u2014 I=0.00 A=1.00 D=0.00");
  EXPECT_EQ(at(s.Points[1].CX, s.Points[1].CY), "(400,372)");
}

}  // namespace
}  // namespace tarvo::dashboard
