/*
 * Attaches to a graded verdict the change in package coupling between two fact stores, and prints
 * it as a report section. For a verdict with an intersection, sharedProducerStores first rebuilds
 * both sides without the excluded producers' facts, and ComputeDelta then runs on those instead of
 * the given stores. The printing half reads the finished delta: writePackageMetrics writes the
 * totals and one packageMetricLine per row up to a cap, and movedInt and moved2 show an arrow only
 * where the printed figure changed.
 */
#include "pkg/check/package_metrics.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "internal/metrics/metrics.h"

namespace tarvo::check {

namespace {

// Rows listed before the rest is counted.
constexpr size_t kPackageMetricRowCap = 12;

// Under any other status AttachPackageMetrics hands the verdict back unchanged.
bool packageMetricsGraded(std::string_view status) {
  return status == kClean || status == kRegression || status == kPartialClean || status == kPartialRegression;
}

std::unique_ptr<facts::Store> packageMetricsStoreOf(const facts::Snapshot& snapshot) {
  auto store = std::make_unique<facts::Store>();
  // A snapshot without facts yields an empty store, not a null pointer.
  if (snapshot.facts) store->Add(std::vector<facts::Fact>(snapshot.facts->begin(), snapshot.facts->end()));
  return store;
}

std::string packageMetricSide(std::string_view label, const metrics::PackageMetric& m, metrics::Zone zone) {
  return fmt::format("{}: Ca {}  Ce {}  I {:.2f}  A {:.2f}  D {:.2f}  ({})", label, m.Ca, m.Ce, m.Instability,
                     m.Abstractness, m.Distance, zone);
}

}  // namespace

SharedProducerStores sharedProducerStores(const IntersectionGrading& grading, const facts::Snapshot* baseline,
                                          const facts::Snapshot* current, const FileOwnership& ownership) {
  SharedProducerStores out;
  if (baseline == nullptr || current == nullptr) return out;
  // The matchers count into a copy: the verdict's tallies stay as graded.
  std::vector<ExcludedProducer> producers = grading.Excluded;
  auto matchers = newProducerMatchers(producers, ownership);
  // Both stores are still null and ok is false here, so a caller must test ok before it uses them.
  if (!matchers) return out;
  out.baseline = packageMetricsStoreOf(excludeSide(*baseline, kSideBaseline, *matchers));
  out.current = packageMetricsStoreOf(excludeSide(*current, kSideCurrent, *matchers));
  out.ok = true;
  return out;
}

Verdict AttachPackageMetrics(Verdict verdict, const facts::Store* baseline_store, const facts::Store* current_store,
                             const facts::Snapshot* baseline, const facts::Snapshot* current,
                             const FileOwnership& ownership, std::string_view focus) {
  if (baseline_store == nullptr || current_store == nullptr || !packageMetricsGraded(verdict.Status)) {
    return verdict;
  }
  // Declared outside the block because baseline_store and current_store may be repointed at the
  // stores it owns, which must live until ComputeDelta returns.
  SharedProducerStores reduced;
  if (verdict.Intersection) {
    reduced = sharedProducerStores(*verdict.Intersection, baseline, current, ownership);
    // Metrics over the unreduced stores would compare producers the
    // findings were not graded over.
    if (!reduced.ok) {
      // Clears metrics the incoming verdict may already carry, so none remain after a failed
      // reduction.
      verdict.PackageMetrics.reset();
      return verdict;
    }
    baseline_store = reduced.baseline.get();
    current_store = reduced.current.get();
  }
  verdict.PackageMetrics = std::make_shared<const metrics::Delta>(
      metrics::ComputeDelta(baseline_store, current_store, metrics::FocusFilter(focus)));
  return verdict;
}

std::string movedInt(int64_t before, int64_t after) {
  if (before == after) return fmt::format("{}", after);
  return fmt::format("{}→{}", before, after);
}

std::string moved2(double before, double after) {
  // Compares the rounded texts, not the numbers: 0.4999 and 0.5049 both print as "0.50", so no
  // arrow appears, while 0.494 and 0.506 give "0.49→0.51".
  std::string a = fmt::format("{:.2f}", before);
  std::string b = fmt::format("{:.2f}", after);
  if (a == b) return a;
  return a + "→" + b;
}

std::string packageMetricLine(const metrics::DeltaRow& row) {
  if (row.Before && row.After) {
    const metrics::PackageMetric& b = *row.Before;
    const metrics::PackageMetric& a = *row.After;
    std::string line = fmt::format("Ca {}  Ce {}  I {}  A {}  D {}", movedInt(b.Ca, a.Ca), movedInt(b.Ce, a.Ce),
                                   moved2(b.Instability, a.Instability), moved2(b.Abstractness, a.Abstractness),
                                   moved2(b.Distance, a.Distance));
    // The incidental case is tested first, so its explanation replaces the plain zone arrow.
    if (row.ZoneIncidental) {
      line += fmt::format("  ({} → {}: the population's rigid floor moved, not this package)", row.ZoneBefore,
                          row.ZoneAfter);
    } else if (row.ZoneBefore != row.ZoneAfter) {
      line += fmt::format("  ({} → {})", row.ZoneBefore, row.ZoneAfter);
    }
    return line;
  }
  // A row with neither side falls through both tests to the empty string.
  if (row.Before) return packageMetricSide("removed", *row.Before, row.ZoneBefore);
  if (row.After) return packageMetricSide("added", *row.After, row.ZoneAfter);
  return "";
}

void writePackageMetrics(std::string& out, const Verdict& v) {
  if (!v.PackageMetrics || v.PackageMetrics->Packages.empty()) return;
  const metrics::Delta& d = *v.PackageMetrics;
  out += fmt::format("\nPackage metrics ({} moved; {} worse, {} better) — reported, never graded:\n",
                     d.Packages.size(), d.Worsened, d.Improved);
  out += fmt::format("  avg D {}, avg I {}, off main sequence {}\n", moved2(d.Before.AvgD, d.After.AvgD),
                     moved2(d.Before.AvgI, d.After.AvgI), movedInt(d.Before.OffMain, d.After.OffMain));
  // With 15 moved packages, 12 rows are printed and the last line counts 3 more; the rows keep the
  // delta's order.
  const size_t shown = std::min(d.Packages.size(), kPackageMetricRowCap);
  for (size_t i = 0; i < shown; ++i) {
    out += fmt::format("  {}  {}\n", d.Packages[i].Package, packageMetricLine(d.Packages[i]));
  }
  if (d.Packages.size() > kPackageMetricRowCap) {
    out += fmt::format("  … {} more package(s)\n", d.Packages.size() - kPackageMetricRowCap);
  }
}

}  // namespace tarvo::check
