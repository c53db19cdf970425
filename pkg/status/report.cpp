/*
 * Adds up usage records and live instances and prints them as the text of the two status reports.
 * Usage files supply the lifetime totals, while the running figures come from live instance files
 * or, when there are none, from the usage records with the latest start. The server report goes
 * through a summary of both directories, and the report on all repositories uses usage files alone
 * and ranks them by tokens saved. Tables are laid out by measuring the widest name first, then
 * padding each row to it.
 */
#include "pkg/status/report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "internal/base/fs.h"
#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "pkg/cli/pad.h"
#include "pkg/status/codec.h"
#include "pkg/status/tracker.h"

namespace tarvo::status {
namespace {

constexpr std::string_view kBeyondNote =
    "\xE2\x80\xA0 corpus exceeds a single context window \xE2\x80\x94 not reproducible by re-reading files.";
constexpr std::string_view kUnknownRepo = "(unknown)";

// The usage records of dir in file-name order; files that cannot be read
// or decoded are left out. The error is the directory's own.
base::Result<std::vector<StatusInfo>> readUsageDir(const std::string& dir) {
  auto paths = jsonFilesIn(dir);
  if (!paths) return paths.error();
  std::vector<StatusInfo> records;
  records.reserve(paths->size());
  base::JsonDocParser parser;
  for (const std::string& path : *paths) {
    auto text = base::read_file(path);
    if (!text) continue;
    auto info = decodeStatus(parser, *text);
    // A record that fails to decode is passed over and its file stays, unlike in the instance
    // listing, which deletes such files.
    if (info) records.push_back(std::move(*info));
  }
  return records;
}

// Unset sorts before every set instant.
int64_t orderKey(const Timestamp& t) {
  // The lowest value lets any set time win a search for the latest start.
  if (!t.set()) return INT64_MIN;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.at->time_since_epoch()).count();
}

void keepEarliest(Timestamp& held, const Timestamp& t) {
  // The first set time replaces an unset one, and later only a strictly earlier one does. Unset
  // times are ignored, so they cannot pass for the earliest.
  if (t.set() && (!held.set() || *t.at < *held.at)) held = t;
}

size_t codePoints(std::string_view s) {
  size_t n = 0;
  while (!s.empty()) {
    const size_t w = base::decode_rune(s).width;
    // A width of 0 would never shorten s, so the rest is dropped and counted as one to make sure
    // the loop ends.
    s.remove_prefix(w == 0 ? s.size() : w);
    ++n;
  }
  return n;
}

std::string padded(std::string_view s, size_t width) {
  std::string out;
  cli::append_padded(out, s, width);
  return out;
}

// The mark is one character though three bytes long. Rows print it after a 13-wide number, which
// fills the 14 columns of the heading, and the blank keeps unmarked rows equally wide.
std::string_view beyondMark(bool beyond) { return beyond ? "\xE2\x80\xA0" : " "; }

std::string sinceText(Timestamp::Clock::time_point now, const Timestamp& start) {
  return formatDuration(start.set() ? std::chrono::duration_cast<std::chrono::nanoseconds>(now - *start.at)
                                    : std::chrono::nanoseconds(0));
}

void printInstances(std::string& out, const ServerSummary& s, Timestamp::Clock::time_point now, int64_t self_pid) {
  out += fmt::format("Servers running: {}\n\n", s.instances.size());
  // The length of the heading "repos", so the column is never narrower than its title.
  size_t width = 5;
  for (const Instance& inst : s.instances) width = std::max(width, codePoints(inst.RepoLabels()));
  out += fmt::format("  {:>7}  {}  {:>8}  {:>6}  {}\n", "pid", padded("repos", width), "uptime", "calls", "dashboard");
  for (const Instance& inst : s.instances) {
    std::string dashboard = inst.dashboard_port > 0 ? inst.URL() : std::string("(none)");
    if (inst.front_door) dashboard += " (shared)";
    out += fmt::format("  {:>7}  {}  {:>8}  {:>6}  {}{}\n", inst.pid, padded(inst.RepoLabels(), width),
                       sinceText(now, inst.start_time), inst.SessionCalls(), dashboard,
                       inst.pid == self_pid ? " (this)" : "");
  }
}

void printToolUsage(std::string& out, const ToolCounts& total, const ToolCounts& running) {
  out += "\nTool Usage:\n";
  // Only the totals decide this, so running counts are not shown without them.
  if (total.empty()) {
    out += "  (no tool calls yet)\n";
    return;
  }
  // Views into the keys of both maps, valid because neither map changes while the set is in use.
  // The set merges names found in both and sorts them.
  std::set<std::string_view> names;
  for (const auto& [tool, n] : total) names.insert(tool);
  for (const auto& [tool, n] : running) names.insert(tool);
  size_t width = 4;
  for (std::string_view name : names) width = std::max(width, codePoints(name));
  auto count = [](const ToolCounts& m, std::string_view tool) {
    const auto it = m.find(tool);
    // A tool missing from one map shows as 0 in that column.
    return it != m.end() ? it->second : 0;
  };
  out += fmt::format("  {}  {:>8}  {:>8}\n", padded("tool", width), "running", "total");
  for (std::string_view name : names) {
    out += fmt::format("  {}  {:>8}  {:>8}\n", padded(name, width), count(running, name), count(total, name));
  }
}

void printValue(std::string& out, const ServerSummary& s) {
  if (s.total_counts.empty()) return;
  const ValueEstimate est = ComputeValue(s.total_counts, s.total_tokens);
  out += "\nValue Estimate (approximate):\n";
  // The length of "running now", the longest fixed label of this table.
  size_t width = 11;
  for (const ToolValue& row : est.tools) width = std::max(width, codePoints(row.tool));
  out += fmt::format("  {}  {:>6}  {:>12}  {:>14}\n", padded("tool", width), "calls", "~time saved", "~tokens saved");
  for (const ToolValue& row : est.tools) {
    out += fmt::format("  {}  {:>6}  {:>12}  {:>14}\n", padded(row.tool, width), row.calls,
                       formatDuration(row.time_saved), humanCount(row.tokens_saved));
  }
  out += fmt::format("  {}  {:>6}  {:>12}  {:>13}{}\n", padded("TOTAL", width), est.calls,
                     formatDuration(est.time_saved), humanCount(est.tokens_saved), beyondMark(s.beyond_context));
  // Estimated from the running sessions' own counts, so this row is a separate figure and is not
  // added to TOTAL.
  const ValueEstimate now = ComputeValue(s.running_counts, s.running_tokens);
  out += fmt::format("  {}  {:>6}  {:>12}  {:>14}\n", padded("running now", width), now.calls,
                     formatDuration(now.time_saved), humanCount(now.tokens_saved));
  if (s.beyond_context) out += fmt::format("\n  {}\n", kBeyondNote);
}

}  // namespace

ServerSummary AggregateServer(const std::string& usage_dir, const std::string& instances_dir, Timestamp::Clock::time_point now,
                              int64_t self_pid) {
  ServerSummary s;
  auto records = readUsageDir(usage_dir);
  // Without a single usage record the summary stays empty and found stays false. The instances
  // directory is then not read at all, so no dead files are removed from it either.
  if (!records || records->empty()) return s;
  s.found = true;
  s.repo_count = static_cast<int64_t>(records->size());
  for (const StatusInfo& r : *records) {
    addCounts(s.total_counts, r.tool_counts);
    addCounts(s.total_tokens, r.tokens_saved);
    // One record beyond the context window marks the whole total.
    s.beyond_context = s.beyond_context || r.beyond_context;
    keepEarliest(s.tracking_since, r.tracking_since);
  }

  s.instances = LiveInstancesIn(instances_dir, now, self_pid);
  if (!s.instances.empty()) {
    // The list is sorted by start time, so the last entry is the latest. The caller's own record
    // takes its place below when it is present.
    const Instance* primary = &s.instances.back();  // the latest started
    for (const Instance& inst : s.instances) {
      addCounts(s.running_counts, inst.session_counts);
      addCounts(s.running_tokens, inst.session_tokens);
      // Only the identity fields come from the chosen instance, while the running counts add up
      // all live ones.
      if (inst.pid == self_pid) primary = &inst;
    }
    s.pid = primary->pid;
    s.start_time = primary->start_time;
    s.dashboard_port = primary->dashboard_port;
    s.running = true;
    return s;
  }

  // No live instance: the writer of the latest started record stands for
  // the server, and its session's records for what ran.
  const StatusInfo* primary = &records->front();
  for (const StatusInfo& r : *records) {
    // Strictly greater, so among equal starts the first by file name is kept.
    if (orderKey(r.start_time) > orderKey(primary->start_time)) primary = &r;
  }
  s.pid = primary->pid;
  s.start_time = primary->start_time;
  s.dashboard_port = primary->dashboard_port;
  for (const StatusInfo& r : *records) {
    // With starts of 50, 100 and 100 the two records at 100 are summed and the one at 50 is left
    // out. If no record has a start time, all share the same key and all are summed.
    if (orderKey(r.start_time) != orderKey(primary->start_time)) continue;
    addCounts(s.running_counts, r.session_counts);
    addCounts(s.running_tokens, r.session_tokens);
  }
  s.running = ProcessAlive(s.pid);
  return s;
}

ServerSummary ServerSnapshot() {
  auto usage = usageDir();
  auto instances = instancesDir();
  // If either directory is unknown, the result is the same empty summary as when nothing was
  // recorded.
  if (!usage || !instances) return {};
  return AggregateServer(*usage, *instances, Timestamp::Clock::now(), ::getpid());
}

base::Result<UsageTotals> AggregateUsage(const std::string& usage_dir) {
  UsageTotals totals;
  struct stat st {};
  // A directory that does not exist yet means no usage, not a failure. Other problems fall through
  // to the read below, which reports them.
  if (::stat(usage_dir.c_str(), &st) != 0 && errno == ENOENT) return totals;
  auto records = readUsageDir(usage_dir);
  if (!records) return records.error();
  for (StatusInfo& r : *records) {
    addCounts(totals.counts, r.tool_counts);
    addCounts(totals.saved, r.tokens_saved);
    totals.beyond_context = totals.beyond_context || r.beyond_context;
    keepEarliest(totals.tracking_since, r.tracking_since);
    // Moves the path and both maps out of the record, so the sums above must be taken first. The
    // loop variable is not const for this reason.
    totals.repos.push_back(RepoUsage{std::move(r.repo_path), std::move(r.tool_counts), std::move(r.tokens_saved),
                                     r.beyond_context, r.corpus_tokens, r.tracking_since});
  }
  std::vector<std::pair<int64_t, RepoUsage*>> keyed;
  keyed.reserve(totals.repos.size());
  // Computes each estimate once instead of in every comparison. The pointers refer to elements of
  // totals.repos, which must not grow or be reordered until they have been used.
  for (RepoUsage& r : totals.repos) keyed.emplace_back(ComputeValue(r.counts, r.saved).tokens_saved, &r);
  // Most tokens saved first, with ties left in file-name order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<RepoUsage> sorted;
  sorted.reserve(keyed.size());
  for (auto& [tokens, r] : keyed) sorted.push_back(std::move(*r));
  // Replaces the vector that the pointers refer to, so it has to come after the last move out of
  // it.
  totals.repos = std::move(sorted);
  return totals;
}

std::string humanCount(int64_t n) {
  // 999 prints as "999", 1500 as "1.5K" and 2500000 as "2.5M". Negative numbers fall under the
  // second test and print in full.
  if (n >= 1'000'000) return fmt::format("{:.1f}M", static_cast<double>(n) / 1'000'000);
  if (n < 1'000) return fmt::format("{}", n);
  return fmt::format("{:.1f}K", static_cast<double>(n) / 1'000);
}

std::string formatDuration(std::chrono::nanoseconds d) {
  const int64_t ns = d.count();
  // Integer division drops what is left over: 3725 seconds give 1 hour, 2 minutes and 5 seconds,
  // and less than one second prints as "0s".
  const int64_t h = ns / 3'600'000'000'000;
  const int64_t m = ns / 60'000'000'000 % 60;
  const int64_t s = ns / 1'000'000'000 % 60;
  // Hours are not folded into days, so 30 hours print as "30h 0m 0s".
  if (h > 0) return fmt::format("{}h {}m {}s", h, m, s);
  if (m > 0) return fmt::format("{}m {}s", m, s);
  return fmt::format("{}s", s);
}

std::string StatusReport(const ReportScope& scope) {
  auto usage = usageDir();
  if (!usage) return fmt::format("No status available: {}\n", usage.error().message());
  auto instances = instancesDir();
  const ServerSummary s =
      AggregateServer(*usage, instances ? *instances : std::string(), scope.now, scope.self_pid);
  if (!s.found) return "No usage recorded yet.\nStart the MCP server, then run with --status (or --status --all).\n";

  std::string out = "\n=== tarvo MCP Status ===\n";
  // Live instances get a table. Without one, the single server taken from the usage records is
  // described, either as running with its uptime or as stopped with its last known pid.
  if (!s.instances.empty()) {
    printInstances(out, s, scope.now, scope.self_pid);
  } else if (s.running) {
    out += fmt::format("Server:    running (PID {})\n", s.pid);
    out += fmt::format("Uptime:    {}\n", sinceText(scope.now, s.start_time));
    if (s.dashboard_port > 0) {
      out += fmt::format("Dashboard: http://127.0.0.1:{} (refresh data explicitly)\n", s.dashboard_port);
    }
  } else {
    out += fmt::format("Server:    not running (was PID {})\n", s.pid);
    if (s.start_time.set()) out += fmt::format("Started at: {}\n", FormatClockTime(s.start_time));
  }
  if (s.tracking_since.set()) out += fmt::format("Tracking since: {}\n", FormatClockTime(s.tracking_since));
  out += fmt::format("Repos tracked: {}\n", s.repo_count);
  printToolUsage(out, s.total_counts, s.running_counts);
  printValue(out, s);
  out += "\n";
  return out;
}

std::string StatusAllReport() {
  auto usage = usageDir();
  if (!usage) return fmt::format("No usage data available: {}\n", usage.error().message());
  // An error here is the directory's own. Single files that cannot be read are just missing from
  // the report.
  auto totals = AggregateUsage(*usage);
  if (!totals) return fmt::format("No usage data available: {}\n", totals.error().message());

  std::string out = "\n=== tarvo MCP Status \xE2\x80\x94 all repos ===\n";
  if (totals->repos.empty()) return out + "  (no usage recorded yet)\n\n";
  out += fmt::format("Repos:          {}\n", totals->repos.size());
  if (totals->tracking_since.set()) {
    out += fmt::format("Tracking since: {}\n", FormatClockTime(totals->tracking_since));
  }
  // Room for "TOTAL", the longest fixed label in the first column.
  size_t width = 5;
  bool any_beyond = false;
  for (const RepoUsage& r : totals->repos) {
    // The placeholder is measured for records without a path, since it is what the row will print.
    width = std::max(width, r.repo_path.empty() ? kUnknownRepo.size() : codePoints(r.repo_path));
    any_beyond = any_beyond || r.beyond_context;
  }
  out += "\nValue Estimate (approximate):\n";
  out += fmt::format("  {}  {:>6}  {:>12}  {:>14}\n", padded("repo", width), "calls", "~time saved", "~tokens saved");
  auto row = [&](std::string_view name, const ValueEstimate& est, bool beyond) {
    out += fmt::format("  {}  {:>6}  {:>12}  {:>13}{}\n", padded(name, width), est.calls,
                       formatDuration(est.time_saved), humanCount(est.tokens_saved), beyondMark(beyond));
  };
  for (const RepoUsage& r : totals->repos) {
    // Both sides are views, so no path is copied, and the rows keep the ranking made by
    // AggregateUsage.
    row(r.repo_path.empty() ? kUnknownRepo : std::string_view(r.repo_path), ComputeValue(r.counts, r.saved),
        r.beyond_context);
  }
  // Estimated from the summed counts rather than by adding up the printed rows, whose figures are
  // already rounded.
  row("TOTAL", ComputeValue(totals->counts, totals->saved), totals->beyond_context);
  if (any_beyond) out += fmt::format("\n  {}\n", kBeyondNote);
  out += "\n";
  return out;
}

}  // namespace tarvo::status
