// The package-metrics delta between a baseline store and the current one,
// package by package, for the change gate.

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "internal/base/utf8.h"
#include "internal/facts/store.h"
#include "internal/metrics/keys.h"
#include "internal/metrics/metrics.h"

namespace tarvo::metrics {

namespace {

// Runs over a side's full list, before any focus filter, so a narrowed delta still carries
// averages for the whole store.
DeltaAggregate deltaSummarizeSide(const std::vector<PackageMetric>& list) {
  const Aggregate agg = aggregateMetrics(list);
  return DeltaAggregate{agg.Analyzed, agg.MeanInstability, agg.MeanDistance, agg.OffMain};
}

// The stored (rounded) measures; the floor is not a measurement.
bool deltaSameMeasurements(const PackageMetric& a, const PackageMetric& b) {
  return a.ClassesInterfaces == b.ClassesInterfaces && a.Ca == b.Ca && a.Ce == b.Ce &&
         a.Instability == b.Instability && a.Abstractness == b.Abstractness && a.Distance == b.Distance &&
         a.DataHolderRatio == b.DataHolderRatio;
}

// An absent package and one without types count alike, so a package untyped on both sides gives no
// row.
bool deltaTyped(const PackageMetric* m) { return m != nullptr && m->ClassesInterfaces > 0; }

std::optional<DeltaRow> deltaRow(const PackageMetric* before, const PackageMetric* after) {
  // Also guards the dereference below: once one side is known to be typed, a null after means
  // before is not null.
  if (!deltaTyped(before) && !deltaTyped(after)) return std::nullopt;
  DeltaRow row;
  const PackageMetric& named = after != nullptr ? *after : *before;
  row.Package = named.Package;
  row.Repo = named.Repo;
  if (before != nullptr) {
    row.Before = *before;
    row.ZoneBefore = Classify(*before);
  }
  if (after != nullptr) {
    row.After = *after;
    row.ZoneAfter = Classify(*after);
  }
  // Equal measures with different zones mean that something else Classify reads has shifted, such
  // as the floor. In the tests src/core goes from pain to neutral because the floor rises from 6
  // to 9 while its Ca stays 6. Such a row is kept but marked.
  if (before != nullptr && after != nullptr && deltaSameMeasurements(*before, *after)) {
    if (row.ZoneBefore == row.ZoneAfter) return std::nullopt;
    row.ZoneIncidental = true;
  }
  return row;
}

// zoneMoved() needs both sides, so a package that first appears in the pain zone is no severe
// move; leaving a bad zone counts as much as entering one.
bool deltaSevereMove(const DeltaRow& r) {
  auto severe = [](Zone z) { return z == kZonePain || z == kZoneUseless; };
  return r.zoneMoved() && (severe(r.ZoneBefore) || severe(r.ZoneAfter));
}

// Pairs each package of the after list with its baseline by key, then adds the baseline packages
// the first pass did not meet.
std::vector<DeltaRow> diffMetrics(const std::vector<PackageMetric>& before, const std::vector<PackageMetric>& after) {
  std::unordered_map<std::string, const PackageMetric*> by_key;
  // The map points into before, which must stay unchanged while it is used; for a repeated key the
  // last record wins.
  for (const PackageMetric& m : before) by_key[PackageKey(m.Repo, m.Package)] = &m;
  std::unordered_set<std::string> seen;
  std::vector<DeltaRow> rows;
  for (const PackageMetric& m : after) {
    std::string key = PackageKey(m.Repo, m.Package);
    auto it = by_key.find(key);
    if (auto row = deltaRow(it == by_key.end() ? nullptr : it->second, &m)) rows.push_back(std::move(*row));
    // The key is moved away here, so this must follow the look-up. It is recorded even when no row
    // came out, or the second pass would report an unchanged package as gone.
    seen.insert(std::move(key));
  }
  for (const PackageMetric& m : before) {
    if (seen.contains(PackageKey(m.Repo, m.Package))) continue;
    if (auto row = deltaRow(&m, nullptr)) rows.push_back(std::move(*row));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const DeltaRow& a, const DeltaRow& b) {
    const bool sa = deltaSevereMove(a);
    const bool sb = deltaSevereMove(b);
    if (sa != sb) return sa;
    // Magnitude only: shifts of -1 and 1 tie and fall through to the name, which puts src/gone
    // before src/hub.
    const double da = std::abs(a.DeltaD());
    const double db = std::abs(b.DeltaD());
    if (da != db) return da > db;
    if (a.Package != b.Package) return a.Package < b.Package;
    return a.Repo < b.Repo;
  });
  return rows;
}

Delta withRows(Delta delta, std::vector<DeltaRow> rows, const PackageFilter& filter) {
  for (DeltaRow& row : rows) {
    // Dropping rows before the counters run keeps worsened and improved in step with the rows that
    // are listed.
    if (filter && !filter(row.Package)) continue;
    // A one-sided row measures its distance against 0, so counting it would make a new package at
    // distance 1 look like a worsening.
    if (row.Before && row.After && !row.ZoneIncidental) {
      const double d = row.DeltaD();
      if (d > 0) delta.Worsened += 1;
      if (d < 0) delta.Improved += 1;
    }
    delta.Packages.push_back(std::move(row));
  }
  return delta;
}

}  // namespace

double DeltaRow::DeltaD() const {
  // An absent side counts as distance 0: a package that vanished at distance 1 gives -1, a new one
  // at 1 gives 1.
  const double b = Before ? Before->Distance : 0;
  const double a = After ? After->Distance : 0;
  // Rounding strips the binary residue of the subtraction, so 0.8 - 0.75 equals 0.05 and like
  // shifts compare equal in the sort.
  return round3(a - b);
}

bool DeltaRow::zoneMoved() const { return Before && After && !ZoneIncidental && ZoneBefore != ZoneAfter; }

PackageFilter FocusFilter(std::string_view focus) {
  std::string needle = base::ascii_lower(base::trim_space(focus));
  // An empty filter, which withRows reads as keeping every row.
  if (needle.empty()) return {};
  // The lambda owns the lowered needle, since focus is only a view and its text may be gone when
  // the filter runs.
  return [needle = std::move(needle)](std::string_view package) {
    return base::ascii_lower(package).find(needle) != std::string::npos;
  };
}

Delta ComputeDelta(const facts::Store* before, const facts::Store* after, const PackageFilter& focus) {
  const std::vector<PackageMetric> b = Compute(before);
  const std::vector<PackageMetric> a = Compute(after);
  Delta delta;
  delta.Before = deltaSummarizeSide(b);
  delta.After = deltaSummarizeSide(a);
  // Rows hold copies of their metrics, so the delta does not depend on the two local lists.
  return withRows(std::move(delta), diffMetrics(b, a), focus);
}

void WriteJSON(base::JsonWriter& w, const DeltaAggregate& a) {
  w.begin_object();
  w.field("analyzed", a.Analyzed);
  w.field("avg_instability", a.AvgI);
  w.field("avg_distance", a.AvgD);
  w.field("off_main_sequence", a.OffMain);
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const DeltaRow& r) {
  w.begin_object();
  w.field("package", r.Package);
  w.field_omitempty("repo", r.Repo);
  // An absent side gets no key at all, which tells a new or removed package from one that is
  // present without types.
  if (r.Before) {
    w.key("before");
    WriteJSON(w, *r.Before);
  }
  if (r.After) {
    w.key("after");
    WriteJSON(w, *r.After);
  }
  w.field_omitempty("zone_before", r.ZoneBefore);
  w.field_omitempty("zone_after", r.ZoneAfter);
  w.field_omitempty("zone_incidental", r.ZoneIncidental);
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const Delta& d) {
  w.begin_object();
  w.key("before");
  WriteJSON(w, d.Before);
  w.key("after");
  WriteJSON(w, d.After);
  w.field("worsened", d.Worsened);
  w.field("improved", d.Improved);
  // With no rows the packages key is left out rather than written as an empty array.
  if (!d.Packages.empty()) {
    w.key("packages");
    w.begin_array();
    for (const DeltaRow& r : d.Packages) WriteJSON(w, r);
    w.end_array();
  }
  w.end_object();
}

}  // namespace tarvo::metrics
