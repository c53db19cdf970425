/*
 * Answers the analyze_performance tool: takes ranked findings from a fact store, filters, counts
 * and pages them, and renders them as a text summary, a markdown table or JSON. Register adds the
 * tool; its handler fetches the current store, gets the findings through a FindingsMemo that its
 * calls share, and passes them to analyzePerformance. There the kind names are checked first, then
 * filterFindings, summarize and page run in turn, so the counts cover the whole filtered list
 * while the table and the JSON show one page of it. The memo's fields outlive a call and are
 * guarded by a mutex.
 */
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "internal/base/json_writer.h"
#include "internal/facts/store.h"
#include "internal/perf/findings.h"
#include "internal/perf/perf.h"
#include "internal/perf/tool.h"
#include "pkg/mcputil/scoped.h"

namespace tarvo::perf {

void WriteJSON(base::JsonWriter& w, const CallEvidence& c) {
  w.begin_object();
  w.field("callee", c.Callee);
  w.field("basis", c.Basis);
  w.field_omitempty("depth", c.Depth);
  w.end_object();
}

// The order of the calls is the order of the keys in the output, which a golden file compares byte
// for byte. symbol, kind, severity and why are written even when empty.
void WriteJSON(base::JsonWriter& w, const Finding& f) {
  w.begin_object();
  w.field("symbol", f.Symbol);
  w.field_omitempty("file", f.File);
  w.field_omitempty("line", f.Line);
  w.field_omitempty("repo", f.Repo);
  w.field_omitempty("package", f.Package);
  w.field("kind", f.Kind);
  w.field_omitempty("big_o", f.BigO);
  w.field_omitempty("depth", f.Depth);
  w.field("severity", f.Severity);
  // Zero stands for "not set" in both scores, so the key is left out instead of being sent as 0.
  if (f.Confidence != 0) w.field("confidence", f.Confidence);
  if (f.RiskScore != 0) w.field("risk_score", f.RiskScore);
  w.field("why", f.Why);
  if (!f.Evidence.empty()) {
    w.key("evidence");
    w.begin_array();
    for (const std::string& line : f.Evidence) w.string(line);
    w.end_array();
  }
  if (!f.Calls.empty()) {
    w.key("calls");
    w.begin_array();
    for (const CallEvidence& c : f.Calls) WriteJSON(w, c);
    w.end_array();
  }
  w.end_object();
}

namespace {

// The schema golden file holds this text, and it repeats facts kept elsewhere: the limit of 1000
// is applied in page, the kinds come from kindTable, and the languages are listed again in
// kPerfNote. A change to one of them has to be made here as well.
constexpr std::string_view kToolDescription =
    "Ranked performance risks per function: I/O or database calls inside loops (a likely N+1), recursion, "
    "nested loops, and nesting that continues across the call graph. Each finding has symbol (file:line), "
    "kind, severity (high, medium, low) and a plain-English why. A recursion finding, and a call-in-loop "
    "finding whose call sits in one loop, has big_o, the estimated worst case. A nested-loop or compounded "
    "finding, and a call-in-loop finding whose call sits in a nest, has depth instead: a count of nested "
    "loops, which is a fact about the code's shape and NOT a complexity, since nested loops multiply only "
    "when each walks an independent collection. Parser-derived and deterministic: an estimate, not a proof. "
    "A query-loop finding is one the query-loops explainer made (Rails): a database query per iteration, "
    "read from the receiver's type. All of them are returned here, including those that explainer counts "
    "in its rollup and does not list. Supports Go, Python, Ruby, Swift, Kotlin, Scala, Dart, TypeScript, "
    "Java, C++ and C#. kind narrows the result to one or more kinds. A call returns at most 1000 findings; "
    "a full result says where the next page starts (next_offset), and offset reads it. Findings of medium "
    "severity and up also appear in query_insights(explainer=\"performance\"); query-loop findings appear "
    "in query_insights(explainer=\"query-loops\").";

constexpr int kToolSummaryTop = 15;

// Keys come out in the map's ascending text order, so equal counts give equal bytes. That order is
// not numeric: "depth 10" is written before "depth 2". An empty map gives an empty object.
void toolWriteCounts(base::JsonWriter& w, std::string_view key, const std::map<std::string, int, std::less<>>& m) {
  w.key(key);
  w.begin_object();
  for (const auto& [k, n] : m) w.field(k, n);
  w.end_object();
}

// Narrows a view from both ends and copies once at the end. The blanks are a fixed ASCII list,
// independent of the locale; text made only of blanks becomes an empty string.
std::string toolTrim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Without a file the symbol stands alone, so no empty parentheses are printed.
std::string toolLocation(const Finding& f) {
  if (f.File.empty()) return f.Symbol;
  return fmt::format("{} ({}:{})", f.Symbol, f.File, f.Line);
}

}  // namespace

// by_severity and by_big_o are written even when empty, so a reader can rely on both keys;
// by_depth appears only when a finding was counted by its depth label.
void WriteJSON(base::JsonWriter& w, const PerfToolSummary& s) {
  w.begin_object();
  w.field("functions_analyzed", s.FunctionsAnalyzed);
  w.field("total_findings", s.TotalFindings);
  toolWriteCounts(w, "by_severity", s.BySeverity);
  toolWriteCounts(w, "by_big_o", s.ByBigO);
  if (!s.ByDepth.empty()) toolWriteCounts(w, "by_depth", s.ByDepth);
  w.field_omitempty("repo_wide_findings", s.RepoWideFindings);
  w.end_object();
}

// A next_offset of 0 is left out, so a missing key tells the reader that there is no further page.
void WriteJSON(base::JsonWriter& w, const PerfToolResponse& r) {
  w.begin_object();
  w.key("findings");
  w.begin_array();
  for (const Finding& f : r.Findings) WriteJSON(w, f);
  w.end_array();
  w.key("summary");
  WriteJSON(w, r.Summary);
  w.field("returned", r.Returned);
  w.field_omitempty("offset", r.Offset);
  w.field_omitempty("next_offset", r.NextOffset);
  w.field("note", r.Note);
  w.end_object();
}

// Built on first use, which the language makes thread-safe for a local static, and never changed
// afterwards. The order of the rows is the order in which error messages list the kinds and in
// which kindLegend explains them. A new kind needs a row here, or unknownKinds rejects it as a
// filter.
const std::vector<KindRow>& kindTable() {
  static const std::vector<KindRow> table = {
      {"nested-loop", "loops nested inside one function; the depth is a count, not a complexity"},
      {"compounded",
       "nesting that continues across the call graph, as a loop calls a function that loops; a count, not a "
       "complexity"},
      {"call-in-loop", "an I/O, database or network call inside a loop, a likely N+1"},
      {"recursion", "a function that calls itself"},
      {"query-loop",
       "a database query issued once per iteration, read from the receiver's type by the query-loops explainer"},
  };
  return table;
}

std::vector<std::string> kindNames() {
  std::vector<std::string> names;
  for (const KindRow& row : kindTable()) names.emplace_back(row.Name);
  return names;
}

// Cuts at commas, trims each part and drops the empty ones; duplicates merge in the set. For
// "recursion, nested-loop" the first comma is at 9, so the first part is bytes 0 to 8 and the next
// search starts at 10, with the leading blank trimmed off.
std::set<std::string, std::less<>> kindSet(std::string_view kind) {
  std::set<std::string, std::less<>> out;
  size_t start = 0;
  // After a trailing comma start equals the size, where substr is still valid and gives an empty
  // part. The last part moves start to size + 1, which ends the loop.
  while (start <= kind.size()) {
    size_t comma = kind.find(',', start);
    if (comma == std::string_view::npos) comma = kind.size();
    std::string part = toolTrim(kind.substr(start, comma - start));
    if (!part.empty()) out.insert(std::move(part));
    start = comma + 1;
  }
  return out;
}

// Names must match exactly, case included. One unknown part is enough for the callers to refuse
// the whole request, even when the other parts are valid.
std::vector<std::string> unknownKinds(std::string_view kind) {
  std::vector<std::string> out;
  const std::vector<std::string> known = kindNames();
  for (const std::string& k : kindSet(kind)) {  // a set: already ascending
    if (std::find(known.begin(), known.end(), k) == known.end()) out.push_back(k);
  }
  return out;
}

// A finding must pass each filter that is set. The order of the input is kept, which the paging
// and the list of top findings depend on, as nothing sorts again after this step.
std::vector<Finding> filterFindings(const std::vector<Finding>& findings, const PerfToolArgs& args) {
  const auto kinds = kindSet(args.Kind);
  const bool minimum = !args.MinSeverity.empty();
  if (args.Package.empty() && args.Repo.empty() && args.Symbol.empty() && !minimum && kinds.empty()) {
    return findings;
  }
  const int minRank = minimum ? severityRank(args.MinSeverity) : 0;
  std::vector<Finding> out;
  for (const Finding& f : findings) {
    if (severityRank(f.Severity) < minRank) continue;
    if (!kinds.empty() && !kinds.contains(f.Kind)) continue;
    // The package filter also looks into the symbol: "billing" keeps a finding of package
    // internal/billing as well as the symbol billing.charge. It is a case-sensitive substring
    // search, whereas the repo filter below wants the whole label.
    if (!args.Package.empty() && f.Package.find(args.Package) == std::string::npos &&
        f.Symbol.find(args.Package) == std::string::npos) {
      continue;
    }
    if (!args.Repo.empty() && f.Repo != args.Repo) continue;
    if (!args.Symbol.empty() && f.Symbol.find(args.Symbol) == std::string::npos) continue;
    out.push_back(f);
  }
  return out;
}

// Counts over the filtered list and not over a page, so the numbers stay the same from page to
// page. Of all, only the size is used.
PerfToolSummary summarize(const std::vector<Finding>& all, const std::vector<Finding>& filtered) {
  PerfToolSummary s;
  // The views point into the symbols of filtered, which outlives this set. Several findings of one
  // function count as one symbol.
  std::set<std::string_view> symbols;
  for (const Finding& f : filtered) {
    symbols.insert(f.Symbol);
    ++s.BySeverity[f.Severity];
    // Each finding goes into exactly one of the two maps, so their counts together add up to
    // TotalFindings.
    if (!f.BigO.empty()) {
      ++s.ByBigO[f.BigO];
    } else {
      ++s.ByDepth[f.Label()];
    }
  }
  s.FunctionsAnalyzed = static_cast<int>(symbols.size());
  s.TotalFindings = static_cast<int>(filtered.size());
  s.RepoWideFindings = static_cast<int>(all.size());
  return s;
}

// The list alternates names and values. Limit and Offset are not in it, since they choose a page
// and do not change what matched.
std::string describeFilter(const PerfToolArgs& args) {
  return mcputil::DescribeFilters({"package", args.Package, "repo", args.Repo, "symbol", args.Symbol,
                                   "min_severity", args.MinSeverity, "kind", args.Kind});
}

std::string renderPerfSummary(const PerfToolSummary& s, const std::vector<Finding>& filtered,
                              const PerfToolArgs& args) {
  mcputil::Scoped<Finding> scoped;
  scoped.Items = filtered;
  // Items holds what passed the filters and Population the count before them, so the headline has
  // both numbers at hand.
  scoped.Population = s.RepoWideFindings;
  scoped.Filter = describeFilter(args);
  // A severity without findings has no entry in the map, and s is const, so the lookup goes
  // through find and answers 0.
  const auto count = [&](std::string_view severity) {
    auto it = s.BySeverity.find(severity);
    return it == s.BySeverity.end() ? 0 : it->second;
  };
  std::string out = fmt::format("Performance: {}\n", scoped.Headline("findings"));
  out += fmt::format("Across {} function(s) (high {} / medium {} / low {}).\n", s.FunctionsAnalyzed, count("high"),
                     count("medium"), count("low"));
  if (filtered.empty()) return out;
  out += "\nTop findings:\n";
  for (size_t i = 0; i < filtered.size(); ++i) {
    // With 40 findings the loop prints indexes 0 to 14, and at 15 it writes "+25 more" and stops.
    // With exactly 15 the loop ends first and that line does not appear.
    if (i == kToolSummaryTop) {
      out += fmt::format("… (+{} more — use output_mode=full or tighten filters)\n", filtered.size() - i);
      break;
    }
    const Finding& f = filtered[i];
    out += fmt::format("  [{}] {} {} — {}\n", f.Severity, f.Label(), toolLocation(f), f.Kind);
  }
  return out;
}

// The number in the title is the size of this page, not of the whole match; pageLine, appended by
// the caller, gives the total when the two differ.
std::string renderPerfCompact(const std::vector<Finding>& page) {
  std::string out = fmt::format("Performance findings — {}:\n\n", page.size());
  out += "| Severity | Risk | Estimate | Kind | Symbol | Location |\n";
  out += "|----------|------|----------|------|--------|----------|\n";
  for (const Finding& f : page) {
    // A line below 1 means that none is known; the cell then holds just the file, which may itself
    // be empty.
    const std::string location = f.Line >= 1 ? fmt::format("{}:{}", f.File, f.Line) : f.File;
    out += fmt::format("| {} | {:.2f} | {} | {} | {} | {} |\n", mcputil::MarkdownCell(f.Severity), f.RiskScore,
                       mcputil::MarkdownCell(f.Label()), mcputil::MarkdownCell(f.Kind),
                       mcputil::MarkdownCell(f.Symbol), mcputil::MarkdownCell(location));
  }
  return out;
}

// Takes the effective offset, counted from 0, and prints positions counted from 1: offset 100 with
// 100 returned of 250 reads "Showing 101 to 200 of 250. Next page: offset=200." The line is empty
// when the page holds everything, which includes a search without matches (0 of 0). A page past
// the end gets the message of its own below.
std::string pageLine(int offset, int returned, int total) {
  if (returned == total) return "";
  if (returned > 0) {
    std::string out = fmt::format("\nShowing {} to {} of {}.", offset + 1, offset + returned, total);
    if (offset + returned < total) out += fmt::format(" Next page: offset={}.", offset + returned);
    return out + "\n";
  }
  return fmt::format("\nNo findings at offset {}: {} matched.\n", offset, total);
}

// Walks the table and not the set of kinds present, so the legend keeps the table's order whatever
// the order of the findings. A kind without a row gets no line.
std::string kindLegend(const std::vector<Finding>& findings) {
  std::set<std::string_view> present;
  for (const Finding& f : findings) present.insert(f.Kind);
  std::string lines;
  for (const KindRow& row : kindTable()) {
    if (present.contains(row.Name)) lines += fmt::format("  {}: {}\n", row.Name, row.Legend);
  }
  return lines.empty() ? lines : "Kinds:\n" + lines;
}

// Trailing newlines are stripped before the legend is added, so exactly one blank line separates
// the two, however the text ended. Without a legend the text comes back unchanged.
std::string withLegend(std::string text, const std::vector<Finding>& findings) {
  const std::string legend = kindLegend(findings);
  if (legend.empty()) return text;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text + "\n\n" + legend;
}

PerfPage page(const std::vector<Finding>& filtered, int64_t limit, int64_t offset) {
  // 0 is the field's default and stands for "not given"; it and negative values become 100 before
  // the upper bound is applied.
  if (limit <= 0) limit = 100;
  limit = std::min<int64_t>(limit, 1000);
  const int64_t total = static_cast<int64_t>(filtered.size());
  // Bounding the offset first keeps the iterators below in range and the addition from
  // overflowing, as the limit is at most 1000 by now. An offset of 300 over 250 findings becomes
  // 250, which gives an empty page that reports 250.
  offset = std::clamp<int64_t>(offset, 0, total);
  const int64_t end = std::min(total, offset + limit);
  PerfPage p;
  p.Offset = static_cast<int>(offset);
  p.Findings.assign(filtered.begin() + offset, filtered.begin() + end);
  return p;
}

// Runs the record analysis and the query-loop findings from one collection: queryLoopFindings
// needs the handlers that collectForFindings gathered. The result is a list of its own, which the
// memo can keep.
std::vector<Finding> allFindings(const facts::Store& store) {
  Collected input = collectForFindings(store);
  std::vector<Finding> findings = analyze(input);
  std::vector<Finding> queries = queryLoopFindings(store, input.handlers);
  findings.insert(findings.end(), std::make_move_iterator(queries.begin()), std::make_move_iterator(queries.end()));
  // The appended query-loop findings stand behind the others whatever their rank, so the whole
  // list is sorted again.
  sortFindings(findings);
  return findings;
}

// The missing facts are reported before a wrong kind, and both before allFindings runs, so a
// request that is refused costs no analysis.
mcp::ToolResult analyzePerformance(const facts::Store* store, const PerfToolArgs& args) {
  if (store == nullptr || store->Count() == 0) {
    return mcp::ErrorResult("No facts available. Run generate_snapshot first.");
  }
  if (const std::vector<std::string> unknown = unknownKinds(args.Kind); !unknown.empty()) {
    return mcp::ErrorResult(
        fmt::format("Unknown kind {}. Kinds: {}.", fmt::join(unknown, ", "), fmt::join(kindNames(), ", ")));
  }
  return analyzePerformance(allFindings(*store), args);
}

// The kind check is repeated because this overload is also called directly with ready findings,
// without passing through the one above.
mcp::ToolResult analyzePerformance(const std::vector<Finding>& all, const PerfToolArgs& args) {
  if (const std::vector<std::string> unknown = unknownKinds(args.Kind); !unknown.empty()) {
    return mcp::ErrorResult(
        fmt::format("Unknown kind {}. Kinds: {}.", fmt::join(unknown, ", "), fmt::join(kindNames(), ", ")));
  }
  const std::vector<Finding> filtered = filterFindings(all, args);
  const PerfToolSummary summary = summarize(all, filtered);
  const PerfPage pg = page(filtered, args.Limit, args.Offset);
  const int returned = static_cast<int>(pg.Findings.size());
  const int total = static_cast<int>(filtered.size());
  const std::string mode = mcputil::ResolveOutputMode(args.OutputMode, "summary");
  if (mode == "full") {
    PerfToolResponse r;
    r.Findings = pg.Findings;
    r.Summary = summary;
    r.Returned = returned;
    r.Offset = pg.Offset;
    // Offset 100 with 100 returned of 250 gives 200; offset 200 with 50 returned reaches the total
    // and gives 0. 0 cannot be mistaken for a real next page, since a page holds at least one
    // finding as long as some remain.
    r.NextOffset = pg.Offset + returned < total ? pg.Offset + returned : 0;
    // kPerfNote ends in a blank that parts it from the legend. The trim removes that blank when
    // the page is empty, and the legend's last newline otherwise. The remaining newlines then turn
    // into blanks, which makes the note one line.
    std::string note = toolTrim(std::string(kPerfNote) + kindLegend(pg.Findings));
    std::replace(note.begin(), note.end(), '\n', ' ');
    r.Note = std::move(note);
    return mcputil::JSONResultCapped(r, args.MaxTokens);
  }
  std::string text;
  if (mode == "compact") {
    text = withLegend(renderPerfCompact(pg.Findings) + pageLine(pg.Offset, returned, total), pg.Findings);
  } else {
    // Any mode other than "full" and "compact" ends here. The summary ignores the page, so its
    // legend covers the filtered findings, including kinds that appear only after the fifteenth
    // line.
    text = withLegend(renderPerfSummary(summary, filtered, args), filtered);
  }
  return mcp::TextResult(mcputil::CapTokens(text, args.MaxTokens, false));
}

// store must not be null, as it is dereferenced at once. The shared result stays valid for a
// caller even when another call replaces the memo's entry meanwhile.
std::shared_ptr<const std::vector<Finding>> FindingsMemo::Get(const std::shared_ptr<facts::Store>& store) {
  // An open store can change without a change in its fact count, so its findings are never kept.
  // This path takes no lock and does not wait for other calls.
  if (!store->Frozen()) return std::make_shared<const std::vector<Finding>>(allFindings(*store));
  // Held during the analysis too: calls that arrive together for a new store wait for the first
  // one and then share its list.
  std::lock_guard lock(mu_);
  // Two pointers have the same owner when neither is ordered before the other. The address tells
  // apart pointers that share an owner but point to different objects, and the count notices facts
  // added since the last call.
  const bool same = findings_ && !store_.expired() && !store_.owner_before(store) &&
                    !store.owner_before(store_) && address_ == store.get() && count_ == store->Count();
  if (!same) {
    // The analysis finishes before any field is assigned, so if it throws, the fields still
    // describe the previous store together.
    findings_ = std::make_shared<const std::vector<Finding>>(allFindings(*store));
    store_ = store;
    address_ = store.get();
    count_ = store->Count();
  }
  return findings_;
}

// Only copies the values. Kind names are checked later by unknownKinds, and page brings limit and
// offset into range.
PerfToolArgs perfToolArgs(const mcp::Arguments& a) {
  PerfToolArgs args;
  args.Package = a.string("package");
  args.Repo = a.string("repo");
  args.Symbol = a.string("symbol");
  args.MinSeverity = a.string("min_severity");
  args.Kind = a.string("kind");
  args.Limit = a.integer("limit");
  args.Offset = a.integer("offset");
  args.OutputMode = a.string("output_mode");
  args.MaxTokens = a.integer("max_tokens");
  return args;
}

void Register(mcp::Server& server, mcputil::StoreGetter store) {
  using mcp::ArgType;
  mcp::Tool tool;
  tool.name = "analyze_performance";
  tool.description = std::string(kToolDescription);
  // kind has no list of accepted values because it may hold several names separated by commas;
  // unknownKinds checks it instead. The value lists and ranges of the other arguments are part of
  // the schema.
  tool.args = {
      {"package", ArgType::String, false, "Package or function name substring, e.g. 'internal/app'."},
      {"repo", ArgType::String, false, "Repository label (multi-repo snapshots), e.g. 'go-service'."},
      {"symbol", ArgType::String, false, "Symbol name substring."},
      {"min_severity", ArgType::String, false, "'low' (default), 'medium', or 'high'.", {"low", "medium", "high"}},
      {"kind", ArgType::String, false,
       "Finding kind: call-in-loop, query-loop, recursion, nested-loop or compounded. Several are "
       "comma-separated. Default: all."},
      {"limit", ArgType::Integer, false, "Maximum findings (1-1000). Default 100.", {}, mcp::ArgRange{1, 1000}},
      {"offset", ArgType::Integer, false, "Findings to skip, for paging past limit. Default 0.", {}, mcp::AtLeast(0)},
      {"output_mode", ArgType::String, false,
       "'summary' (DEFAULT, counts by severity and kind plus the top findings), 'compact' (markdown table), or "
       "'full' (complete JSON with the summary).", {"summary", "compact", "full"}},
      {"max_tokens", ArgType::Integer, false, std::string(mcputil::kMaxTokensDescription)},
  };
  // FindingsMemo holds a mutex and cannot be copied. Through the shared pointer the handler can
  // be, and its copies use the same memo.
  auto memo = std::make_shared<FindingsMemo>();
  tool.handler = [store = std::move(store), memo](const mcp::CallContext&, const mcp::Arguments& a) {
    // The store is asked for on each call, so a newly published one is seen at once. current keeps
    // it alive until the answer is built.
    const std::shared_ptr<facts::Store> current = store ? store() : nullptr;
    const PerfToolArgs args = perfToolArgs(a);
    // Requests that end in an error go to the overload that takes a store, which words the
    // message, and never start an analysis. The null check also has to come before Get, which
    // dereferences its argument.
    if (current == nullptr || current->Count() == 0 || !unknownKinds(args.Kind).empty()) {
      return analyzePerformance(current.get(), args);
    }
    return analyzePerformance(*memo->Get(current), args);
  };
  server.AddTool(std::move(tool));
}

}  // namespace tarvo::perf
