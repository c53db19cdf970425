#include "internal/diff/receipt.h"

#include <fmt/format.h>

#include <cmath>
#include <iterator>

#include "internal/base/json_writer.h"
#include "internal/facts/snapshot.h"

namespace tarvo::diff {
namespace {

int64_t coverageGaps(const facts::SnapshotMeta& m) { return m.coverage ? m.coverage->coverage_gaps : 0; }
int64_t unresolvedEdges(const facts::SnapshotMeta& m) { return m.coverage ? m.coverage->unresolved_edges : 0; }

std::vector<MetricDelta> receiptDeltas(const facts::SnapshotMeta& b, const facts::SnapshotMeta& c) {
  const auto row = [](std::string name, int64_t before, int64_t after) {
    return MetricDelta{std::move(name), before, after, after - before};
  };
  return {
      row("files_seen", b.files_seen, c.files_seen),
      row("files_parsed", b.files_parsed, c.files_parsed),
      row("files_skipped", b.files_skipped, c.files_skipped),
      row("dirs_skipped", b.dirs_skipped, c.dirs_skipped),
      row("parse_errors", b.parse_errors, c.parse_errors),
      row("coverage_gaps", coverageGaps(b), coverageGaps(c)),
      row("unresolved_edges", unresolvedEdges(b), unresolvedEdges(c)),
      row("fact_count", b.fact_count, c.fact_count),
      row("insight_count", b.insight_count, c.insight_count),
  };
}

// Whether the parsed share fell by more than two percentage points:
// parsed_b/seen_b - parsed_c/seen_c > 2/100, decided in exact integer
// arithmetic so that a drop of exactly two points never fires through a
// rounding error of the real quotients (5 → 3 of 100, say).
bool parsedShareDropped(const facts::SnapshotMeta& b, const facts::SnapshotMeta& c) {
  using wide = __int128;
  const wide lhs = 100 * (wide(b.files_parsed) * c.files_seen - wide(c.files_parsed) * b.files_seen);
  return lhs > 2 * wide(b.files_seen) * c.files_seen;
}

// "%.0f%%" of a share: rounded to a whole percent, an exact half to the even
// neighbour (the default rounding mode of nearbyint).
std::string percentOf(int64_t parsed, int64_t seen) {
  const double pct = static_cast<double>(parsed) / static_cast<double>(seen) * 100;
  return fmt::format("{:.0f}%", std::nearbyint(pct));
}

std::vector<std::string> qualityRegressions(const facts::SnapshotMeta& b, const facts::SnapshotMeta& c) {
  std::vector<std::string> out;
  if (b.parse_errors < c.parse_errors) {
    out.push_back(fmt::format("parse errors rose ({} → {}) — an extractor is failing on more inputs", b.parse_errors,
                              c.parse_errors));
  }
  if (unresolvedEdges(b) < unresolvedEdges(c)) {
    out.push_back(fmt::format("unresolved cross-repo edges rose ({} → {}) — linking coverage dropped",
                              unresolvedEdges(b), unresolvedEdges(c)));
  }
  if (b.files_seen > 0 && c.files_seen > 0 && parsedShareDropped(b, c)) {
    out.push_back(fmt::format("parsed/seen ratio dropped ({} → {}) — a larger share of files produced no facts",
                              percentOf(b.files_parsed, b.files_seen), percentOf(c.files_parsed, c.files_seen)));
  }
  return out;
}

}  // namespace

ReceiptComparison CompareReceipts(const facts::SnapshotMeta& baseline, const facts::SnapshotMeta& current) {
  ReceiptComparison r;
  r.comparability = CompareMeta(baseline, current);
  r.baseline_id = baseline.snapshot_id;
  r.current_id = current.snapshot_id;
  r.identical = !baseline.snapshot_id.empty() && baseline.snapshot_id == current.snapshot_id;
  r.deltas = receiptDeltas(baseline, current);
  r.quality_regressions = qualityRegressions(baseline, current);
  return r;
}

ReceiptComparison CompareSnapshotReceipts(const facts::Snapshot& baseline, const facts::Snapshot& current) {
  ReceiptComparison r = CompareReceipts(baseline.meta, current.meta);
  r.comparability = compareSnapshots(baseline, current);
  return r;
}

std::string ReceiptComparison::Render() const {
  std::string out = "# Receipt comparison\n\n";
  if (identical) {
    out +=
        "**Identical snapshots** — same `snapshot_id`: the graph was byte-identical over identical inputs. Nothing to "
        "compare.\n\n";
    return out;
  }
  const auto& warnings = comparability.Warnings;
  if (!warnings.empty()) {
    out += "> ⚠️ **Not safely comparable** — differences below may reflect the mismatch, not real change:\n";
    for (const std::string& w : warnings) fmt::format_to(std::back_inserter(out), ">  - {}\n", w);
    out += '\n';
  } else {
    out += "_Baseline and current were generated over equivalent inputs — the deltas below are real._\n\n";
  }
  out += "## Metric deltas\n\n| Metric | Baseline | Current | Δ |\n|---|---:|---:|---:|\n";
  for (const MetricDelta& m : deltas) {
    fmt::format_to(std::back_inserter(out), "| {} | {} | {} | {:+d} |\n", m.name, m.before, m.after, m.delta);
  }
  out += '\n';
  if (quality_regressions.empty()) {
    out += "_No extraction-quality regressions detected._\n";
    return out;
  }
  out += "## ⚠️ Extraction-quality regressions\n\n";
  for (const std::string& q : quality_regressions) fmt::format_to(std::back_inserter(out), "- {}\n", q);
  out +=
      "\n_These indicate tarvo's own extraction got thinner — candidates to investigate (a missing detection, a bad "
      "ignore glob, a broken extractor), not verdicts._\n";
  return out;
}

void WriteJSON(base::JsonWriter& w, const ReceiptComparison& r) {
  w.begin_object();
  w.key("comparability");
  WriteJSON(w, r.comparability);
  w.field_omitempty("baseline_id", r.baseline_id);
  w.field_omitempty("current_id", r.current_id);
  w.field("identical", r.identical);
  if (!r.deltas.empty()) {
    w.key("deltas");
    w.begin_array();
    for (const MetricDelta& m : r.deltas) {
      w.begin_object();
      w.field("name", m.name);
      w.field("before", m.before);
      w.field("after", m.after);
      w.field("delta", m.delta);
      w.end_object();
    }
    w.end_array();
  }
  if (!r.quality_regressions.empty()) {
    w.key("quality_regressions");
    base::write_strings(w, r.quality_regressions, true);
  }
  w.end_object();
}

}  // namespace tarvo::diff
