// The change gate's verdict: the structural delta between a baseline and
// the current snapshot graded under a policy. Every finding lands in one
// named bucket, measurements meet their thresholds, and a status decides
// the exit code. Later steps revise the verdict or attach sections to it;
// the renderers write it out. The verdict is a plain value passed along.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/diff/diff.h"
#include "internal/explainers/constraints/contracts.h"
#include "internal/facts/fact.h"
#include "pkg/check/census.h"
#include "pkg/check/suppressions.h"

namespace tarvo::metrics {
struct Delta;  // internal/metrics/metrics.h
}

namespace tarvo::check {

using facts::Insight;

// The grade, with its exit code.
using Status = std::string;
inline constexpr std::string_view kClean = "clean";
inline constexpr std::string_view kRegression = "regression";
inline constexpr std::string_view kUsageError = "usage_error";
inline constexpr std::string_view kIncomparable = "incomparable";
inline constexpr std::string_view kPartialClean = "partial_clean";
inline constexpr std::string_view kPartialRegression = "partial_regression";

// 0 clean / partial_clean, 1 regression / partial_regression, 3
// incomparable, 2 for usage_error and every other text.
int ExitCode(std::string_view status);

// The comparability kinds that decline grading, and those graded anyway.
bool IsBlockingKind(std::string_view kind);
bool IsAdvisoryKind(std::string_view kind);

struct Threshold {
  std::string Measurement;  // "measurement"
  int64_t WarnAt = 0;       // "warn_at", left out when 0; 0 or less is off
  int64_t FailAt = 0;       // "fail_at", left out when 0; 0 or less is off
};

struct Measurement {
  std::string Name;   // "name"
  std::string Label;  // "label"
  int64_t Count = 0;  // "count"
};

struct Breach {
  check::Measurement Measurement;  // "measurement"
  bool Fatal = false;              // "fatal"
};

struct Policy {
  std::vector<std::string> FailExplainers;  // "fail_explainers", null when empty
  double MinConfidence = 0;                 // "min_confidence"; 0 stands for 1.0
  bool WarnOnly = false;                    // "warn_only"
  std::vector<Threshold> Thresholds;        // "thresholds", left out when empty
  std::vector<Suppression> Suppressions;    // "suppressions", left out when empty

  // Fail explainers or thresholds set.
  bool Enforcing() const;
  // The floor applied: MinConfidence, 1.0 when it is exactly 0.
  double minConfidence() const;
  // Whether some suppression, tried in order, covers the finding.
  bool Covers(const Insight& finding) const;
};

// A producer left out of a partial grading.
struct ExcludedProducer {
  std::string Name;      // "name"
  std::string Kind;      // "kind": "extractor" or "provider"
  std::string LackedBy;  // "lacked_by": "baseline" or "current"
  int64_t BaselineFactsExcluded = 0;     // always written
  int64_t CurrentFactsExcluded = 0;      // always written
  int64_t BaselineFindingsExcluded = 0;  // always written
  int64_t CurrentFindingsExcluded = 0;   // always written
};

// How a partial verdict was graded: over the producers both sides share.
struct IntersectionGrading {
  std::vector<std::string> SharedExtractors;  // "shared_extractors", null when empty
  std::vector<std::string> SharedProviders;   // "shared_providers", left out when empty
  std::vector<ExcludedProducer> Excluded;     // "excluded", always written

  // Shared extractors plus shared providers.
  int64_t Families() const;
};

struct MajorMinorDependency {
  std::string Dependent;  // "dependent"
  double Share = 0;       // "share"
};

struct ReviewerRoute {
  std::string Module;                               // "module"
  std::string Owner;                                // "owner", left out when empty
  double OwnerShare = 0;                            // "owner_share", left out when zero
  int64_t Minor = 0;                                // "minor"
  int64_t Total = 0;                                // "total"
  int64_t Commits = 0;                              // "commits"
  double ActorShare = 0;                            // "actor_share", left out when zero
  bool ActorIsMinor = false;                        // "actor_is_minor", left out when false
  std::vector<MajorMinorDependency> ViaDependents;  // "via_dependents", left out when empty
};

struct Reviewers {
  std::string Actor;                 // "actor", left out when empty
  bool ActorUnknown = false;         // "actor_unknown", left out when false
  int64_t Window = 0;                // "window"
  std::string Cause;                 // "cause", left out when empty
  std::vector<ReviewerRoute> Routes;  // "routes", left out when empty
};

class Sources;         // sources.h
struct LedgerSummary;  // ledger.h

// The graded delta. Lists and pointers are left out of the JSON form when
// empty or absent unless noted.
struct Verdict {
  check::Status Status;                                // always
  check::Policy Policy;                                // always; the effective floor
  std::shared_ptr<const check::Census> Census;         // "census"
  std::shared_ptr<const LedgerSummary> Law;            // "law"
  std::vector<Insight> Failures;                       // "failures"
  std::vector<Insight> Advisories;                     // "advisories"
  std::vector<Insight> Suppressed;                     // "suppressed"
  std::vector<Insight> Exempted;                       // "exempted"
  std::vector<Insight> Resolved;                       // "resolved"
  std::vector<Insight> Incidental;                     // "incidental"
  // How many of Incidental's last entries are shifts the change cleared
  // (an existing finding moved below its threshold); not written.
  size_t IncidentalResolved = 0;
  std::vector<Insight> Descriptive;                    // "descriptive"
  std::vector<Insight> Silenced;                       // "silenced"
  std::vector<Insight> Undeclared;                     // "undeclared"
  std::vector<Insight> Declared;                       // "declared"
  std::vector<Insight> Unattributed;                   // "unattributed"
  std::vector<check::Measurement> Measurements;        // "measurements"
  std::vector<Breach> Breaches;                        // "breaches"
  std::shared_ptr<const IntersectionGrading> Intersection;  // "intersection_grading"
  std::vector<explainers::constraints::GuidanceMatch> Guidance;    // "guidance"
  std::shared_ptr<const check::Reviewers> Reviewers;   // "reviewers"
  std::shared_ptr<const metrics::Delta> PackageMetrics;  // "package_metrics"
  std::vector<std::string> ComparabilityWarnings;      // "comparability_warnings"
  std::vector<diff::WarningKind> BlockingKinds;        // "blocking_kinds"
  std::vector<diff::WarningKind> AdvisoryKinds;        // "advisory_kinds"
  int64_t EdgesAdded = 0;                              // always
  int64_t EdgesRemoved = 0;                            // always
  int64_t FactsAdded = 0;                              // always
  int64_t FactsRemoved = 0;                            // always
  int64_t FactsChanged = 0;                            // always
  std::map<std::string, int64_t> AddedByKind;          // "added_by_kind"
  std::map<std::string, int64_t> RemovedByKind;        // "removed_by_kind"
  std::map<std::string, int64_t> EdgeKindsAdded;       // "edge_kinds_added"
  std::map<std::string, int64_t> EdgeKindsRemoved;     // "edge_kinds_removed"
  std::vector<diff::InsightChange> FindingsChanged;    // "findings_changed"
  std::shared_ptr<const diff::SnapshotDiff> Diff;      // "diff"
  // Where the source frames and host paths come from; never written.
  std::shared_ptr<const check::Sources> sources;

  int ExitCode() const { return check::ExitCode(Status); }
};

// Grades delta (absent: usage_error) with current, every finding of the
// current snapshot, the measurements and the policy. Pure; never fails.
Verdict EvaluateCurrent(std::shared_ptr<const diff::SnapshotDiff> delta, const std::vector<Insight>& current,
                        const std::vector<Measurement>& measurements, const Policy& policy);

// The findings an exemption of exempted already accounts for, dropped.
std::vector<Insight> withoutExempted(const std::vector<Insight>& findings, const std::vector<Insight>& exempted);

}  // namespace tarvo::check
