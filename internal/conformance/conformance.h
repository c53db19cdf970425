// Change conformance: the scope an author declared for a change (a target
// and the packages expected to be touched) set against the scope the change
// really had, counted in packages (module directories). The predicted scope
// is the target's impact radius on the pre-change graph plus the expected
// packages; whatever the delta touched outside it is spillover.
//
// Pure: it reads the two stores under their own locks, builds one graph of
// its own over the baseline, and touches no file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/base/json_writer.h"
#include "internal/diff/diff.h"
#include "internal/facts/store.h"

namespace tarvo::conformance {

// The name and label under which the change gate grades the spillover.
inline constexpr std::string_view kSpilloverMeasurement = "spillover_packages";
inline constexpr std::string_view kSpilloverLabel = "package(s) reached outside the declared scope";

// The declared intent of a change.
struct Options {
  std::string Target{};                       // blank after trimming: none
  std::vector<std::string> ExpectedPackages{};  // beyond the predicted radius
  int MaxDepth = 0;                           // below 1: 3
  int MaxNodes = 0;                           // below 1: 200

  // The names whose impact forms the prediction: the target when a baseline
  // fact bears it exactly, else up to 25 names containing it in any case,
  // sorted; the names the delta edited when no target is given.
  std::vector<std::string> resolveTargets(const facts::Store& baseline, const diff::SnapshotDiff& delta) const;
};

// The names of the changed facts' after-images, the removed facts and the
// sources of the removed edges, each once, sorted.
std::vector<std::string> derivedTargets(const diff::SnapshotDiff& delta);

// Every list is sorted bytewise and holds each package once.
struct Report {
  bool Declared = false;                       // "declared"
  std::vector<std::string> Targets;            // "analyzed_targets", left out when empty
  std::vector<std::string> PredictedPackages;  // "predicted_packages"
  std::vector<std::string> ActualPackages;     // "actual_packages"
  std::vector<std::string> Matched;            // "matched"
  std::vector<std::string> Spillover;          // "spillover"
  std::vector<std::string> Unrealized;         // "unrealized", left out when empty
  double MatchRatio = 0;                       // "match_ratio", two decimals
  int64_t PredictedDependents = 0;             // "predicted_total_dependents"

  // The "## Scope" Markdown section; empty when nothing was declared and
  // nothing spilled over.
  std::string Render() const;
};

// The report of a change; an absent delta or baseline gives the empty
// report. Never fails.
Report Compute(const facts::Store* baseline, const facts::Store* current, const diff::SnapshotDiff* delta,
               Options opts);

// A ratio in at most two decimals, without trailing zeros or point: 1, 0.5, 0.67, 0.
std::string trimFloat(double v);

void WriteJSON(base::JsonWriter& w, const Report& r);

}  // namespace tarvo::conformance
