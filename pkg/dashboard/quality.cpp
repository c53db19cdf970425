/*
 * Turns an extraction receipt into one status, badge class and summary, along with the lists
 * behind them. When the receipt has a census, excluded file kinds are split by whether
 * extensionNote has a reason for them, and skip causes by their wording. The totals gathered there
 * then feed a chain of conditions in which the first match decides the verdict. Without a census
 * those totals stay zero, so only parse errors can change the result.
 */
#include "pkg/dashboard/quality.h"

#include <algorithm>
#include <map>

#include <fmt/core.h>

namespace tarvo::dashboard {

// The match is exact, so ".SQL" finds nothing. An empty result means "not listed", and
// assessQuality splits the kinds on it, so each entry needs a non-empty reason. The returned view
// points at a string literal and stays valid after the call.
std::string_view extensionNote(std::string_view kind) {
  static const std::map<std::string_view, std::string_view, std::less<>> notes = {
      {".sql", "Queries and transformations may encode data architecture."},
      {".toml", "Project and dependency configuration may affect architecture."},
      {".html", "Templates may contain routes, calls, or application structure."},
      {".j2", "Templates may contain generated configuration or queries."},
      {".jinja", "Templates may contain generated configuration or queries."},
      {".pyi", "Python type declarations may describe public interfaces."},
      {".sh", "Scripts may describe build and operational dependencies."},
      {".ps1", "Scripts may describe build and operational dependencies."},
  };
  auto it = notes.find(kind);
  return it == notes.end() ? std::string_view{} : it->second;
}

std::string formatShare(int64_t part, int64_t whole) {
  // This also keeps the division from a zero whole. A part of 0 gives "unknown share", not "0.0%".
  if (part <= 0 || whole <= 0) return "unknown share";
  const double pct = static_cast<double>(part) / static_cast<double>(whole) * 100;
  // Tested before rounding, so a small share doesn't print as "0.0%": 3 of 10000 is 0.03 percent
  // and gives "<0.1%".
  if (pct < 0.1) return "<0.1%";
  return fmt::format("{:.1f}%", pct);
}

qualityAssessment assessQuality(const facts::Receipt& receipt) {
  qualityAssessment q;
  // The best verdict is the starting point and stands when no condition below applies.
  q.Status = "Analysis complete";
  q.StatusClass = "on";
  q.Summary = "No parse failures or obvious extractor gaps were recorded.";
  const facts::ReceiptQuality& quality = receipt.quality;
  if (quality.census) {
    const facts::FileCensus& census = *quality.census;
    for (const auto& [kind, count] : census.excluded_kinds) {
      if (std::string_view note = extensionNote(kind); !note.empty()) {
        q.Potential.push_back(qualityBlindSpot{kind, note, count});
      } else {
        q.Expected.push_back(qualityBlindSpot{kind, {}, count});
        q.ExpectedFiles += count;
        ++q.ExpectedKinds;
      }
    }
    // Equal counts fall back to the kind's name, which keeps the order fixed.
    auto most_files_first = [](const qualityBlindSpot& a, const qualityBlindSpot& b) {
      if (a.Count != b.Count) return a.Count > b.Count;
      return a.Kind < b.Kind;
    };
    std::stable_sort(q.Potential.begin(), q.Potential.end(), most_files_first);
    std::stable_sort(q.Expected.begin(), q.Expected.end(), most_files_first);
    for (const facts::CensusCause& c : census.top_skip_causes) {
      // The cause is recognised by its text alone. If the wording changes where causes are
      // produced, these files move to NoFacts and no longer count towards the coverage gap.
      if (c.cause.find("did not run") != std::string::npos) {
        q.Inactive.push_back(c);
        q.InactiveFiles += c.count;
      } else {
        q.NoFacts.push_back(c);
      }
    }
    q.FilesWalked = census.files_walked;
    q.InactiveShare = formatShare(q.InactiveFiles, q.FilesWalked);
  }

  // The order is the priority: parse errors hide a coverage gap, and CoverageLabel then stays
  // empty.
  if (quality.parse_errors > 0) {
    q.Status = "Analysis needs attention";
    q.StatusClass = "off";
    q.Summary = fmt::format("{} parse error(s) may leave gaps in the architecture map.", quality.parse_errors);
  } else if (q.InactiveFiles >= 100 ||
             (q.FilesWalked > 0 &&
              static_cast<double>(q.InactiveFiles) / static_cast<double>(q.FilesWalked) >= 0.05)) {
    // Either limit is enough: 120 of 10000 files is only 1.2 percent but passes the count of 100,
    // while 5 of 50 passes the 5 percent share.
    q.Status = "Material extractor coverage gap";
    q.StatusClass = "off";
    q.CoverageLabel = "material gap";
    q.Summary = fmt::format("{} of {} walked files ({}) belonged to an extractor that did not run.", q.InactiveFiles,
                            q.FilesWalked, q.InactiveShare);
  } else if (q.InactiveFiles > 0) {
    q.Status = "Coverage worth reviewing";
    q.StatusClass = "warn";
    q.CoverageLabel = "limited coverage";
    q.Summary = fmt::format(
        "Analysis completed without parse errors. {} of {} walked files ({}) belonged to an extractor that did not "
        "activate.",
        q.InactiveFiles, q.FilesWalked, q.InactiveShare);
  } else if (!q.Potential.empty()) {
    // Reached only with no parse errors and no inactive files. CoverageLabel stays empty here,
    // unlike in the other "worth reviewing" case.
    q.Status = "Coverage worth reviewing";
    q.StatusClass = "warn";
    q.Summary = "Analysis succeeded, but potentially architectural file types are outside the current graph.";
  }
  return q;
}

}  // namespace tarvo::dashboard
