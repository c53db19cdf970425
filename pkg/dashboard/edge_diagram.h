// The service edge diagram: the services of the served graph evenly spaced
// on a circle and each cross-repository dependency an arrowed quadratic
// curve from consumer to provider, laid out on the server so that the page
// only copies coordinates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::dashboard {

// A service and the number of its dependencies.
struct serviceRow {
  std::string Name;
  int64_t DependsOn = 0;
};

// One dependency between services.
struct edgeRow {
  std::string Consumer;
  std::string Provider;
};

struct diagramNode {
  std::string Name;
  double X = 0;  // the centre of its dot
  double Y = 0;
  double LabelX = 0;       // where the label starts ("start") or ends ("end")
  std::string_view Anchor;  // "start" or "end"
};

struct diagramEdge {
  double X1 = 0, Y1 = 0;  // start
  double CX = 0, CY = 0;  // control point
  double X2 = 0, Y2 = 0;  // end, short of the provider's dot by the arrow head
};

struct diagramView {
  double Width = 640;
  double Height = 460;
  std::vector<diagramNode> Nodes;  // by name
  std::vector<diagramEdge> Edges;  // in the order of the edge rows
};

// The diagram of the services and their dependencies; none when either list
// is empty. Edges between one service and itself or to a provider that is
// no service are left out of the drawing (the page's table still lists them).
std::optional<diagramView> buildEdgeDiagram(const std::vector<serviceRow>& services, const std::vector<edgeRow>& edges);

}  // namespace tarvo::dashboard
