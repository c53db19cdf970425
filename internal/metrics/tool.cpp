// The package_metrics tool (summary, compact Markdown table, full JSON) and
// the one-call summary of the --explain report.

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "internal/facts/store.h"
#include "internal/metrics/keys.h"
#include "internal/metrics/metrics.h"
#include "internal/mcp/mcp.h"
#include "pkg/mcputil/mcputil.h"
#include "pkg/mcputil/scoped.h"

namespace tarvo::metrics {

namespace {

// This text is what a client reads to choose the tool, and a test pins how it begins and ends. The
// formulas in it describe what compute puts into the records, so a change to a measure has to be
// carried over here.
constexpr std::string_view kToolDescription =
    "Robert C. Martin's (JDepend) package metrics, to assess responsibility, extensibility and stability. Per "
    "package: classes_interfaces (N), concrete and abstract classes plus interfaces; afferent_couplings (Ca), how "
    "many OTHER packages depend on it; efferent_couplings (Ce), how many OTHER packages it depends on; instability "
    "I = Ce/(Ca+Ce), 0 stable to 1 unstable; abstractness A = abstract types / N, 0 concrete to 1 abstract; "
    "distance D = |A+I-1| from the main sequence, where high D means rigid (stable and concrete) or useless "
    "(unstable and abstract). Ca and Ce count packages, not classes, from the internal import graph (class-to-class "
    "edges are not extracted for most languages); for class-level blast radius use impact_analysis. Abstract types "
    "are interfaces and abstract classes; the response says how that is read for the languages in the result. "
    "Off-main-sequence packages also appear in query_insights(explainer=\"package-metrics\").";

// Goes into the note of the full JSON answer alone; the summary and the table carry just the
// language notes.
constexpr std::string_view kBaseNote =
    "Ca/Ce are package-granular (counts of other packages) from the internal import graph; N is the exact "
    "class+interface count per package.";

// The language is compared exactly, case included, with the "language" property of symbol facts.
struct toolLanguageNote {
  std::string_view language;
  std::string_view note;
};

// The order of the rows is the order of the sentences in an answer. A language without a row adds
// nothing to the note.
constexpr toolLanguageNote kLanguageNotes[] = {
    {"python", "Python: ABCs, Protocols and classes with an @abstractmethod count as abstract."},
    {"typescript",
     "TypeScript/JS: interfaces are structural data shapes, not implemented abstractions, so they are excluded "
     "from N and abstractness comes from abstract classes only."},
    {"scala",
     "Scala: a trait routinely carries its implementation, so it counts as abstract only when it declares an "
     "unimplemented member; a case class is marked a data holder."},
};

constexpr int64_t kDefaultLimit = 100;
constexpr int64_t kMaxLimit = 1000;

// The arguments as the caller sent them. An empty Package or Repo means no filter, an empty SortBy
// sorts by Ca, and a Limit below 1 takes the default; toolAnswer settles the output mode and the
// limit.
struct toolArgs {
  std::string Package;
  std::string Repo;
  std::string SortBy;
  int64_t Limit = 0;
  std::string OutputMode;
  int64_t MaxTokens = 0;
};

// Package matches as a case-sensitive substring and Repo as the exact label, and a record has to
// pass both when both are given. The order of the input is kept.
std::vector<PackageMetric> filterMetrics(const std::vector<PackageMetric>& all, const toolArgs& a) {
  if (a.Package.empty() && a.Repo.empty()) return all;
  std::vector<PackageMetric> out;
  for (const PackageMetric& m : all) {
    if (!a.Package.empty() && m.Package.find(a.Package) == std::string::npos) continue;
    if (!a.Repo.empty() && m.Repo != a.Repo) continue;
    out.push_back(m);
  }
  return out;
}

// The numeric keys sort from greatest to least, the name from a to z. A value that no branch
// knows, the empty one included, falls through to Ca.
void sortMetrics(std::vector<PackageMetric>& list, std::string_view by) {
  auto key = [by](const PackageMetric& m) -> double {
    if (by == "ce") return static_cast<double>(m.Ce);
    if (by == "classes") return static_cast<double>(m.ClassesInterfaces);
    if (by == "instability") return m.Instability;
    if (by == "distance") return m.Distance;
    return static_cast<double>(m.Ca);
  };
  if (by == "name") {
    std::stable_sort(list.begin(), list.end(),
                     [](const PackageMetric& a, const PackageMetric& b) { return a.Package < b.Package; });
    return;
  }
  // Equal measures are ordered by name, so the answer does not hang on the order of the facts.
  // Packages that also share a name, as in two repositories, keep their computed order because the
  // sort is stable.
  std::stable_sort(list.begin(), list.end(), [&key](const PackageMetric& a, const PackageMetric& b) {
    const double ka = key(a);
    const double kb = key(b);
    if (ka != kb) return ka > kb;
    return a.Package < b.Package;
  });
}

// The package a symbol declares itself into: the first declares target that
// is a module of its repository, else the first non-empty target.
std::string_view toolSymbolPackage(const facts::Fact& f, const std::set<std::string, std::less<>>& modules) {
  std::string_view fallback;
  for (const facts::Relation& r : f.Rels()) {
    if (r.kind.view() != "declares" || r.target.empty()) continue;
    // A symbol may declare itself into its file as well as its package. With targets "src/a/x.ts"
    // and "src/a", where just the second is a module, the first becomes the fallback and the
    // second is returned. The key holds the symbol's own repository, so a module of the same name
    // elsewhere does not match.
    if (modules.contains(PackageKey(f.repo.view(), r.target.view()))) return r.target.view();
    if (fallback.empty()) fallback = r.target.view();
  }
  return fallback;
}

// How abstractness is read for the languages whose symbols the listed
// packages hold.
std::string abstractnessNote(const facts::Store& store, const std::vector<PackageMetric>& listed) {
  std::set<std::string, std::less<>> listed_keys;
  for (const PackageMetric& m : listed) listed_keys.insert(PackageKey(m.Repo, m.Package));
  const facts::FactList all = store.FactsRef();
  // The modules are gathered in a pass of their own, because a symbol can stand before its module
  // in the store and toolSymbolPackage needs the whole set.
  std::set<std::string, std::less<>> modules;
  for (const facts::Fact& f : all) {
    if (f.kind.view() == "module") modules.insert(PackageKey(f.repo.view(), f.name.view()));
  }
  std::set<std::string, std::less<>> noted;
  for (const facts::Fact& f : all) {
    if (f.kind.view() != "symbol") continue;
    std::string_view language = f.PropString("language").view();
    // One symbol per language is enough, so the cheap test comes first and spares the package
    // lookup for the rest.
    if (language.empty() || noted.contains(language)) continue;
    std::string_view pkg = toolSymbolPackage(f, modules);
    if (pkg.empty() || !listed_keys.contains(PackageKey(f.repo.view(), pkg))) continue;
    noted.emplace(language);
  }
  std::string note;
  // Walking the table and not the set gives the notes a fixed order, whichever language was met
  // first.
  for (const toolLanguageNote& n : kLanguageNotes) {
    if (!noted.contains(n.language)) continue;
    if (!note.empty()) note += ' ';
    note += n.note;
  }
  return note;
}

// Trailing newlines are dropped before the note is added, so one blank line separates the two:
// "a\n\n" with note "b" becomes "a\n\nNote: b\n". Without a note the text comes back unchanged,
// its final newlines included.
std::string withNote(std::string text, std::string_view note) {
  if (note.empty()) return text;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text + "\n\nNote: " + std::string(note) + "\n";
}

int64_t countExcluded(const std::vector<std::string>& excluded, const toolArgs& a) {
  if (a.Package.empty() && a.Repo.empty()) return static_cast<int64_t>(excluded.size());
  return std::count_if(excluded.begin(), excluded.end(),
                       [&a](const std::string& name) { return name.find(a.Package) != std::string::npos; });
}

// Keeps the packages with at least one class or interface, in the order given, so a list sorted
// before stays sorted.
std::vector<PackageMetric> toolTyped(const std::vector<PackageMetric>& list) {
  std::vector<PackageMetric> out;
  for (const PackageMetric& m : list) {
    if (m.ClassesInterfaces > 0) out.push_back(m);
  }
  return out;
}

// The averages and counts come from the filtered records and so describe the selection; of the
// whole list just its size is used, for the headline to set the selection against.
std::string renderSummary(const std::vector<PackageMetric>& all, const std::vector<PackageMetric>& filtered,
                          const std::vector<std::string>& excluded, const toolArgs& a) {
  const Aggregate agg = aggregateMetrics(filtered);
  mcputil::Scoped<PackageMetric> scoped{toolTyped(filtered), static_cast<int64_t>(all.size()),
                                        mcputil::DescribeFilters({"package", a.Package, "repo", a.Repo})};
  std::string headline = scoped.Headline("package(s) analyzed");
  // The excluded note and a colon follow the headline on the same line, so a closing full stop
  // would land in mid-sentence.
  if (!headline.empty() && headline.back() == '.') headline.pop_back();
  std::string out = fmt::format("Package metrics — {}{}:\n", headline,
                                ExcludedNote(agg.Typeless, countExcluded(excluded, a)));
  out += fmt::format("  avg instability (I): {:.2f}\n", agg.MeanInstability);
  out += fmt::format("  avg distance (D):    {:.2f}\n", agg.MeanDistance);
  out += fmt::format("  off main sequence:   {}  (D > {:.1f}, N ≥ {}, rigid needs Ca ≥ {} — rigid or useless)\n",
                     agg.OffMain, kPainfulDistance, kMinPainfulTypes, agg.RigidCaFloor);
  // No record is set when no selected package has a positive Ca, and the line is then left out.
  if (agg.MostCoupled) {
    out += fmt::format("  most depended-upon:  {} (Ca={})\n", agg.MostCoupled->Package, agg.MostCoupled->Ca);
  }
  out += "\nUse output_mode=compact for the per-package table, or full for JSON.\n";
  return out;
}

// The rows are already cut to the limit, while typed counts the packages before the cut: 1200
// typed packages with a limit of 2 read "1200 package(s) with types (showing 2)".
std::string renderCompact(const std::vector<PackageMetric>& rows, size_t typed, size_t typeless) {
  std::string out = fmt::format("Package metrics — {} package(s) with types (showing {}{}):\n\n", typed,
                                rows.size(), typeless > 0 ? fmt::format("; {} type-less hidden", typeless) : "");
  out += "| Package | N | Ca | Ce | I | A | D |\n";
  out += "|---------|---|----|----|---|---|---|\n";
  for (const PackageMetric& m : rows) {
    // Only the name is free text and could break the table, so it alone goes through MarkdownCell.
    out += fmt::format("| {} | {} | {} | {} | {:.2f} | {:.2f} | {:.2f} |\n", mcputil::MarkdownCell(m.Package),
                       m.ClassesInterfaces, m.Ca, m.Ce, m.Instability, m.Abstractness, m.Distance);
  }
  return out;
}

// The three counts belong to three stages: RepoWidePackages is taken before the filters, Total
// after them, and Returned after the limit, so Returned <= Total <= RepoWidePackages.
struct toolResponse {
  std::vector<PackageMetric> Packages;
  int64_t Total = 0;
  int64_t RepoWidePackages = 0;
  int64_t Returned = 0;
  std::string Note;
};

void WriteJSON(base::JsonWriter& w, const toolResponse& r) {
  w.begin_object();
  w.key("packages");
  w.begin_array();
  // The overload for a record lies in the enclosing namespace and is hidden here by the one being
  // defined; it is found through the namespace of its PackageMetric argument.
  for (const PackageMetric& m : r.Packages) WriteJSON(w, m);
  w.end_array();
  w.field("total", r.Total);
  w.field("repo_wide_packages", r.RepoWidePackages);
  w.field("returned", r.Returned);
  w.field("note", r.Note);
  w.end_object();
}

// The limit must not be negative: the cast to size_t would turn it into a huge number and the
// whole list would be returned. toolAnswer passes 1 to 1000.
toolResponse buildResponse(const std::vector<PackageMetric>& all, const std::vector<PackageMetric>& filtered,
                           int64_t limit, std::string_view abstractness_note) {
  toolResponse r;
  const size_t n = std::min(filtered.size(), static_cast<size_t>(limit));
  r.Packages.assign(filtered.begin(), filtered.begin() + static_cast<std::ptrdiff_t>(n));
  r.Total = static_cast<int64_t>(filtered.size());
  r.RepoWidePackages = static_cast<int64_t>(all.size());
  r.Returned = static_cast<int64_t>(n);
  r.Note = std::string(kBaseNote);
  if (!abstractness_note.empty()) r.Note += " " + std::string(abstractness_note);
  return r;
}

// One call runs collect, compute, filter, sort and render in that order, on the store it is given,
// and keeps nothing for the next call.
mcp::ToolResult toolAnswer(const facts::Store& store, const toolArgs& a) {
  const Collected c = collect(&store);
  // The measures are computed over the whole store before the filters apply. A package's Ca
  // therefore still counts dependents that the filter hides, and its numbers are the same under
  // any filter.
  const std::vector<PackageMetric> all = compute(c.inputs, c.edges);
  std::vector<PackageMetric> filtered = filterMetrics(all, a);
  // Sorting has to come before the cut below, so that the limit keeps the top of the requested
  // order.
  sortMetrics(filtered, a.SortBy);
  const std::string mode = mcputil::ResolveOutputMode(a.OutputMode, "summary");
  // Covers the packages that passed the filters, before the limit shortens the list.
  const std::string note = abstractnessNote(store, filtered);
  if (mode == "summary") {
    return mcp::TextResult(
        mcputil::CapTokens(withNote(renderSummary(all, filtered, c.excluded, a), note), a.MaxTokens, false));
  }
  // A limit of 0 becomes 100, 3 stays 3 and 5000 becomes 1000. The summary has returned by now, as
  // it lists no packages.
  const int64_t limit = a.Limit < 1 ? kDefaultLimit : std::min(a.Limit, kMaxLimit);
  if (mode == "compact") {
    // Type-less packages are removed before the limit is applied, so they use up no rows; the
    // difference of the two sizes is reported as hidden.
    const std::vector<PackageMetric> typed = toolTyped(filtered);
    std::vector<PackageMetric> rows(typed.begin(),
                                    typed.begin() + static_cast<std::ptrdiff_t>(
                                                        std::min(typed.size(), static_cast<size_t>(limit))));
    const std::string text = renderCompact(rows, typed.size(), filtered.size() - typed.size());
    return mcp::TextResult(mcputil::CapTokens(withNote(text, note), a.MaxTokens, false));
  }
  // Whatever is neither summary nor compact ends here. Type-less packages stay in this list, and
  // the note travels inside the object, since text after it would make the answer invalid JSON.
  return mcputil::JSONResultCapped(buildResponse(all, filtered, limit, note), a.MaxTokens);
}

}  // namespace

// The result starts with a space so that it can directly follow a headline. A part whose count is
// 0 is left out: 2 and 0 give " (2 type-less excluded)".
std::string ExcludedNote(int64_t typeless, int64_t excluded) {
  std::string parts;
  if (typeless > 0) parts = fmt::format("{} type-less", typeless);
  if (excluded > 0) {
    if (!parts.empty()) parts += ", ";
    parts += fmt::format("{} test/tooling", excluded);
  }
  if (parts.empty()) return {};
  return fmt::format(" ({} excluded)", parts);
}

// Runs the same computation as the tool, without filters. A null store is allowed: collect then
// gives empty lists and the counts come out as 0.
Summary Summarize(const facts::Store* store) {
  const Collected c = collect(store);
  const Aggregate agg = aggregateMetrics(compute(c.inputs, c.edges));
  Summary s;
  s.Analyzed = agg.Analyzed;
  s.Typeless = agg.Typeless;
  s.ExcludedTestTooling = static_cast<int64_t>(c.excluded.size());
  s.AvgI = agg.MeanInstability;
  s.AvgD = agg.MeanDistance;
  s.OffMain = agg.OffMain;
  s.RigidCaFloor = agg.RigidCaFloor;
  // With no coupled package the name stays empty and the Ca stays 0.
  if (agg.MostCoupled) {
    s.MostCoupledPackage = agg.MostCoupled->Package;
    s.MostCoupledCa = agg.MostCoupled->Ca;
  }
  return s;
}

void Register(mcp::Server& server, mcputil::StoreGetter store) {
  mcp::Tool tool;
  tool.name = "package_metrics";
  tool.description = std::string(kToolDescription);
  // The allowed values and the range are declared here as well as described in the text; a test
  // checks that the two agree, so change them together.
  tool.args = {
      {"package", mcp::ArgType::String, false, "Package name substring, e.g. 'internal/app'."},
      {"repo", mcp::ArgType::String, false, "Repository label (multi-repo snapshots), e.g. 'go-service'."},
      {"sort_by", mcp::ArgType::String, false,
       "'ca' (default, most depended-upon first), 'ce', 'classes', 'instability', 'distance', or 'name'.",
       {"ca", "ce", "classes", "instability", "distance", "name"}},
      {"limit", mcp::ArgType::Integer, false, "Maximum packages in compact or full output (1-1000). Default 100.", {}, mcp::ArgRange{1, 1000}},
      {"output_mode", mcp::ArgType::String, false,
       "'summary' (DEFAULT, average instability and distance, off-main-sequence count, most depended-upon "
       "package), 'compact' (markdown table), or 'full' (complete JSON).", {"summary", "compact", "full"}},
      {"max_tokens", mcp::ArgType::Integer, false, std::string(mcputil::kMaxTokensDescription)},
  };
  // The handler owns the getter and asks it again on each call, so a store replaced between calls
  // is picked up. The shared pointer keeps this call's store alive until the answer is built.
  tool.handler = [store = std::move(store)](const mcp::CallContext&, const mcp::Arguments& args) {
    const std::shared_ptr<facts::Store> s = store ? store() : nullptr;
    // A missing getter, a null store and a store without facts all get the same error, and
    // toolAnswer can rely on a store that holds facts.
    if (!s || s->Count() == 0) return mcp::ErrorResult("No facts available. Run generate_snapshot first.");
    toolArgs a;
    a.Package = args.string("package");
    a.Repo = args.string("repo");
    a.SortBy = args.string("sort_by");
    a.Limit = args.integer("limit");
    a.OutputMode = args.string("output_mode");
    a.MaxTokens = args.integer("max_tokens");
    return toolAnswer(*s, a);
  };
  server.AddTool(std::move(tool));
}

}  // namespace tarvo::metrics
