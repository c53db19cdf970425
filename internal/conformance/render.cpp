// The report as a Markdown section and as JSON.

#include <string>

#include <fmt/format.h>

#include "internal/conformance/conformance.h"

namespace tarvo::conformance {

namespace {

void renderList(std::string& out, const std::vector<std::string>& packages) {
  for (const std::string& pkg : packages) out += fmt::format("  - {}\n", pkg);
}

// An empty list still writes its key with [], so a caller that wants the key left out must test
// for that first.
void renderArray(base::JsonWriter& w, std::string_view key, const std::vector<std::string>& list) {
  w.key(key);
  w.begin_array();
  for (const std::string& s : list) w.string(s);
  w.end_array();
}

}  // namespace

// Rounds to two decimals, then strips: 0.5 becomes "0.50" and then "0.5", while 1 becomes "1.00",
// "1." and then "1".
std::string trimFloat(double v) {
  std::string s = fmt::format("{:.2f}", v);
  // Stripping stops at the point, so the zero in "10.00" before it survives. Text without a point,
  // such as "inf", is left alone.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

std::string Report::Render() const {
  const bool spilled = !Spillover.empty();
  // An undeclared change is reported only if it spilled over, so past this line a report without
  // spillover is a declared one.
  if (!Declared && !spilled) return {};

  std::string out = "\n## Scope\n\n";
  if (spilled) {
    out += Declared ? "**Reached beyond the declared scope.** " : "**Reached beyond the packages this change edited.** ";
  } else {
    out += "Stayed within the declared scope. ";
  }
  out += fmt::format("{} of {} package(s) touched were predicted or declared", Matched.size(), ActualPackages.size());
  // With nothing touched the stored ratio says nothing about the change, so it is left out.
  if (!ActualPackages.empty()) out += ", match ratio " + trimFloat(MatchRatio);
  out += ".\n";

  if (spilled) {
    out += "\nSpillover \u2014 touched but neither predicted nor declared:\n";
    renderList(out, Spillover);
    out += "\nA package here was changed by something the declaration did not describe.\n";
    out += "That is worth reading even when every finding is clean.\n";
  }
  // Independent of spillover: a change can miss predicted packages and reach others, and then both
  // lists appear.
  if (!Unrealized.empty()) {
    out += "\nPredicted but not touched (usually fine \u2014 the change was narrower than its blast radius):\n";
    renderList(out, Unrealized);
  }
  return out;
}

// Keys are written in this fixed order, which the tests compare as exact text.
void WriteJSON(base::JsonWriter& w, const Report& r) {
  w.begin_object();
  w.field("declared", r.Declared);
  if (!r.Targets.empty()) renderArray(w, "analyzed_targets", r.Targets);
  renderArray(w, "predicted_packages", r.PredictedPackages);
  renderArray(w, "actual_packages", r.ActualPackages);
  renderArray(w, "matched", r.Matched);
  renderArray(w, "spillover", r.Spillover);
  if (!r.Unrealized.empty()) renderArray(w, "unrealized", r.Unrealized);
  w.key("match_ratio");
  w.number(r.MatchRatio);
  w.field("predicted_total_dependents", r.PredictedDependents);
  w.end_object();
}

}  // namespace tarvo::conformance
