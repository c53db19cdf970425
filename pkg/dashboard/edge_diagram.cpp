/*
 * Lays out the diagram in two steps. The services are sorted by name and placed on the circle, and
 * each dot's position is kept under its name. Each edge then looks up its two ends there, is
 * shortened at both so that it clears the dots, and gets a control point beside its middle.
 */
#include "pkg/dashboard/edge_diagram.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

namespace tarvo::dashboard {

namespace {

// The centre is half of the view's default 640 by 460, so the two must change together.
constexpr double kDiagramCentreX = 320;
constexpr double kDiagramCentreY = 230;
constexpr double kDiagramRadius = 150;
constexpr double kDiagramLabelOffset = 13;  // the dot's radius 5 and a gap of 8
constexpr double kDiagramStartInset = 5;    // the consumer's dot
constexpr double kDiagramEndInset = 8;      // room for the arrow head
constexpr double kDiagramBend = 0.14;       // of the edge's length
constexpr double kDiagramTolerance = 1e-9;

struct diagramPoint {
  double x = 0;
  double y = 0;
};

}  // namespace

std::optional<diagramView> buildEdgeDiagram(const std::vector<serviceRow>& services, const std::vector<edgeRow>& edges) {
  if (services.empty() || edges.empty()) return std::nullopt;
  std::vector<std::string_view> names;
  names.reserve(services.size());
  for (const serviceRow& s : services) names.push_back(s.Name);
  std::sort(names.begin(), names.end());

  diagramView view;
  view.Nodes.reserve(names.size());
  // The keys are views into the names held by services, which outlives this map.
  std::unordered_map<std::string_view, diagramPoint> at;
  const double n = static_cast<double>(names.size());
  for (size_t k = 0; k < names.size(); ++k) {
    // Starts at the top and goes clockwise, since y grows downward on the page: of four services,
    // the second sits at angle 0, at (470,230).
    const double a = 2 * std::numbers::pi * static_cast<double>(k) / n - std::numbers::pi / 2;
    const double c = std::cos(a);
    diagramNode node;
    node.Name = names[k];
    node.X = kDiagramCentreX + kDiagramRadius * c;
    node.Y = kDiagramCentreY + kDiagramRadius * std::sin(a);
    // The tolerance keeps a dot at the very top or bottom on the "start" side when rounding leaves
    // its cosine just below zero.
    if (c >= -kDiagramTolerance) {
      node.Anchor = "start";
      node.LabelX = node.X + kDiagramLabelOffset;
    } else {
      node.Anchor = "end";
      node.LabelX = node.X - kDiagramLabelOffset;
    }
    at.insert_or_assign(names[k], diagramPoint{node.X, node.Y});  // a repeated name: the last dot
    view.Nodes.push_back(std::move(node));
  }

  for (const edgeRow& e : edges) {
    if (e.Consumer == e.Provider) continue;
    auto from = at.find(e.Consumer);
    auto to = at.find(e.Provider);
    if (from == at.end() || to == at.end()) continue;
    const double dx = to->second.x - from->second.x;
    const double dy = to->second.y - from->second.y;
    const double d = std::hypot(dx, dy);
    // Guards the divisions by d below.
    if (d < kDiagramTolerance) continue;
    const double ux = dx / d;
    const double uy = dy / d;
    const double h = kDiagramBend * d;
    diagramEdge edge;
    edge.X1 = from->second.x + kDiagramStartInset * ux;
    edge.Y1 = from->second.y + kDiagramStartInset * uy;
    edge.X2 = to->second.x - kDiagramEndInset * ux;
    edge.Y2 = to->second.y - kDiagramEndInset * uy;
    // Shifts the middle by h at right angles to the edge. From (320,80) to (320,380), d is 300 and
    // h is 42, so the control point is (278,228.5). The reverse edge flips the sign, which keeps
    // the two curves apart.
    edge.CX = (edge.X1 + edge.X2) / 2 - uy * h;
    edge.CY = (edge.Y1 + edge.Y2) / 2 + ux * h;
    view.Edges.push_back(edge);
  }
  return view;
}

}  // namespace tarvo::dashboard
