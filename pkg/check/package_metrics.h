// How the package coupling metrics moved between the baseline and the
// current graph: reported beside the graded findings, never graded. A
// partial verdict compares them over the producers both sides share, as its
// findings were.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "internal/facts/snapshot.h"
#include "internal/facts/store.h"
#include "pkg/check/intersection.h"
#include "pkg/check/verdict.h"

namespace tarvo::metrics {
struct DeltaRow;  // internal/metrics/metrics.h
}

namespace tarvo::check {

// The verdict with the package-metric delta of the two stores, narrowed to
// the packages the focus names (blank: all); unchanged when a store is
// absent or the verdict was not graded. A partial verdict compares the
// stores reduced to its shared producers, and gets no metrics when that
// reduction cannot be made.
Verdict AttachPackageMetrics(Verdict verdict, const facts::Store* baseline_store, const facts::Store* current_store,
                             const facts::Snapshot* baseline, const facts::Snapshot* current,
                             const FileOwnership& ownership, std::string_view focus);

// Two new stores holding the snapshots' facts without those of the
// grading's excluded producers; ok is false when a snapshot is absent or a
// producer's facts cannot be attributed.
struct SharedProducerStores {
  std::unique_ptr<facts::Store> baseline;
  std::unique_ptr<facts::Store> current;
  bool ok = false;
};
SharedProducerStores sharedProducerStores(const IntersectionGrading& grading, const facts::Snapshot* baseline,
                                          const facts::Snapshot* current, const FileOwnership& ownership);

// The report's package-metrics section; nothing when no package moved.
void writePackageMetrics(std::string& out, const Verdict& v);

// "Ca …  Ce …  I …  A …  D …" with the zone move, or the added or removed
// package's figures.
std::string packageMetricLine(const metrics::DeltaRow& row);
// "%d" of b when equal, else "a→b".
std::string movedInt(int64_t before, int64_t after);
// Both to two decimals; one text when those are equal, else "a→b".
std::string moved2(double before, double after);

}  // namespace tarvo::check
