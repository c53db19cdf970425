// The report's text: a banner and titled sections in fixed-width columns.
// Column widths count characters (code points), so a name with non-ASCII
// letters lines up; names cut to fit a column are cut at a character start.

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "internal/base/utf8_prefix.h"
#include "pkg/cli/pad.h"
#include "pkg/explain/model.h"

namespace tarvo::explain {
namespace {

// 60 copies of U+2550.
std::string rule() {
  // The character takes three bytes in UTF-8, so it is appended as a string. The result is 180
  // bytes long but 60 characters wide.
  std::string out;
  for (int i = 0; i < 60; ++i) out += "\u2550";
  return out;
}

// text itself when it holds at most limit bytes; else its first limit - 1
// bytes, moved back to a character start, and "…".
std::string truncate(std::string_view text, size_t limit) {
  // A character takes at least one byte, so a cut text has at most limit characters, the ellipsis
  // included, and fits a column of that width. With limit 32, up to 31 bytes are kept. The limit
  // must be at least 1, or limit - 1 wraps around.
  if (text.size() <= limit) return std::string(text);
  return std::string(base::utf8_prefix(text, limit - 1)) + "\u2026";
}

// The ending for "director": 1 gives "directory", and any other number, 0 included, gives
// "directories".
std::string_view vendoredPlural(int64_t n) { return n == 1 ? "y" : "ies"; }

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// Confidence is a fraction and is shown as a whole percentage: 0.6 becomes "60% confidence".
std::string patternLine(std::string_view pattern, double confidence) {
  return fmt::format("{} ({:.0f}% confidence)", pattern, confidence * 100);
}

// The growing text and the line shapes every section uses.
class reportText {
 public:
  // Open to the section writers, because a row made of several parts is appended here directly
  // before its line break.
  std::string out;

  // The format is checked against the arguments at compile time, so it must be a constant. Text
  // known only at run time has to be passed as an argument.
  template <class... A>
  void line(fmt::format_string<A...> format, A&&... args) {
    fmt::format_to(std::back_inserter(out), format, std::forward<A>(args)...);
    out += '\n';
  }
  void blank() { out += '\n'; }
  // Appends the title as it is, without formatting, so braces need no escaping. The writers also
  // use it for fixed note lines.
  void heading(std::string_view title) {
    out += title;
    out += '\n';
  }
  // Blanks, then text padded to width characters.
  void padded(std::string_view indent, std::string_view text, size_t width) {
    // The indent is not part of width, so rows with different indents need different widths to
    // line up. No line break is added: the caller has to finish the row, usually with line.
    out += indent;
    cli::append_padded(out, text, width);
  }
  // "  <label>:<pad to 20> <value>"
  void kv(std::string_view label, std::string_view value) {
    // The colon counts towards the 20, so values line up whatever the length of a label that fits.
    padded("  ", std::string(label) + ":", 20);
    line(" {}", value);
  }
  // "  <label, pad to 22> <count, 6 wide>"
  void countRow(std::string_view label, int64_t count) {
    padded("  ", label, 22);
    line(" {:>6}", count);
  }
  // The indent becomes part of the label and uses up some of its 22 characters. Indented rows thus
  // keep their counts in the same column as the others.
  void countRows(const std::vector<LabelCount>& rows, std::string_view indent = "") {
    for (const LabelCount& lc : rows) countRow(std::string(indent) + lc.Label, lc.Count);
  }
  // "    <name, pad to 44> <detail>"
  void item(std::string_view name, std::string_view detail) {
    // The width equals the limit that callers pass to truncate for names, so a cut name cannot
    // push the detail to the right.
    padded("    ", name, 44);
    line(" {}", detail);
  }
};

// Gives entries such as "x 3 · y 1". No buckets give an empty text, which writePerformance takes
// as the sign to skip the row.
std::string bucketLine(const std::vector<perf::Bucket>& buckets) {
  std::string out;
  for (const perf::Bucket& b : buckets) {
    if (!out.empty()) out += " \u00b7 ";
    fmt::format_to(std::back_inserter(out), "{} {}", b.Label, b.Count);
  }
  return out;
}

void writeBanner(reportText& t, const Report& r) {
  t.heading(rule());
  t.line(" Repository explanation: {}", r.RepoPath.empty() ? "(unknown)" : r.RepoPath);
  t.heading(rule());
  t.blank();
}

void writeOverview(reportText& t, const Report& r) {
  t.heading("Overview");
  if (!r.GeneratedAt.empty()) t.kv("Generated", r.GeneratedAt);
  if (!r.Duration.empty()) t.kv("Analysis time", r.Duration);
  // Extractors stand in only when no language was found among the modules; with both lists empty
  // the row is left out.
  if (!r.Languages.empty()) {
    t.kv("Languages", joined(r.Languages, ", "));
  } else if (!r.Extractors.empty()) {
    t.kv("Languages", joined(r.Extractors, ", "));
  }
  t.kv("Total facts", std::to_string(r.TotalFacts));
  t.blank();
}

void writeCounts(reportText& t, const Report& r) {
  t.heading("Architectural kinds");
  // This section is printed even when it is empty, unlike the two below, so an empty store still
  // gives a readable report.
  if (r.KindCounts.empty()) t.heading("  (none)");
  t.countRows(r.KindCounts);
  t.blank();
  if (!r.RelationCounts.empty()) {
    t.heading("Relations");
    t.countRows(r.RelationCounts);
    t.blank();
  }
  if (!r.SymbolKinds.empty()) {
    t.heading("Symbol breakdown");
    t.countRows(r.SymbolKinds);
    t.blank();
  }
}

void writeSurface(reportText& t, const Report& r) {
  t.heading("API & data surface");
  t.countRow("routes", r.Routes);
  // The split is shown only when there are outbound routes; otherwise the routes row already says
  // it all.
  if (r.RoutesOutbound > 0) {
    t.countRow("  served", r.RoutesServed);
    t.countRow("  outbound calls", r.RoutesOutbound);
  }
  t.countRows(r.RoutesByMethod, "  ");
  if (!r.RouteGapFramework.empty()) {
    t.line("  note: {} is a dependency, but no served route was found.", r.RouteGapFramework);
    t.heading("        If the service has an API, it registers routes in a form tarvo");
    t.heading("        does not read yet; please report it.");
  }
  t.countRow("storage", r.Storage);
  t.blank();
  if (!r.DepSources.empty()) {
    t.heading("Dependencies");
    t.countRows(r.DepSources);
    t.blank();
  }
}

void writeArchitecture(reportText& t, const Report& r) {
  t.heading("Architecture");
  // A report that holds only the single main pattern, or none, gets one row here. When the list
  // has entries, the loop below writes one row for each instead.
  if (r.Architectures.empty()) {
    t.kv("Pattern", r.Architecture.empty() ? "(none detected)" : patternLine(r.Architecture, r.ArchConfidence));
  }
  for (const ArchitectureStatement& a : r.Architectures) t.kv("Pattern", patternLine(a.Pattern, a.Confidence));
  t.countRow("cyclic dependencies", r.Cycles);
  t.countRow("layer violations", r.LayerViolations);
  if (r.CrossRepoEdges > 0) t.countRow("cross-repo edges", r.CrossRepoEdges);
  t.blank();
}

void writeHotspots(reportText& t, const Report& r) {
  t.heading("Impact analysis (hotspots)");
  // Low criticality is left out of this sum, although such modules can still show up in the table
  // below. One high, two medium and one low module give 3 here and four rows there.
  t.countRow("coupled modules", r.HighCriticality + r.MediumCriticality);
  t.countRow("  high criticality", r.HighCriticality);
  t.countRow("  medium criticality", r.MediumCriticality);
  if (r.CouplingUnresolved) {
    t.heading("  Note: coupling could not be resolved from the import graph");
    t.heading("        (imports did not match any module).");
  }
  if (!r.Hotspots.empty()) {
    t.heading("  Top hotspots (by coupling):");
    t.padded("    ", "module", 32);
    // The widths 7, 8 and 8 are repeated in the rows below, and the module column is 32 in both;
    // change them together.
    t.line(" {:>7} {:>8} {:<8} {}", "fan-in", "fan-out", "crit", "blast radius");
    for (const Hotspot& h : r.Hotspots) {
      t.padded("    ", truncate(h.Module, 32), 32);
      // Appended straight to the text because line would end the row before criticality and blast
      // radius are written.
      t.out += fmt::format(" {:>7} {:>8} ", h.FanIn, h.FanOut);
      t.padded("", h.Criticality, 8);
      t.line(" {}", h.BlastRadius);
    }
  }
  t.blank();
}

void writePackageMetrics(reportText& t, const metrics::Summary& m) {
  t.heading("Package metrics");
  t.padded("  ", "packages analyzed", 24);
  t.line(" {:>6}{}", m.Analyzed, metrics::ExcludedNote(m.Typeless, m.ExcludedTestTooling));
  t.padded("  ", "avg instability (I)", 24);
  t.line(" {:>6.2f}", m.AvgI);
  t.padded("  ", "avg distance (D)", 24);
  t.line(" {:>6.2f}", m.AvgD);
  t.padded("  ", "off main sequence", 24);
  // The limits are printed from the summary and not written into the text, so the line follows the
  // values the analysis hands over.
  t.line(" {:>6}  (D > {:.1f}, N >= {}, rigid needs Ca >= {})", m.OffMain, m.PainfulDistance, m.MinPainfulTypes,
         m.RigidCaFloor);
  if (!m.MostCoupledPackage.empty()) {
    t.padded("  ", "most depended-upon", 24);
    t.line(" {} (Ca={})", m.MostCoupledPackage, m.MostCoupledCa);
  }
  t.blank();
}

void writeCodeHealth(reportText& t, const std::vector<FindingGroup>& groups) {
  t.heading("Code health");
  for (const FindingGroup& g : groups) {
    t.countRow(g.Label, g.Count);
    for (const RankedItem& item : g.Top) t.item(truncate(item.Name, 44), item.Detail);
  }
  t.blank();
}

// The first three rows split the findings by confidence and the last three are labelled as a
// breakdown, so the six counts are not meant to add up to the total.
void writeDeadCode(reportText& t, const orphans::Summary& d) {
  struct row {
    std::string_view label;
    int64_t count;
    std::string_view gloss;
  };
  const row rows[] = {
      {"high confidence", d.High,
       "functions — incoming calls tracked; verify dynamic use and compatibility before removal"},
      {"medium confidence", d.Medium, "structs/classes/interfaces — usage tracked via instantiate/inject/implements"},
      {"low confidence", d.Low, "methods & types — dispatch/reflection & type usage not edge-tracked; verify each"},
      {"isolated", d.Isolated, "breakdown: no references in or out"},
      {"unreferenced", d.Unreferenced, "breakdown: unreferenced, but references others"},
      {"exported", d.Exported, "breakdown: public API — may be used outside this snapshot"},
  };
  t.heading("Dead code");
  t.padded("  ", "potential dead code", 22);
  t.line(" {:>6}  (of {} symbols)", d.Total, d.Candidates);
  for (const row& r : rows) {
    // An indent of 4 and a width of 20 end at the same column as the 2 and 22 of the row above,
    // which keeps the counts aligned.
    t.padded("    ", r.label, 20);
    t.line(" {:>6}   ({})", r.count, r.gloss);
  }
  t.heading("  (heuristic — references matched by short name; verify before removal)");
  t.blank();
}

void writePerformance(reportText& t, const perf::Summary& p) {
  t.heading("Performance");
  t.padded("  ", "functions analyzed", 24);
  t.line(" {:>6}", p.FunctionsAnalyzed);
  t.padded("  ", "performance findings", 24);
  t.line(" {:>6}   (high {} / medium {} / low {})", p.Total, p.High, p.Medium, p.Low);
  // Holds pointers to avoid copying the bucket lists; they point into p, which outlives the loop.
  const std::pair<std::string_view, const std::vector<perf::Bucket>*> breakdowns[] = {
      {"by kind", &p.ByKind}, {"by complexity", &p.ByComplexity}, {"by nesting", &p.ByDepth}};
  for (const auto& [label, buckets] : breakdowns) {
    const std::string text = bucketLine(*buckets);
    if (text.empty()) continue;
    t.padded("  ", label, 24);
    t.line(" {}", text);
  }
  if (!p.Top.empty()) {
    t.heading("  top findings:");
    for (const perf::Finding& f : p.Top) {
      // A finding without a file shows the symbol alone, which avoids an empty "(:0)" style
      // location.
      const std::string place = f.File.empty() ? f.Symbol : fmt::format("{} ({}:{})", f.Symbol, f.File, f.Line);
      t.line("    [{}] {} {} — {}", f.Severity, f.Label(), place, f.Kind);
    }
    // The size is cast to a signed type to match Total. With 5 findings listed out of 12, the line
    // says "7 more".
    if (static_cast<int64_t>(p.Top.size()) < p.Total) {
      t.line("  {} more — analyze_performance filters by package and severity.",
             p.Total - static_cast<int64_t>(p.Top.size()));
    }
  }
  t.blank();
}

void writeVendored(reportText& t, const VendoredReport& v) {
  t.heading("Vendored candidates (nothing excluded)");
  t.line("  {} director{} carrying their own licence under a dependency-named parent ({} files)", v.Count,
         vendoredPlural(v.Count), v.Files);
  for (const RankedItem& item : v.Top) t.item(truncate(item.Name, 44), item.Detail);
  // Top is already shortened, so this row accounts for the rest: 7 directories with 5 listed give
  // "and 2 more".
  if (v.Omitted > 0) t.item(fmt::format("\u2026 and {} more", v.Omitted), "see .tarvo/insights.json");
  t.heading("    Add any you agree are vendored to `ignore:` in your tarvo config.");
  t.blank();
}

}  // namespace

// The order of the calls is the order of the sections. The optional parts are dereferenced only
// behind their checks, and a vendored report that counts no directories is skipped as well. The
// rest are always written and handle empty data themselves.
std::string Report::Render() const {
  reportText t;
  writeBanner(t, *this);
  writeOverview(t, *this);
  writeCounts(t, *this);
  writeSurface(t, *this);
  writeArchitecture(t, *this);
  writeHotspots(t, *this);
  if (PackageMetrics) writePackageMetrics(t, *PackageMetrics);
  if (!CodeHealth.empty()) writeCodeHealth(t, CodeHealth);
  if (DeadCode) writeDeadCode(t, *DeadCode);
  if (Performance) writePerformance(t, *Performance);
  if (Vendored && Vendored->Count > 0) writeVendored(t, *Vendored);
  return t.out;
}

}  // namespace tarvo::explain
