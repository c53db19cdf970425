// The module graph of the Architecture tab, laid out on the server: without
// a focus an overview of the most-connected modules layered from importers
// (left) to what they import (right), every import cycle among them
// collapsed into one cluster box; with a focus module its neighbourhood in
// three columns (consumers, the module, its dependencies). The view is
// bounded whatever the repository's size: at most 36 boxes, 30 overview
// edges and 500 search names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::facts {
class Store;
}

namespace tarvo::dashboard {

// Layout, in pixels (SVG user units).
inline constexpr int64_t kModuleBoxWidth = 154;
inline constexpr int64_t kModuleBoxHeight = 36;
inline constexpr int64_t kModuleColumnPitch = 226;
inline constexpr int64_t kModuleRowPitch = 70;
inline constexpr int64_t kModuleMargin = 28;
// Limits.
inline constexpr size_t kSearchModules = 500;
inline constexpr size_t kOverviewModules = 18;
inline constexpr size_t kNeighbourhoodModules = 36;
inline constexpr size_t kOverviewEdges = 30;

struct moduleNode {
  int64_t ID = 0;  // its index in Nodes
  std::string Name;  // the module, or a cluster's representative
  std::string Display;
  std::string File;  // empty for a cluster
  std::string Repo;  // empty for a cluster
  std::string_view Role;  // "consumer", "selected", "dependency", "module" or "cluster"
  std::vector<std::string> Members;  // a cluster's modules, sorted
  std::string Tooltip;
  int64_t X = 0, Y = 0;  // top-left corner of the box
  // Plain modules count over the whole repository; clusters over the shown
  // modules.
  int64_t FanIn = 0, FanOut = 0, Degree = 0;

  // The members joined by "|".
  std::string MembersAttr() const;
};

struct moduleEdge {
  int64_t Source = 0, Target = 0;  // node ids
  int64_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  bool Curve = false;      // a quadratic curve through (CX, CY)
  int64_t CX = 0, CY = 0;  // 0 for straight edges
  std::string SourceName, TargetName, SourceFile, TargetFile;
  std::string_view Kind = "imports";
};

struct moduleGraphView {
  int64_t Width = 0, Height = 0;
  std::vector<moduleNode> Nodes;
  std::vector<moduleEdge> Edges;  // in drawing order: curves first
  std::vector<std::string> AllModules;  // the most-connected modules, for the search box
  bool AllModulesTruncated = false;
  int64_t Total = 0;  // connected modules in the repository
  bool Limited = false;  // fewer nodes than Total
  bool Focused = false;  // the neighbourhood layout
  std::string FocusName;  // as requested, also when it matched nothing
  int64_t OmittedEdges = 0;
  int64_t ClusterCount = 0;
};

// The view of the store's modules; none without a store, without module
// facts, or when no module imports or is imported by another. A focus that
// names no module gives the overview.
std::shared_ptr<const moduleGraphView> buildModuleGraphFocused(const facts::Store* store, std::string_view focus);

// A box label: the name when shorter than 26 bytes, else its last two
// elements when those are, else "…" and its last 24 bytes.
std::string moduleLabel(std::string_view name);
// "⟲ <label of the representative> +<other members>".
std::string clusterLabel(std::string_view representative, const std::vector<std::string>& members);
std::string clusterTooltip(const std::vector<std::string>& members);

}  // namespace tarvo::dashboard
