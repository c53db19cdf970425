/*
 * Tests the diagram's layout by its coordinates. The cases with one or two services compare
 * printed text, and the one with four compares numbers within a tolerance. Together they cover the
 * empty result, skipped edges, the bend of the curves and the side of the labels.
 */
#include "pkg/dashboard/edge_diagram.h"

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

// Gives name, position, then the anchor with the label's x, as in "solo (320,80) start@333", where
// 333 is 320 plus the offset of 13.
std::vector<std::string> nodeLines(const diagramView& v) {
  std::vector<std::string> out;
  for (const diagramNode& n : v.Nodes) {
    out.push_back(n.Name + " " + at(n.X, n.Y) + " " + std::string(n.Anchor) + "@" + base::format_float_plain(n.LabelX));
  }
  return out;
}

std::vector<serviceRow> services(std::vector<std::string> names) {
  std::vector<serviceRow> out;
  for (std::string& n : names) out.push_back(serviceRow{std::move(n), 0});
  return out;
}

TEST(EdgeDiagram, NothingToDrawWithoutServicesOrEdges) {
  EXPECT_FALSE(buildEdgeDiagram({}, {{"a", "b"}}).has_value());
  EXPECT_FALSE(buildEdgeDiagram(services({"a", "b"}), {}).has_value());
}

// The edge list is not empty, so a view is made, even though its only edge is then skipped.
TEST(EdgeDiagram, ASelfDependencyDrawsTheDotOnly) {
  auto view = buildEdgeDiagram(services({"solo"}), {{"solo", "solo"}});
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->Width, 640);
  EXPECT_EQ(view->Height, 460);
  EXPECT_THAT(nodeLines(*view), ElementsAre("solo (320,80) start@333"));
  EXPECT_TRUE(view->Edges.empty());
}

// The names are given as b, a to show that sorting puts a at the top.
TEST(EdgeDiagram, TwoServicesSitTopAndBottomWithTheCurveBentLeft) {
  // A provider that is no service stays out of the drawing.
  auto view = buildEdgeDiagram(services({"b", "a"}), {{"a", "b"}, {"a", "ghost"}});
  ASSERT_TRUE(view.has_value());
  EXPECT_THAT(nodeLines(*view), ElementsAre("a (320,80) start@333", "b (320,380) start@333"));
  ASSERT_EQ(view->Edges.size(), 1u);
  const diagramEdge& e = view->Edges[0];
  // The start is moved 5 down from the dot at y 80, and the end stops 8 short of the dot at 380.
  EXPECT_EQ(at(e.X1, e.Y1), "(320,85)");
  EXPECT_EQ(at(e.X2, e.Y2), "(320,372)");
  EXPECT_EQ(at(e.CX, e.CY), "(278,228.5)");
}

// The second edge runs upward, so its control point lies 42 to the right of x 320, where the first
// edge's lies 42 to the left.
TEST(EdgeDiagram, OppositeEdgesBendToOppositeSides) {
  auto view = buildEdgeDiagram(services({"a", "b"}), {{"a", "b"}, {"b", "a"}});
  ASSERT_TRUE(view.has_value());
  ASSERT_EQ(view->Edges.size(), 2u);
  EXPECT_EQ(at(view->Edges[1].X1, view->Edges[1].Y1), "(320,375)");
  EXPECT_EQ(at(view->Edges[1].CX, view->Edges[1].CY), "(362,231.5)");
}

TEST(EdgeDiagram, FourServicesGoRoundClockwiseFromTheTopAndOnlyTheLeftOneAnchorsAtItsEnd) {
  auto view = buildEdgeDiagram(services({"d", "c", "b", "a"}), {{"a", "c"}});
  ASSERT_TRUE(view.has_value());
  ASSERT_EQ(view->Nodes.size(), 4u);
  // Clockwise from the top: a, b, c, d, although the names are passed in reverse.
  const double want[4][2] = {{320, 80}, {470, 230}, {320, 380}, {170, 230}};
  for (size_t k = 0; k < 4; ++k) {
    // Sine and cosine of multiples of pi are not exact in floating point, so equality would be too
    // strict here.
    EXPECT_NEAR(view->Nodes[k].X, want[k][0], 1e-9) << k;
    EXPECT_NEAR(view->Nodes[k].Y, want[k][1], 1e-9) << k;
    EXPECT_EQ(view->Nodes[k].Anchor, k == 3 ? "end" : "start") << k;
  }
  // The left label ends at 170 - 13, and the right one starts at 470 + 13.
  EXPECT_NEAR(view->Nodes[3].LabelX, 157, 1e-9);
  EXPECT_NEAR(view->Nodes[1].LabelX, 483, 1e-9);
}

}  // namespace
}  // namespace tarvo::dashboard
