// The explainer "coverage": warns where the graph is thinner than the code.
// Services whose outbound call sites did not all resolve to a loaded
// repository are reported as coverage gaps (no resolved dependency at all)
// or partial coverage, with the directories where the unresolved client
// calls sit; in-house HTTP clients declared in the configuration that
// matched no call site are reported too. The context document picks these
// insights out by the words "Coverage gap" and "Partial coverage" in their
// titles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pkg/plugin/plugin.h"

namespace tarvo::explainers::coverage {

class CoverageExplainer : public plugin::Explainer {
 public:
  base::Result<plugin::InsightList> Explain(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "coverage"; }
};

// One edge type of a fact's edge_coverage list.
struct coverageEntry {
  std::string edge_type;
  int64_t detected = 0;
  int64_t resolved = 0;
  int64_t unresolved = 0;
  int64_t external = 0;
};

// The fact's edge_coverage records in order; empty when absent or mistyped.
std::vector<coverageEntry> readCoverage(const facts::Fact& fact);
// "http 2/5 resolved (2 unresolved, 1 external), ..." for the list.
std::string coverageDetail(const std::vector<coverageEntry>& entries);
// The method upper-cased, a blank and the path with every parameter segment
// written ":param": the key under which a client call and a server route
// meet.
std::string routeKey(const facts::Fact& route);

}  // namespace tarvo::explainers::coverage
