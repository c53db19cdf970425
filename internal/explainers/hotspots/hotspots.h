// The "hotspots" explainer: call-graph chokepoints. A symbol's score is its
// architectural fan-in times its fan-out (a degree-centrality stand-in for
// betweenness); symbols with both degrees at least 3 and a score above mean
// plus two standard deviations are reported with a few callers and callees.
#pragma once

#include <string>
#include <vector>

#include "internal/facts/graph.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::explainers::hotspots {

class HotspotExplainer : public plugin::Explainer {
 public:
  base::Result<plugin::InsightList> Explain(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "hotspots"; }
};

// Orders edges by target, ascending.
void sortEdges(std::vector<facts::Edge>& edges);
// A copy sorted by target, cut to n.
std::vector<facts::Edge> firstN(const std::vector<facts::Edge>& edges, size_t n);

}  // namespace tarvo::explainers::hotspots
