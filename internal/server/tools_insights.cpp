// query_insights: the findings the explainers computed during the last
// generation, filtered and rendered for the agent; coverage_report: which
// services of a union are isolated and which only look so.

#include "internal/server/tools_insights.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/config/config.h"
#include "internal/facts/fact_json.h"
#include "internal/facts/lower.h"
#include "internal/server/results.h"
#include "internal/server/server.h"
#include "pkg/coverage/coverage.h"
#include "pkg/mcputil/mcputil.h"

namespace tarvo::server {

namespace {

// One-line descriptions of the explainers whose names do not explain
// themselves; woven into the tool's description.
const std::map<std::string, std::string, std::less<>>& ExplainerDescriptions() {
  // Built on the first call and shared afterwards, so callers may keep the reference. The
  // transparent comparator allows lookups by string_view without building a string.
  static const std::map<std::string, std::string, std::less<>> kDescriptions = {
      {"unused-routes", "dead/uncalled HTTP routes"},
      {"messaging-coverage", "undeclared messaging calls and AsyncAPI operations with no detected implementation"},
      {"intent", "declared architecture verdicted against the measured graph"},
      {"constraints", "declared component rules, and the edges that breach them"},
      {"domain", "what a framework's declarations say about its data and API"},
      {"query-loops", "a database query issued once per loop iteration"},
      {"entry-points", "the symbols a framework invokes directly"},
  };
  return kDescriptions;
}

// Ends in a colon and a blank because QueryInsightsTool appends ExplainerHintList() and a full
// stop directly behind it.
constexpr std::string_view kDescriptionPrefix =
    "Findings the explainers computed during generate_snapshot: the direct answer to \"which routes are "
    "unused?\", \"where are the dependency cycles?\", \"which modules are god-classes?\". Prefer it to "
    "hand-diffing query_facts results. Each insight has a title, its explainer, a description, a "
    "confidence (below 1 is a candidate to verify, not a verdict), evidence (files, symbols, routes) and "
    "suggested actions. Route and cross-repo findings (unused-routes, crossrepo, coverage) appear only in "
    "multi-repo snapshots of a backend plus its clients. Explainers whose name is not self-explanatory: ";

// These names are written out by hand, while the accepted choices come from
// config::DefaultExplainers(). A change to that list does not reach this text by itself.
constexpr std::string_view kExplainerArg =
    "Filter to insights produced by this explainer. One of: cycles, layers, crossrepo, coverage, "
    "unused-routes, messaging-coverage, god-class, hotspots, dependency-depth, exported-surface, "
    "complexity-outliers, intent, constraints, domain, query-loops, entry-points, dead-methods, "
    "vendored-candidates, import-closure, package-metrics, dead-code, performance. Empty = all.";
constexpr std::string_view kRepoArg =
    "Repo label. In multi-repo snapshots it matches the repo path segment of each insight's evidence "
    "('golf' matches golf/... but not golf-ui/...); in single-repo snapshots it is a substring match. "
    "Empty = all.";
constexpr std::string_view kMinConfidenceArg =
    "Minimum confidence (0.0-1.0). Default 0. unused-routes findings are emitted at 0.6, as review "
    "candidates.";
constexpr std::string_view kOutputModeArg =
    "'summary' (DEFAULT, one row per insight: explainer, confidence, title), 'compact' (adds description, "
    "evidence sample, actions), or 'full' (complete JSON).";

constexpr std::string_view kCoverageReportDescription =
    "Tells a genuinely isolated service from one whose edges tarvo could not resolve; use it before concluding a "
    "service is isolated. Per service: resolved outbound dependencies and, per edge type (currently http_client), "
    "outbound call sites detected, resolved and unresolved, classified connected, coverage_gap (likely NOT "
    "isolated, verify against source) or isolated. Multi-repo snapshots only; a single-repo snapshot has no "
    "service nodes.";
constexpr std::string_view kCoverageRepoArg = "One service (repo label). Default: all services.";
constexpr std::string_view kCoverageOutputModeArg = "'summary' (DEFAULT, markdown table) or 'full' (JSON).";

// The evidence items compact mode shows of one insight.
constexpr size_t kCompactEvidence = 10;

constexpr std::string_view kNoSource = "\u2014";  // an insight without an explainer name

// Compares against the six ASCII blanks directly, so the result does not depend on the locale and
// a negative char needs no cast, as it would with std::isspace.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Returns a view into the caller's text, not a copy, so it is valid only as long as that text. A
// text of nothing but blanks becomes empty; the emptiness tests in both loops guard front() and
// back().
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// An empty needle is found in every text. Callers rule it out first: InsightsFor returns early for
// an empty name, and FilterInsights skips the repository test when no repository is given.
bool Contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// The names and texts of an insight reach the answer through the printable
// form, so none carries a control character or starts a line of its own.
std::string SourceOrDash(const facts::Insight& in) {
  return in.source.empty() ? std::string(kNoSource) : base::printable_text(in.source);
}

// The filtered list as full mode writes it: a JSON array of insights.
struct InsightList {
  // Not owned: the vector must outlive the wrapper. In QueryInsightsTool it is the handler's local
  // list, alive until the answer has been written.
  const std::vector<facts::Insight>* items;
};

void WriteJSON(base::JsonWriter& w, const InsightList& list) {
  w.begin_array();
  for (const auto& in : *list.items) facts::WriteInsight(w, in);
  w.end_array();
}

// A snapshot without an insight list yields a shared empty vector, so callers can loop without a
// null test. Otherwise the reference points into the snapshot and must not be used after it is
// gone.
const std::vector<facts::Insight>& InsightsOf(const facts::Snapshot& snapshot) {
  static const std::vector<facts::Insight> kNone;
  return snapshot.insights ? *snapshot.insights : kNone;
}

}  // namespace

std::string ExplainerHintList() {
  const auto& descriptions = ExplainerDescriptions();
  std::vector<std::string> entries;
  // Walking the configured list, not the map, gives the hints the explainers' default order. A
  // description whose name is not in that list is never shown.
  for (const std::string& name : config::DefaultExplainers()) {
    const auto it = descriptions.find(name);
    if (it == descriptions.end() || it->second.empty()) continue;
    entries.push_back(fmt::format("{} ({})", name, it->second));
  }
  return fmt::format("{}", fmt::join(entries, ", "));
}

// Only the path is trimmed and lower-cased here; the caller must have done the same to lower_repo,
// as FilterInsights does, or nothing with a capital will match.
bool PathInRepo(std::string_view path, std::string_view lower_repo) {
  const std::string p = facts::ToLower(Trim(path));
  if (p == lower_repo) return true;
  // The character after the prefix must be a slash. For "golf", position 4 of "golf/main.go" is
  // '/', a match, while in "golf-ui/main.go" it is '-', no match. The size test comes first so
  // that this index exists.
  return p.size() > lower_repo.size() && std::string_view(p).starts_with(lower_repo) &&
         p[lower_repo.size()] == '/';
}

bool InsightBelongsToRepo(std::string_view lower_repo, bool multi_repo, const facts::Insight& insight) {
  // Stands in for missing evidence, so that both loops below simply run zero times.
  static const std::vector<facts::Evidence> kNone;
  const auto& evidence = insight.evidence ? *insight.evidence : kNone;
  for (const auto& e : evidence) {
    if (PathInRepo(e.file, lower_repo) || PathInRepo(e.fact, lower_repo)) return true;
  }
  // With several repositories the path test is final, because the substring search below would let
  // "golf" claim the insights of "golf-ui". With one repository no such mix-up is possible and the
  // looser search may run.
  if (multi_repo) return false;
  if (Contains(facts::ToLower(insight.title), lower_repo)) return true;
  for (const auto& e : evidence) {
    if (Contains(facts::ToLower(e.file), lower_repo) || Contains(facts::ToLower(e.fact), lower_repo)) return true;
  }
  return false;
}

// Returns copies in their original order. The two cheap tests run before the repository test,
// which may have to walk all the evidence of an insight.
std::vector<facts::Insight> FilterInsights(const std::vector<facts::Insight>& insights,
                                           std::string_view explainer, std::string_view repo,
                                           bool multi_repo, double min_confidence) {
  const std::string lower_repo = facts::ToLower(Trim(repo));
  const std::string lower_explainer = facts::ToLower(Trim(explainer));
  std::vector<facts::Insight> out;
  for (const auto& in : insights) {
    // Emptiness is judged on the text as typed, not as trimmed: a filter of blanks is still a
    // filter and matches just those insights whose source is empty. The repository filter differs,
    // since there blanks alone count as no filter.
    if (!explainer.empty() && facts::ToLower(in.source) != lower_explainer) continue;
    // The bound is inclusive: an insight exactly at the minimum is kept.
    if (in.confidence < min_confidence) continue;
    if (!lower_repo.empty() && !InsightBelongsToRepo(lower_repo, multi_repo, in)) continue;
    out.push_back(in);
  }
  return out;
}

std::vector<std::string> ProducingExplainers(const facts::Snapshot& snapshot) {
  // The set both removes duplicates and puts the names in order, so the message built from them is
  // the same on every call.
  std::set<std::string> names;
  for (const auto& in : InsightsOf(snapshot)) {
    if (!in.source.empty()) names.insert(in.source);
  }
  return {names.begin(), names.end()};
}

// Goes from the broadest cause to the narrowest: no insights at all, an explainer that had nothing
// to run on, and finally filters that excluded everything. Called by the query_insights handler
// only after FilterInsights came back empty.
std::string NoMatchInsightsMessage(std::string_view explainer, std::string_view repo,
                                   const facts::Snapshot& snapshot, const facts::Store& store,
                                   double min_confidence) {
  const auto& all = InsightsOf(snapshot);
  if (all.empty()) return "No insights were produced for this snapshot.";
  // The names as typed: these three need service nodes, which only a
  // snapshot of several repositories has.
  if ((explainer == "coverage" || explainer == "crossrepo" || explainer == "unused-routes") &&
      store.ByKind("service").empty()) {
    return fmt::format(
        "Explainer {} did not run: it needs a multi-repo (append-mode) snapshot. Snapshot the backend, then "
        "each client with append=true.",
        base::quote(explainer));
  }
  // Echoes the filters in quotes next to the total and the explainers that did produce something,
  // so the agent can tell which filter to relax.
  return fmt::format(
      "No insights matched (explainer={}, repo={}, min_confidence={:.2f}). The snapshot has {} insight(s) "
      "produced by: [{}]. Call query_insights without filters to list them.",
      base::quote(explainer), base::quote(repo), min_confidence, all.size(),
      fmt::join(ProducingExplainers(snapshot), " "));
}

// Control characters go first, through printable_line, and the pipes are escaped afterwards. An
// unescaped pipe would end the table cell early: "a|b" becomes "a\|b".
std::string OneLine(std::string_view s) {
  std::string out;
  for (const char c : base::printable_line(s)) {
    if (c == '|') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string RenderInsightsSummary(const std::vector<facts::Insight>& insights) {
  std::string out = fmt::format("Found **{}** insight(s).\n\n", insights.size());

  std::map<std::string, int64_t> per_source;
  for (const auto& in : insights) ++per_source[SourceOrDash(in)];
  // A map cannot be ordered by its values, so the counts are copied into a vector for sorting.
  std::vector<std::pair<std::string, int64_t>> counts(per_source.begin(), per_source.end());
  // The pairs arrive in name order and the stable sort keeps it among equal counts. With cycles 2,
  // hotspots 5 and layers 2 the result is hotspots, cycles, layers.
  std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  out += "## By explainer\n\n";
  for (const auto& [source, n] : counts) out += fmt::format("- {}: {}\n", source, n);
  out += "\n";

  out += "## Insights\n\n| Explainer | Confidence | Title |\n|---|---|---|\n";
  for (const auto& in : insights) {
    out += fmt::format("| {} | {:.2f} | {} |\n", SourceOrDash(in), in.confidence, OneLine(in.title));
  }
  out += "\n_Use output_mode='compact' for descriptions, evidence, and suggested actions, or 'full' for complete "
         "JSON._\n";
  return out;
}

// Joins whichever parts are present, so missing ones leave no double blanks. Fact "GET /x", no
// symbol, file "a.go" and detail "no caller" give "GET /x a.go — no caller".
std::string FormatEvidence(const facts::Evidence& e) {
  std::vector<std::string_view> parts;
  // The collected parts are views into the evidence item, which outlives them here; no text is
  // copied until the join.
  for (const facts::Str* s : {&e.fact, &e.symbol, &e.file}) {
    if (!std::string_view(*s).empty()) parts.push_back(*s);
  }
  std::string out = fmt::format("{}", fmt::join(parts, " "));
  if (!std::string_view(e.detail).empty()) {
    // The dash separates, so it is written only when something precedes it; an item with nothing
    // but a detail shows that detail alone.
    if (!out.empty()) out += " \u2014 ";
    out += e.detail;
  }
  // Cleaning the assembled line once covers all four fields, so a line break in any of them cannot
  // break the list in RenderInsightsCompact.
  return base::printable_line(out);
}

std::string RenderInsightsCompact(const std::vector<facts::Insight>& insights) {
  std::string out = fmt::format("Found **{}** insight(s).\n\n", insights.size());
  size_t number = 0;
  for (const auto& in : insights) {
    // The counter is raised before it is printed, so numbering starts at 1.
    out += fmt::format("### {}. {}\n", ++number, base::printable_line(in.title));
    out += fmt::format("- explainer: {} \u00b7 confidence: {:.2f}\n", SourceOrDash(in), in.confidence);
    if (!in.description.empty()) out += fmt::format("- {}\n", base::printable_line(in.description));
    // The evidence list may be absent as well as empty; either way its heading is dropped.
    if (in.evidence && !in.evidence->empty()) {
      const auto& evidence = *in.evidence;
      out += fmt::format("- evidence ({}):\n", evidence.size());
      // Shows the first kCompactEvidence items, though the heading above gives the full number.
      // With 13 items, ten are listed and the closing line says 3 more; with exactly ten there is
      // no closing line.
      for (size_t i = 0; i < evidence.size() && i < kCompactEvidence; ++i) {
        out += fmt::format("    - {}\n", FormatEvidence(evidence[i]));
      }
      if (evidence.size() > kCompactEvidence) {
        out += fmt::format("    - \u2026 and {} more (output_mode='full' for all)\n",
                           evidence.size() - kCompactEvidence);
      }
    }
    if (!in.actions.empty()) {
      out += "- suggested actions:\n";
      for (const auto& action : in.actions) out += fmt::format("    - {}\n", base::printable_line(action));
    }
    out += "\n";
  }
  return out;
}

// Serves other tools, such as the impact summary, that want the insights about one name. The
// result holds copies, so it stays usable whatever happens to the snapshot afterwards.
std::vector<facts::Insight> InsightsFor(const Server& s, std::string_view name) {
  if (name.empty() || s.Eng() == nullptr) return {};
  const auto snapshot = s.Eng()->Snapshot();
  if (!snapshot) return {};
  std::vector<facts::Insight> out;
  for (const auto& in : InsightsOf(*snapshot)) {
    bool match = Contains(in.title, name) || Contains(in.description, name);
    // Evidence is searched only when neither title nor description matched, which spares the walk
    // over a possibly long list.
    if (!match && in.evidence) {
      for (const auto& e : *in.evidence) {
        for (const facts::Str* field : {&e.fact, &e.file, &e.symbol}) {
          const std::string_view v = *field;
          if (!v.empty() && Contains(v, name)) match = true;
        }
        // One matching item is enough. The insight itself is appended once, after the loop,
        // however many items mention the name.
        if (match) break;
      }
    }
    if (match) out.push_back(in);
  }
  return out;
}

void WriteInsightList(std::string& out, std::string_view heading, const std::vector<facts::Insight>& insights) {
  if (insights.empty()) return;
  out += fmt::format("## {} ({})\n\n", heading, insights.size());
  for (const auto& in : insights) {
    out += fmt::format("- **{}** \u2014 {}\n", base::printable_line(in.title), base::printable_line(in.description));
  }
  out += "\n";
}

// As with the impact tool, the handler refers to the server, which must outlive the tool. The
// description and the explainer choices are both drawn from config::DefaultExplainers() when the
// tool is built, not on each call.
mcp::Tool QueryInsightsTool(Server& s) {
  mcp::Tool tool;
  tool.name = "query_insights";
  tool.description = fmt::format("{}{}.", kDescriptionPrefix, ExplainerHintList());
  tool.args = {
      {"explainer", mcp::ArgType::String, false, std::string(kExplainerArg), config::DefaultExplainers()},
      {"repo", mcp::ArgType::String, false, std::string(kRepoArg)},
      {"min_confidence", mcp::ArgType::Number, false, std::string(kMinConfidenceArg), {}, mcp::ArgRange{0, 1}},
      {"output_mode", mcp::ArgType::String, false, std::string(kOutputModeArg), {"summary", "compact", "full"}},
      {"max_tokens", mcp::ArgType::Integer, false, std::string(mcputil::kMaxTokensDescription)},
  };
  tool.handler = [&s](const mcp::CallContext&, const mcp::Arguments& args) -> mcp::ToolResult {
    if (s.Eng() == nullptr) return NoSnapshotResult();
    // One bundle for the whole answer.
    const auto bundle = s.Eng()->Current();
    // An engine can exist before anything is loaded, so the snapshot needs its own test after the
    // engine's.
    if (!bundle->snapshot) return NoSnapshotResult();
    const facts::Snapshot& snapshot = *bundle->snapshot;
    const facts::Store& store = *bundle->store;

    std::set<std::string> labels;
    // Labels are folded to lower case because the repository filter ignores case too: "Golf" and
    // "golf" count as one label, and that alone leaves the snapshot single-repository.
    for (const auto& label : store.RepoLabels()) labels.insert(facts::ToLower(label));
    const bool multi_repo = labels.size() > 1;

    const std::string explainer = args.string("explainer");
    const std::string repo = args.string("repo");
    const double min_confidence = args.number("min_confidence");
    const auto filtered = FilterInsights(InsightsOf(snapshot), explainer, repo, multi_repo, min_confidence);
    // An empty result is answered as plain text, not as an error: the query was valid and the
    // message explains why nothing came back. It also means the renderers below always get a
    // non-empty list.
    if (filtered.empty()) {
      return mcp::TextResult(NoMatchInsightsMessage(explainer, repo, snapshot, store, min_confidence));
    }
    const int64_t max_tokens = args.integer("max_tokens");
    const std::string mode = mcputil::ResolveOutputMode(args.string("output_mode"), "summary");
    if (mode == "full") return mcputil::JSONResultCapped(InsightList{&filtered}, max_tokens);
    if (mode == "compact") return MarkdownResult(RenderInsightsCompact(filtered), max_tokens);
    // Summary is the remaining case, so an unrecognised mode would get the shortest form.
    return MarkdownResult(RenderInsightsSummary(filtered), max_tokens);
  };
  return tool;
}

mcp::Tool CoverageReportTool(Server& s) {
  mcp::Tool tool;
  tool.name = "coverage_report";
  tool.description = std::string(kCoverageReportDescription);
  tool.args = {
      {"repo", mcp::ArgType::String, false, std::string(kCoverageRepoArg)},
      {"output_mode", mcp::ArgType::String, false, std::string(kCoverageOutputModeArg), {"summary", "full"}},
  };
  tool.handler = [&s](const mcp::CallContext&, const mcp::Arguments& args) -> mcp::ToolResult {
    // Keeps the store alive for both reports built from it below.
    const std::shared_ptr<facts::Store> store = s.Eng() ? s.Eng()->Store() : nullptr;
    // A store that exists but holds no facts is treated like no store at all.
    if (!store || store->Count() == 0) return mcp::ErrorResult(std::string(kNoFacts));
    const std::string repo = args.string("repo");
    const coverage::Report report = coverage::Build(*store, repo);
    // Asking for a service that is not there is an error, whereas finding no services without a
    // filter is a plain answer, handled further down.
    if (report.Services.empty() && !repo.empty()) {
      return mcp::ErrorResult(fmt::format(
          "No service node named {}. coverage_report needs a multi-repo (append-mode) snapshot.", base::quote(repo)));
    }
    // The client section is built from the whole store and ignores the repo argument. It
    // accompanies the Markdown answers, including the one for no services, but not the JSON of
    // full mode.
    const std::string clients = coverage::RenderClientsMarkdown(coverage::BuildClients(*store));
    if (report.Services.empty()) {
      return mcp::TextResult("No service nodes found. coverage_report needs a multi-repo (append-mode) snapshot." +
                             clients);
    }
    // The report's own JSON: indented by two blanks like every JSON answer,
    // and never cut.
    if (mcputil::ResolveOutputMode(args.string("output_mode"), "summary") == "full") {
      return mcp::TextResult(report.JSON());
    }
    return mcp::TextResult(report.RenderMarkdown() + clients);
  };
  return tool;
}

}  // namespace tarvo::server
