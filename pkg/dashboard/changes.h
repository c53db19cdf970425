// "What changed?": the current snapshot's entry in the repository's history,
// its recorded delta against the revision before it and, when both
// revisions' contents are stored, the findings the change introduced.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/config/path_scope.h"
#include "pkg/dashboard/findings.h"

namespace tarvo::dashboard {

struct changeFinding {
  std::string Source;  // explainer name
  std::string Label;   // its group label, else the explainer name
  std::string Title;
  std::string Evidence;
  int64_t Confidence = 0;  // percent
};

// The empty summary (Available false) says that no earlier snapshot is known.
struct changeSummary {
  bool Available = false;
  bool Incomparable = false;
  bool Initial = false;
  std::string Headline;
  std::string ComparedTo;
  int64_t FactsAdded = 0;
  int64_t FactsRemoved = 0;
  int64_t EdgesAdded = 0;
  int64_t EdgesRemoved = 0;
  int64_t FindingsNew = 0;
  int64_t FindingsResolved = 0;
  std::vector<changeFinding> NewFindingDetails;
};

// The summary of the snapshot's history entry. Never fails: a missing
// history, an unreadable log, an unknown snapshot or a failing load gives
// the empty or a partial summary, and nothing is logged.
changeSummary readChangeSummary(std::string_view repo_path, std::string_view snapshot_id,
                                std::string_view history_dir, const config::PathScope& scope,
                                const LabelTable& labels);

}  // namespace tarvo::dashboard
