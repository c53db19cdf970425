// The --explain report: one plain record of counts and short ranked lists
// over the served graph (what kinds of facts and relations it holds, its
// languages, API and data surface, architecture pattern, coupling hotspots
// with their blast radius, a digest of the code-health findings, the
// vendored-code hint and the package-metrics, dead-code and performance
// summaries), and its fixed-width text form for a terminal.
//
// Compute reads facts and insights only: it writes nothing, never fails
// and keeps no state between calls.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/metrics/metrics.h"
#include "internal/orphans/orphans.h"
#include "internal/perf/perf.h"

namespace tarvo::facts {
class Store;
struct Snapshot;
}  // namespace tarvo::facts

namespace tarvo::explain {

// What Compute reads: the served snapshot and fact store. The engine facade
// is one; tests hand in fixtures.
class Source {
 public:
  virtual ~Source() = default;
  // Null when nothing was generated.
  virtual std::shared_ptr<const facts::Snapshot> Snapshot() const = 0;
  // Null reads as an empty store.
  virtual std::shared_ptr<const facts::Store> Store() const = 0;
};

struct LabelCount {
  std::string Label;
  int64_t Count = 0;
  friend bool operator==(const LabelCount&, const LabelCount&) = default;
};

struct ArchitectureStatement {
  std::string Pattern;
  double Confidence = 0;
  friend bool operator==(const ArchitectureStatement&, const ArchitectureStatement&) = default;
};

struct RankedItem {
  std::string Name;
  std::string Detail;
  friend bool operator==(const RankedItem&, const RankedItem&) = default;
};

// One kind of code-health finding: how many, and the first few.
struct FindingGroup {
  std::string Label;
  int64_t Count = 0;          // every matching finding
  std::vector<RankedItem> Top;  // the first 5 in insight order
};

// The directories the vendored-code explainer flagged.
struct VendoredReport {
  int64_t Count = 0;  // directories flagged
  int64_t Files = 0;  // files in them
  std::vector<RankedItem> Top;  // at most 5
  int64_t Omitted = 0;          // Count minus the length of Top
};

struct Hotspot {
  std::string Module;
  int64_t FanIn = 0;
  int64_t FanOut = 0;
  std::string Criticality;  // "high", "medium" or "low"
  int64_t BlastRadius = 0;  // directories importing it within three steps
};

struct Report {
  std::string RepoPath;
  std::string GeneratedAt;
  std::string Duration;
  std::vector<std::string> Extractors;
  std::vector<std::string> Languages;  // by prevalence among the modules
  int64_t TotalFacts = 0;
  std::vector<LabelCount> KindCounts;      // fixed kind order, zero counts left out
  std::vector<LabelCount> RelationCounts;  // fixed relation order, zero counts left out
  std::vector<LabelCount> SymbolKinds;     // by count, then label
  std::vector<LabelCount> DepSources;      // by count, then label
  int64_t Routes = 0;
  std::vector<LabelCount> RoutesByMethod;
  int64_t RoutesServed = 0;
  int64_t RoutesOutbound = 0;
  // A web framework the repository depends on although no route is served.
  std::string RouteGapFramework;
  int64_t Storage = 0;
  std::string Architecture;  // the most confident pattern
  double ArchConfidence = 0;
  std::vector<ArchitectureStatement> Architectures;  // in insight order
  int64_t Cycles = 0;
  int64_t LayerViolations = 0;
  int64_t CrossRepoEdges = 0;
  int64_t Modules = 0;
  int64_t HighCriticality = 0;
  int64_t MediumCriticality = 0;
  std::vector<Hotspot> Hotspots;  // at most 8
  bool CouplingUnresolved = false;
  std::vector<FindingGroup> CodeHealth;
  std::optional<VendoredReport> Vendored;
  std::optional<metrics::Summary> PackageMetrics;
  std::optional<orphans::Summary> DeadCode;
  std::optional<perf::Summary> Performance;

  // The report as terminal text: a banner, then its sections; a section
  // whose data is absent is left out.
  std::string Render() const;
};

Report Compute(const Source& source);

}  // namespace tarvo::explain
