/*
 * Turns a verdict and the records it holds into JSON text. JSON creates a writer over a string and
 * passes it to the Verdict overload of WriteJSON, which writes its sections in a fixed order
 * through the other overloads and the helpers. A function that takes a key writes key and value
 * together, or neither when the value is empty; one without a key writes a bare value, so its
 * caller must have written the key or opened an array first. The writer's error state is read
 * once, at the end.
 */
#include "pkg/check/json.h"

#include "internal/base/json_writer.h"
#include "internal/diff/diff.h"
#include "internal/explainers/constraints/contracts.h"
#include "internal/facts/fact_json.h"
#include "internal/metrics/metrics.h"
#include "pkg/check/census.h"
#include "pkg/check/ledger.h"
#include "pkg/check/suppressions.h"
#include "pkg/check/verdict.h"

namespace tarvo::check {

namespace {

void jsonInsights(base::JsonWriter& w, std::string_view key, const std::vector<facts::Insight>& list) {
  // Returns before the key is written, since a key must be followed by a value. A reader has to
  // take a missing key as an empty list.
  if (list.empty()) return;
  w.key(key);
  w.begin_array();
  for (const facts::Insight& in : list) facts::WriteInsight(w, in);
  w.end_array();
}

void jsonStringsOmitEmpty(base::JsonWriter& w, std::string_view key, const std::vector<std::string>& list) {
  if (list.empty()) return;
  w.key(key);
  base::write_strings(w, list, true);
}

// The map iterates in key order, so equal counts give the same text whatever order they were
// collected in.
void jsonCounts(base::JsonWriter& w, std::string_view key, const std::map<std::string, int64_t>& counts) {
  if (counts.empty()) return;
  w.key(key);
  w.begin_object();
  for (const auto& [k, n] : counts) w.field(k, n);
  w.end_object();
}

void jsonThreshold(base::JsonWriter& w, const Threshold& t) {
  w.begin_object();
  w.field("measurement", t.Measurement);
  w.field_omitempty("warn_at", t.WarnAt);
  w.field_omitempty("fail_at", t.FailAt);
  w.end_object();
}

// Writes a bare object, which lets it serve both as an element of the "measurements" array and as
// the nested value inside a breach.
void jsonMeasurement(base::JsonWriter& w, const Measurement& m) {
  w.begin_object();
  w.field("name", m.Name);
  w.field("label", m.Label);
  w.field("count", m.Count);
  w.end_object();
}

void jsonBreach(base::JsonWriter& w, const Breach& b) {
  w.begin_object();
  w.key("measurement");
  jsonMeasurement(w, b.Measurement);
  w.field("fatal", b.Fatal);
  w.end_object();
}

void jsonProviderSkip(base::JsonWriter& w, const facts::ProviderSkip& s) {
  w.begin_object();
  w.field("name", s.name);
  w.field_omitempty("reason", s.reason);
  // The key sits inside the check, so a skip without causes has no "causes" member rather than an
  // empty array.
  if (!s.causes.empty()) {
    w.key("causes");
    w.begin_array();
    for (const facts::CensusCause& c : s.causes) {
      w.begin_object();
      w.field("cause", c.cause);
      w.field("count", c.count);
      w.end_object();
    }
    w.end_array();
  }
  w.end_object();
}

void jsonOverlap(base::JsonWriter& w, const ProviderOverlapLine& o) {
  w.begin_object();
  w.field("name", o.Name);
  w.field("already_resolved", o.AlreadyResolved);
  w.field("respelled", o.Respelled);
  w.field("conflict", o.Conflict);
  w.end_object();
}

// All four counters are written even when zero, so a producer that had nothing removed on a side
// says so. Markdown facts found only in the baseline could give baseline_facts_excluded 2 beside
// current_facts_excluded 0.
void jsonExcluded(base::JsonWriter& w, const ExcludedProducer& p) {
  w.begin_object();
  w.field("name", p.Name);
  w.field("kind", p.Kind);
  w.field("lacked_by", p.LackedBy);
  w.field("baseline_facts_excluded", p.BaselineFactsExcluded);
  w.field("current_facts_excluded", p.CurrentFactsExcluded);
  w.field("baseline_findings_excluded", p.BaselineFindingsExcluded);
  w.field("current_findings_excluded", p.CurrentFindingsExcluded);
  w.end_object();
}

void jsonRoute(base::JsonWriter& w, const ReviewerRoute& r) {
  w.begin_object();
  w.field("module", r.Module);
  w.field_omitempty("owner", r.Owner);
  w.field_omitempty("owner_share", r.OwnerShare);
  // Minor, total and commits are written even when zero, while the owner and actor fields around
  // them drop out when empty.
  w.field("minor", r.Minor);
  w.field("total", r.Total);
  w.field("commits", r.Commits);
  w.field_omitempty("actor_share", r.ActorShare);
  w.field_omitempty("actor_is_minor", r.ActorIsMinor);
  if (!r.ViaDependents.empty()) {
    w.key("via_dependents");
    w.begin_array();
    for (const MajorMinorDependency& d : r.ViaDependents) {
      w.begin_object();
      w.field("dependent", d.Dependent);
      w.field("share", d.Share);
      w.end_object();
    }
    w.end_array();
  }
  w.end_object();
}

void jsonInsightChange(base::JsonWriter& w, const diff::InsightChange& c) {
  w.begin_object();
  w.key("before");
  facts::WriteInsight(w, c.Before);
  w.key("after");
  facts::WriteInsight(w, c.After);
  w.end_object();
}

// Takes any callable that writes one item as a bare value. A helper with a single signature, such
// as jsonThreshold, can be passed by name; an overloaded one such as WriteJSON cannot, because F
// could not be deduced from it.
template <class T, class F>
void jsonListOmitEmpty(base::JsonWriter& w, std::string_view key, const std::vector<T>& list, F write_one) {
  if (list.empty()) return;
  w.key(key);
  w.begin_array();
  for (const T& item : list) write_one(w, item);
  w.end_array();
}

}  // namespace

void WriteJSON(base::JsonWriter& w, const Suppression& s) {
  w.begin_object();
  // Prefix and rule are left out when empty, so the members present show what the suppression goes
  // by. Owner, reason and date are written regardless.
  w.field_omitempty("finding_title_prefix", s.FindingTitlePrefix);
  w.field_omitempty("rule", s.Rule);
  w.field("owner", s.Owner);
  w.field("reason", s.Reason);
  w.field("date", s.Date);
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const Policy& p) {
  w.begin_object();
  w.key("fail_explainers");
  // Written even when empty, unlike the thresholds and suppressions below, so the output shows a
  // policy under which no explainer is listed as failing.
  base::write_strings(w, p.FailExplainers, false);
  w.field("min_confidence", p.MinConfidence);
  w.field("warn_only", p.WarnOnly);
  jsonListOmitEmpty(w, "thresholds", p.Thresholds, jsonThreshold);
  // The lambda picks the Suppression overload by its parameter type.
  jsonListOmitEmpty(w, "suppressions", p.Suppressions,
                    [](base::JsonWriter& jw, const Suppression& s) { WriteJSON(jw, s); });
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const Census& c) {
  w.begin_object();
  // The plain fields are written whatever their value; only the lists and the map of counts drop
  // out when empty.
  w.field("recorded", c.Recorded);
  w.field("files_excluded_by_ignore", c.FilesExcludedByIgnore);
  w.field("dirs_excluded_by_ignore", c.DirsExcludedByIgnore);
  jsonListOmitEmpty(w, "provider_skips", c.ProviderSkips, jsonProviderSkip);
  jsonCounts(w, "outside_graph", c.OutsideGraph);
  w.field("dead_exemptions", c.DeadExemptions);
  w.field("unused_suppressions", c.UnusedSuppressions);
  w.field("dynamic_feature_classes", c.DynamicFeatureClasses);
  jsonListOmitEmpty(w, "provider_overlap", c.ProviderOverlap, jsonOverlap);
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const IntersectionGrading& g) {
  w.begin_object();
  w.key("shared_extractors");
  base::write_strings(w, g.SharedExtractors, false);
  jsonStringsOmitEmpty(w, "shared_providers", g.SharedProviders);
  // The array is present even with no entries, so a reader can loop over it without testing for
  // the key. Shared providers, in contrast, vanish when there are none.
  w.key("excluded");
  w.begin_array();
  for (const ExcludedProducer& p : g.Excluded) jsonExcluded(w, p);
  w.end_array();
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const Reviewers& r) {
  w.begin_object();
  w.field_omitempty("actor", r.Actor);
  w.field_omitempty("actor_unknown", r.ActorUnknown);
  w.field("window", r.Window);
  w.field_omitempty("cause", r.Cause);
  jsonListOmitEmpty(w, "routes", r.Routes, jsonRoute);
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const Verdict& v) {
  w.begin_object();
  w.field("status", v.Status);
  w.key("policy");
  WriteJSON(w, v.Policy);
  // Each optional section is tested before its key is written, because the value is dereferenced
  // right after. An absent section leaves no key, not a null.
  if (v.Census) {
    w.key("census");
    WriteJSON(w, *v.Census);
  }
  if (v.Law) {
    w.key("law");
    WriteJSON(w, *v.Law);
  }
  jsonInsights(w, "failures", v.Failures);
  jsonInsights(w, "advisories", v.Advisories);
  jsonInsights(w, "suppressed", v.Suppressed);
  jsonInsights(w, "exempted", v.Exempted);
  jsonInsights(w, "resolved", v.Resolved);
  jsonInsights(w, "incidental", v.Incidental);
  jsonInsights(w, "descriptive", v.Descriptive);
  jsonInsights(w, "silenced", v.Silenced);
  jsonInsights(w, "undeclared", v.Undeclared);
  jsonInsights(w, "declared", v.Declared);
  jsonInsights(w, "unattributed", v.Unattributed);
  jsonListOmitEmpty(w, "measurements", v.Measurements, jsonMeasurement);
  jsonListOmitEmpty(w, "breaches", v.Breaches, jsonBreach);
  // Present only for a verdict that was regraded over shared producers, so the key itself tells a
  // partial grading from a full one.
  if (v.Intersection) {
    w.key("intersection_grading");
    WriteJSON(w, *v.Intersection);
  }
  jsonListOmitEmpty(w, "guidance", v.Guidance,
                    [](base::JsonWriter& jw, const explainers::constraints::GuidanceMatch& m) {
                      // The qualified name selects the writer of the constraints namespace, which
                      // the overloads defined here would otherwise hide.
                      explainers::constraints::WriteJSON(jw, m);
                    });
  if (v.Reviewers) {
    w.key("reviewers");
    WriteJSON(w, *v.Reviewers);
  }
  if (v.PackageMetrics) {
    w.key("package_metrics");
    metrics::WriteJSON(w, *v.PackageMetrics);
  }
  jsonStringsOmitEmpty(w, "comparability_warnings", v.ComparabilityWarnings);
  jsonStringsOmitEmpty(w, "blocking_kinds", v.BlockingKinds);
  jsonStringsOmitEmpty(w, "advisory_kinds", v.AdvisoryKinds);
  // The totals are written even when zero; the breakdowns by kind that follow are omitted when
  // empty. A verdict without changes thus still shows five zeros.
  w.field("edges_added", v.EdgesAdded);
  w.field("edges_removed", v.EdgesRemoved);
  w.field("facts_added", v.FactsAdded);
  w.field("facts_removed", v.FactsRemoved);
  w.field("facts_changed", v.FactsChanged);
  jsonCounts(w, "added_by_kind", v.AddedByKind);
  jsonCounts(w, "removed_by_kind", v.RemovedByKind);
  jsonCounts(w, "edge_kinds_added", v.EdgeKindsAdded);
  jsonCounts(w, "edge_kinds_removed", v.EdgeKindsRemoved);
  jsonListOmitEmpty(w, "findings_changed", v.FindingsChanged, jsonInsightChange);
  if (v.Diff) {
    w.key("diff");
    diff::WriteJSON(w, *v.Diff);
  }
  w.end_object();
}

base::Result<std::string> JSON(const Verdict& v) {
  std::string out;
  base::JsonWriter w(out, base::JsonStyle::Indented);
  WriteJSON(w, v);
  // The writer fills out as it goes, so after a failure the string may hold partial text. It is
  // dropped and the caller gets only the error.
  if (!w.ok()) return w.error();
  return out;
}

}  // namespace tarvo::check
