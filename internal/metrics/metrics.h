// Package coupling metrics over a fact store: afferent and efferent coupling
// between directory-level packages, instability, abstractness and distance
// from the main sequence, plus the share of data-holder types. The
// "package-metrics" explainer reports the packages off the main sequence and
// writes the measures onto module facts; the package_metrics tool, the
// report summary, the change gate's delta and the dashboard read the same
// computation. Nothing is cached: every caller computes from the store it
// hands in.
//
// Packages are keyed by (repository, name): in a union two repositories'
// app/models are two packages, and a dependency's imports resolve only
// among its own repository's modules.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/json_writer.h"
#include "internal/facts/fact.h"
#include "pkg/mcputil/mcputil.h"
#include "pkg/plugin/optional.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::metrics {

// One package's measures. I, A, D and the data-holder ratio are rounded to
// three decimals.
struct PackageMetric {
  std::string Package;
  std::string Repo;  // the repository the package was first found in
  int64_t ClassesInterfaces = 0;  // N
  int64_t Ca = 0;
  int64_t Ce = 0;
  double Instability = 0;
  double Abstractness = 0;
  double Distance = 0;
  double DataHolderRatio = 0;
  // The rigid Ca floor of the list this record was computed in; not written.
  int64_t RigidCaFloor = 0;
};
void WriteJSON(base::JsonWriter& w, const PackageMetric& m);

// "main-sequence", "neutral", "pain" or "useless"; empty for no record.
using Zone = std::string_view;
inline constexpr Zone kZoneMainSequence = "main-sequence";
inline constexpr Zone kZoneNeutral = "neutral";
inline constexpr Zone kZonePain = "pain";
inline constexpr Zone kZoneUseless = "useless";

// The thresholds of "off the main sequence".
inline constexpr double kPainfulDistance = 0.7;
inline constexpr int64_t kMinPainfulTypes = 3;

// The finished input of one package.
struct pkgInput {
  std::string Name;
  std::string Repo;
  int64_t Classes = 0;
  int64_t Interfaces = 0;
  int64_t DataHolders = 0;
};

// An import between two packages of one repository.
struct importEdge {
  std::string Repo;
  std::string From;
  std::string To;
};

struct Collected {
  std::vector<pkgInput> inputs;     // in the order the packages were found
  std::vector<importEdge> edges;    // in store order, duplicates kept
  std::vector<std::string> excluded;  // one name per excluded module fact
};

// The packages, their imports and the excluded modules; a null store gives
// three empty lists.
Collected collect(const facts::Store* store);
// The records in input order, each carrying the list's rigid Ca floor.
std::vector<PackageMetric> compute(const std::vector<pkgInput>& inputs,
                                   const std::vector<importEdge>& edges);
// compute over collect.
std::vector<PackageMetric> Compute(const facts::Store* store);

// The Ca a stable package needs before it counts as rigid: about the 90th
// percentile of the typed packages' Ca, never below 5.
int64_t rigidCaFloor(const std::vector<PackageMetric>& list);
bool isOffMainSequence(const PackageMetric& m);
Zone Classify(const PackageMetric& m);

// x rounded to three decimals, halves away from zero.
double round3(double x);

// Averages and counts over a list of records.
struct Aggregate {
  int64_t Analyzed = 0;  // N > 0
  int64_t Typeless = 0;  // N == 0
  double MeanInstability = 0;
  double MeanDistance = 0;
  int64_t OffMain = 0;
  std::optional<PackageMetric> MostCoupled;  // the first record of the greatest positive Ca
  int64_t RigidCaFloor = 5;                  // of this list
};
Aggregate aggregateMetrics(const std::vector<PackageMetric>& list);

// The explainer "package-metrics"; its annotation writes afferent,
// efferent, instability, abstractness and distance on the module facts of
// typed packages.
class Explainer : public plugin::Explainer, public plugin::Annotator, public plugin::StagedAnnotator {
 public:
  base::Result<plugin::InsightList> Explain(const base::Context& ctx, facts::Store& store) override;
  base::Status Annotate(const base::Context& ctx, facts::Store& store) override;
  // The metrics of the typed packages, written onto their module facts by
  // the edit; Compute reads none of the props it writes.
  base::Result<plugin::StoreEdit> Prepare(const base::Context& ctx, const facts::Store& store,
                                          const plugin::WalkedSources* sources) override;
  std::string Name() override { return "package-metrics"; }

 private:
  // The metrics Prepare computed, kept for the Explain that follows it on
  // the same store: what Compute reads (module roles, symbol kinds and
  // flags, declares and imports; none of the props the annotators write)
  // stays as it was in between. Explain takes them at most once; a
  // different store, or one whose fact count changed, is computed afresh.
  std::mutex keptMu_;
  const facts::Store* keptStore_ = nullptr;
  size_t keptCount_ = 0;
  std::optional<std::vector<PackageMetric>> kept_;
};

// The insights of a metric list in its computed order: packages off the main
// sequence (at most 50 per repository, by distance), a roll-up of the rest,
// and the most depended-upon package when more than 4 packages use it.
std::vector<facts::Insight> metricsToInsights(const std::vector<PackageMetric>& list);

// ---------------------------------------------------------------------------
// The delta between a baseline and the current store.

struct DeltaAggregate {
  int64_t Analyzed = 0;
  double AvgI = 0;
  double AvgD = 0;
  int64_t OffMain = 0;
};
void WriteJSON(base::JsonWriter& w, const DeltaAggregate& a);

struct DeltaRow {
  std::string Package;
  std::string Repo;
  std::optional<PackageMetric> Before;
  std::optional<PackageMetric> After;
  Zone ZoneBefore;
  Zone ZoneAfter;
  // The measurements are equal on both sides; only the zone moved (the
  // repository-wide floor did).
  bool ZoneIncidental = false;

  // After D minus before D, rounded; a missing side counts 0.
  double DeltaD() const;
  bool zoneMoved() const;
};
void WriteJSON(base::JsonWriter& w, const DeltaRow& r);

struct Delta {
  DeltaAggregate Before;
  DeltaAggregate After;
  int64_t Worsened = 0;
  int64_t Improved = 0;
  std::vector<DeltaRow> Packages;
};
void WriteJSON(base::JsonWriter& w, const Delta& d);

// Keeps a package name; empty for "keep every row".
using PackageFilter = std::function<bool(std::string_view package)>;

// Empty when the trimmed focus is empty; else a case-insensitive substring
// test of the package name.
PackageFilter FocusFilter(std::string_view focus);

// Package by package, the baseline against the current store; a null store
// counts as empty. The aggregates cover every package whatever the filter.
Delta ComputeDelta(const facts::Store* before, const facts::Store* after, const PackageFilter& focus);

// ---------------------------------------------------------------------------
// The tool and the report summary.

// The tool package_metrics over the store the getter returns on each call.
void Register(mcp::Server& server, mcputil::StoreGetter store);

struct Summary {
  int64_t Analyzed = 0;
  int64_t Typeless = 0;
  int64_t ExcludedTestTooling = 0;
  double AvgI = 0;
  double AvgD = 0;
  int64_t OffMain = 0;
  double PainfulDistance = kPainfulDistance;
  int64_t MinPainfulTypes = kMinPainfulTypes;
  int64_t RigidCaFloor = 5;
  std::string MostCoupledPackage;
  int64_t MostCoupledCa = 0;
};
Summary Summarize(const facts::Store* store);

// " (2 type-less, 3 test/tooling excluded)", or empty when both are 0.
std::string ExcludedNote(int64_t typeless, int64_t excluded);

}  // namespace tarvo::metrics
