/*
 * Grades a snapshot delta under a policy by sorting its findings into the buckets of one Verdict.
 * EvaluateCurrent places new findings first, then the current strict breaches, the current
 * exemptions and the declared findings. These four steps share a set of seen titles, so a title
 * handled by one is skipped by those after it, and their order decides the bucket. Counts and
 * thresholds follow, and the status comes last because it reads the failures and breaches
 * collected before it.
 */
#include "pkg/check/verdict.h"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_set>
#include <utility>

#include "internal/explainers/constraints/membership.h"

namespace tarvo::check {

namespace {

constexpr std::string_view kVerdictConstraintsSource = "constraints";
constexpr std::string_view kVerdictExemptedPrefix = "Exempted from constraint ";
constexpr std::string_view kVerdictStrictPrefix = "Strict constraint";
constexpr std::string_view kVerdictViolatedSep = " violated: ";

// Kinds that make a delta meaningless to grade.
constexpr std::array<std::string_view, 8> kVerdictBlockingKinds = {
    diff::kDifferentRepo, diff::kRepoLabel,    diff::kVersionMismatch,  diff::kExtractorSet,
    diff::kProviderSet,   diff::kIgnoreGlobs,  diff::kUnionMembership, diff::kUnclassified,
};

// Kinds worth telling the reader about that still leave the delta graded.
constexpr std::array<std::string_view, 4> kVerdictAdvisoryKinds = {
    diff::kStaleBaseline,
    diff::kPreReceipt,
    diff::kExplainerSet,
    diff::kOtherSession,
};

// Both source and title must match, so another explainer's finding that happens to start with the
// same words is not taken for an exemption.
bool verdictIsExempted(const Insight& f) {
  return f.source == kVerdictConstraintsSource && f.title.starts_with(kVerdictExemptedPrefix);
}

bool verdictIsStrict(const Insight& f) {
  return f.source == kVerdictConstraintsSource && f.title.starts_with(kVerdictStrictPrefix);
}

// The floor is inclusive: with a floor of 1.0, confidence 1.0 passes and 0.99 does not.
bool verdictIsFailExplainer(const Insight& f, const Policy& p) {
  if (f.informational || f.confidence < p.minConfidence()) return false;
  return std::find(p.FailExplainers.begin(), p.FailExplainers.end(), f.source) != p.FailExplainers.end();
}

// The titles placed so far; a title is placed at most once by the steps
// that consult it.
using VerdictSeenTitles = std::unordered_set<std::string>;

// The branch order is the precedence: an exemption wins over a suppression, and a suppression over
// a strict breach. Titles are recorded here without being consulted, so two new findings with the
// same title are both placed; the set only holds back the later steps.
void verdictPlaceNew(Verdict& v, const std::vector<Insight>& findings, const Policy& p, VerdictSeenTitles& seen) {
  for (const Insight& f : findings) {
    seen.insert(f.title);
    if (f.informational) {
      v.Descriptive.push_back(f);
    } else if (verdictIsExempted(f)) {
      v.Exempted.push_back(f);
    } else if (p.Covers(f)) {
      v.Suppressed.push_back(f);
    } else if (verdictIsStrict(f) || verdictIsFailExplainer(f, p)) {
      v.Failures.push_back(f);
    } else {
      v.Advisories.push_back(f);
    }
  }
}

// A strict breach fails the gate whether or not this change introduced it.
void verdictPlaceCurrentStrict(Verdict& v, const std::vector<Insight>& current, const Policy& p,
                               VerdictSeenTitles& seen) {
  for (const Insight& f : current) {
    // The strict test must come before the insert. Recording a title that is not placed here would
    // make the declared step skip that finding, and it would be missing from the verdict.
    if (!verdictIsStrict(f) || !seen.insert(f.title).second) continue;
    (p.Covers(f) ? v.Suppressed : v.Failures).push_back(f);
  }
}

void verdictPlaceCurrentExempted(Verdict& v, const std::vector<Insight>& current, VerdictSeenTitles& seen) {
  for (const Insight& f : current) {
    if (!verdictIsExempted(f) || !seen.insert(f.title).second) continue;
    v.Exempted.push_back(f);
  }
}

void verdictPlaceDeclared(Verdict& v, const std::vector<Insight>& declared, const Policy& p,
                          VerdictSeenTitles& seen) {
  for (const Insight& f : declared) {
    // No strict or fail-explainer test follows, so a declared finding counts as a failure only if
    // an earlier step already placed its title there.
    if (!seen.insert(f.title).second) continue;
    if (verdictIsExempted(f)) {
      v.Exempted.push_back(f);
    } else if (p.Covers(f)) {
      v.Suppressed.push_back(f);
    } else {
      v.Declared.push_back(f);
    }
  }
}

void verdictCountDelta(Verdict& v, const diff::SnapshotDiff& d) {
  v.EdgesAdded = static_cast<int64_t>(d.EdgesAdded.size());
  v.EdgesRemoved = static_cast<int64_t>(d.EdgesRemoved.size());
  v.FactsAdded = static_cast<int64_t>(d.FactsAdded.size());
  v.FactsRemoved = static_cast<int64_t>(d.FactsRemoved.size());
  v.FactsChanged = static_cast<int64_t>(d.FactsChanged.size());
  // The first increment of a kind creates its entry at zero, so kinds without a change have no
  // key.
  for (const auto& f : d.FactsAdded) ++v.AddedByKind[std::string(f.kind.view())];
  for (const auto& f : d.FactsRemoved) ++v.RemovedByKind[std::string(f.kind.view())];
  for (const auto& e : d.EdgesAdded) ++v.EdgeKindsAdded[e.Kind];
  for (const auto& e : d.EdgesRemoved) ++v.EdgeKindsRemoved[e.Kind];
}

void verdictApplyThresholds(Verdict& v, const std::vector<Measurement>& measurements, const Policy& p) {
  for (const Measurement& m : measurements) {
    const auto t = std::find_if(p.Thresholds.begin(), p.Thresholds.end(),
                                [&](const Threshold& th) { return th.Measurement == m.Name; });
    // Only the first threshold with a matching name is used. With FailAt 10 listed before a second
    // entry with FailAt 1, a count of 3 gives no breach.
    if (t == p.Thresholds.end()) continue;
    // Fail is tested before warn, so a measurement yields at most one breach. With WarnAt 2 and
    // FailAt 4, a count of 3 warns and 4 is fatal.
    if (t->FailAt > 0 && m.Count >= t->FailAt) {
      v.Breaches.push_back({m, true});
    } else if (t->WarnAt > 0 && m.Count >= t->WarnAt) {
      v.Breaches.push_back({m, false});
    }
  }
}

// Blocking kinds outrank an inverted pair, and both outrank the findings. WarnOnly turns only a
// regression into clean; it does not soften the other two.
Status verdictStatus(const Verdict& v, const diff::SnapshotDiff& d) {
  if (!v.BlockingKinds.empty()) return Status(kIncomparable);
  if (d.Comparability.HasKind(diff::kInvertedPair)) return Status(kUsageError);
  const bool fatal = std::any_of(v.Breaches.begin(), v.Breaches.end(), [](const Breach& b) { return b.Fatal; });
  if ((!v.Failures.empty() || fatal) && !v.Policy.WarnOnly) return Status(kRegression);
  return Status(kClean);
}

}  // namespace

int ExitCode(std::string_view status) {
  if (status == kClean || status == kPartialClean) return 0;
  if (status == kRegression || status == kPartialRegression) return 1;
  if (status == kIncomparable) return 3;
  return 2;
}

bool IsBlockingKind(std::string_view kind) {
  return std::find(kVerdictBlockingKinds.begin(), kVerdictBlockingKinds.end(), kind) != kVerdictBlockingKinds.end();
}

bool IsAdvisoryKind(std::string_view kind) {
  return std::find(kVerdictAdvisoryKinds.begin(), kVerdictAdvisoryKinds.end(), kind) != kVerdictAdvisoryKinds.end();
}

bool Policy::Enforcing() const { return !FailExplainers.empty() || !Thresholds.empty(); }

// Only an exact 0 is replaced; a negative floor stays and lets through confidences down to that
// value.
double Policy::minConfidence() const { return MinConfidence == 0 ? 1.0 : MinConfidence; }

bool Policy::Covers(const Insight& finding) const {
  return std::any_of(Suppressions.begin(), Suppressions.end(),
                     [&](const Suppression& s) { return s.suppresses(finding); });
}

int64_t IntersectionGrading::Families() const {
  return static_cast<int64_t>(SharedExtractors.size() + SharedProviders.size());
}

Verdict EvaluateCurrent(std::shared_ptr<const diff::SnapshotDiff> delta, const std::vector<Insight>& current,
                        const std::vector<Measurement>& measurements, const Policy& policy) {
  Verdict v;
  v.Policy = policy;
  // Resolved before the delta is checked, so even a usage_error verdict carries the effective
  // floor.
  v.Policy.MinConfidence = policy.minConfidence();
  v.Diff = delta;
  if (!delta) {
    v.Status = Status(kUsageError);
    return v;
  }
  const diff::SnapshotDiff& d = *delta;
  const Policy& p = v.Policy;

  v.ComparabilityWarnings = d.Comparability.Warnings;
  for (const auto& kind : d.Comparability.Kinds) {
    // A blocking kind does not stop the work: the buckets are still filled and only the status
    // changes. Kinds in neither list are dropped here, though verdictStatus still looks for the
    // inverted pair in the delta itself.
    if (IsBlockingKind(kind)) {
      v.BlockingKinds.push_back(kind);
    } else if (IsAdvisoryKind(kind)) {
      v.AdvisoryKinds.push_back(kind);
    }
  }

  VerdictSeenTitles seen;
  verdictPlaceNew(v, d.FindingsNew, p, seen);
  verdictPlaceCurrentStrict(v, current, p, seen);
  verdictPlaceCurrentExempted(v, current, seen);

  v.Resolved = d.FindingsResolved;
  v.Silenced = d.FindingsSilenced;
  // Undeclared findings are matched against the exemptions known before the
  // declared ones are placed; unattributed ones against all of them.
  v.Undeclared = withoutExempted(d.FindingsUndeclared, v.Exempted);
  verdictPlaceDeclared(v, d.FindingsDeclared, p, seen);
  v.Unattributed = withoutExempted(d.FindingsUnattributed, v.Exempted);

  v.Incidental = d.FindingsNewIncidental;
  // Cleared shifts must go after the new ones, since IncidentalResolved counts from the end of the
  // list.
  v.Incidental.insert(v.Incidental.end(), d.FindingsResolvedIncidental.begin(), d.FindingsResolvedIncidental.end());
  v.IncidentalResolved = d.FindingsResolvedIncidental.size();

  verdictCountDelta(v, d);
  v.FindingsChanged = d.FindingsChanged;
  v.Measurements = measurements;
  verdictApplyThresholds(v, measurements, p);
  v.Status = verdictStatus(v, d);
  return v;
}

std::vector<Insight> withoutExempted(const std::vector<Insight>& findings, const std::vector<Insight>& exempted) {
  if (findings.empty() || exempted.empty()) return findings;
  // "<rule>: <detail>", the tail both title forms share.
  std::set<std::string, std::less<>> keys;
  for (const Insight& e : exempted) {
    if (e.title.starts_with(kVerdictExemptedPrefix)) keys.insert(e.title.substr(kVerdictExemptedPrefix.size()));
  }
  std::vector<Insight> kept;
  for (const Insight& f : findings) {
    const std::string rule = explainers::constraints::RuleIDFromTitle(f.title);
    const size_t sep = f.title.find(kVerdictViolatedSep);
    if (!rule.empty() && sep != std::string::npos) {
      // "Strict constraint no-db violated: a -> db" gives rule "no-db" and key "no-db: a -> db",
      // the same text left from "Exempted from constraint no-db: a -> db" once its prefix is cut.
      // A title that does not parse is kept.
      const std::string key = rule + ": " + f.title.substr(sep + kVerdictViolatedSep.size());
      if (keys.contains(key)) continue;
    }
    kept.push_back(f);
  }
  return kept;
}

}  // namespace tarvo::check
