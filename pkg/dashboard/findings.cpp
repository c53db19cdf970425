/*
 * Turns a flat list of insights into the grouped, sorted and counted rows the dashboard shows.
 * insightDetails first drops insights whose source is not in the label table, builds a row from
 * each of the others with the percent, band and evidence helpers, and appends it to its source's
 * group. A second pass works out what depends on whole groups: row order, bar widths and hidden
 * counts. The groups are sorted last, because that order reads the counts and flags the second
 * pass sets.
 */
#include "pkg/dashboard/findings.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace tarvo::dashboard {

namespace {

// A confidence as the page's integer percent, rounded half away from zero.
// Confidences come from files: one that is no number, or far out of range,
// reads as 0 rather than overflowing the conversion.
int64_t findingsPercent(double c) {
  const double pct = c * 100;
  // The product is tested, not c: a finite 1e307 becomes infinite once multiplied by 100.
  if (!std::isfinite(pct) || std::fabs(pct) > 1e15) return 0;
  return std::llround(pct);
}

std::string_view findingsBand(const facts::Insight& in) {
  // The first test that holds decides, so the bounds must stay in falling order. A NaN fails each
  // comparison and ends as "low".
  if (in.informational) return "informational";
  if (in.confidence >= 1) return "structural";
  if (in.confidence >= 0.85) return "high";
  if (in.confidence >= 0.65) return "medium";
  return "low";
}

}  // namespace

const LabelTable& sourceLabels() {
  static const LabelTable table = {
      {"hotspots", "Hotspots"},
      {"god-class", "God classes"},
      {"exported-surface", "Exported surface"},
      {"complexity-outliers", "Complexity outliers"},
      {"dependency-depth", "Dependency depth"},
      {"cycles", "Dependency cycles"},
      {"layers", "Layer violations"},
      {"crossrepo", "Cross-repo dependencies"},
      {"coverage", "Coverage gaps"},
      {"unused-routes", "Unused routes"},
      {"domain", "Domain boundaries"},
      {"query-loops", "Query loops"},
      {"entry-points", "Entry points"},
      {"messaging-coverage", "Messaging coverage"},
      {"intent", "Intent"},
      {"constraints", "Constraint violations"},
      {"package-metrics", "Package metrics"},
      {"dead-code", "Dead code"},
      {"performance", "Performance"},
  };
  return table;
}

std::string evidenceText(const facts::Insight& in) {
  if (!in.evidence) return {};
  for (const facts::Evidence& e : *in.evidence) {
    if (!e.file.empty()) return std::string(e.file.view());
    if (!e.symbol.empty()) return std::string(e.symbol.view());
    if (!e.fact.empty()) return std::string(e.fact.view());
  }
  return {};
}

std::span<const insightRow> insightGroup::Shown() const {
  // first() must not ask for more than the span holds, hence the min. The span points into Items
  // and is invalid once Items reallocates.
  return std::span<const insightRow>(Items).first(std::min(Items.size(), kShownRows));
}

insightDetailsResult insightDetails(const std::vector<facts::Insight>& insights, const LabelTable& labels) {
  insightDetailsResult out;
  // Holds indexes, not pointers, because Groups moves its elements as it grows.
  std::unordered_map<std::string_view, size_t> group_of;  // explainer name → index into Groups
  for (const facts::Insight& in : insights) {
    auto label = labels.find(in.source);
    if (label == labels.end()) continue;
    insightRow row;
    row.Title = in.title;
    row.Confidence = findingsPercent(in.confidence);
    row.Band = findingsBand(in);
    row.Structural = row.Band == "structural";
    row.Informational = in.informational;
    row.Evidence = evidenceText(in);
    if (!in.actions.empty()) row.Action = in.actions.front();
    if (row.Structural) {
      ++out.Structural;
    } else if (!row.Informational) {
      ++out.Candidate;
    }
    // The index offered is the slot emplace_back fills next; for a known source it is ignored.
    // Sources hotspots, cycles, hotspots give 0, 1, 0.
    auto [it, fresh] = group_of.try_emplace(label->first, out.Groups.size());
    if (fresh) {
      insightGroup& g = out.Groups.emplace_back();
      g.Source = in.source;
      g.Label = label->second;
    }
    out.Groups[it->second].Items.push_back(std::move(row));
  }

  size_t largest = 1;
  for (const insightGroup& g : out.Groups) largest = std::max(largest, g.Items.size());
  for (insightGroup& g : out.Groups) {
    std::stable_sort(g.Items.begin(), g.Items.end(), [](const insightRow& a, const insightRow& b) {
      // Compares the rounded percents, so 0.849 and 0.85 tie at 85 and the title decides.
      if (a.Confidence != b.Confidence) return a.Confidence > b.Confidence;
      return a.Title < b.Title;
    });
    g.Count = static_cast<int64_t>(g.Items.size());
    g.BarPct = std::llround(static_cast<double>(g.Count) / static_cast<double>(largest) * 100);
    g.HasStructural = std::any_of(g.Items.begin(), g.Items.end(), [](const insightRow& r) { return r.Structural; });
    g.Hidden = g.Items.size() > kShownRows ? g.Count - static_cast<int64_t>(kShownRows) : 0;
  }
  // Moves the groups, so the indexes in group_of no longer apply from here on.
  std::stable_sort(out.Groups.begin(), out.Groups.end(), [](const insightGroup& a, const insightGroup& b) {
    if (a.HasStructural != b.HasStructural) return a.HasStructural;
    if (a.Count != b.Count) return a.Count > b.Count;
    return a.Label < b.Label;
  });
  return out;
}

}  // namespace tarvo::dashboard
