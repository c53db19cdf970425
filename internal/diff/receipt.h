// The receipt comparison: whether two snapshots were produced over
// equivalent inputs, their extraction counters side by side, and the
// extraction-quality regressions between them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/diff/diff.h"

namespace tarvo::diff {

struct MetricDelta {
  std::string name;
  int64_t before = 0;
  int64_t after = 0;
  int64_t delta = 0;
};

struct ReceiptComparison {
  diff::Comparability comparability;
  std::string baseline_id;
  std::string current_id;
  bool identical = false;
  std::vector<MetricDelta> deltas;
  std::vector<std::string> quality_regressions;

  // The Markdown form.
  std::string Render() const;
};

// {"comparability","baseline_id"?,"current_id"?,"identical","deltas"?,"quality_regressions"?}.
void WriteJSON(base::JsonWriter& w, const ReceiptComparison& r);

// The metadata checks only.
ReceiptComparison CompareReceipts(const facts::SnapshotMeta& baseline, const facts::SnapshotMeta& current);
// CompareReceipts, with the comparability of the whole snapshots (the
// union-membership check included).
ReceiptComparison CompareSnapshotReceipts(const facts::Snapshot& baseline, const facts::Snapshot& current);

}  // namespace tarvo::diff
