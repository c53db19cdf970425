// The machine-wide summaries of the usage files and the live instances:
// `--status` (the servers, the tool usage and the value estimate across all
// repositories) and `--status --all` (the value estimate per repository).
// ServerSnapshot, the same aggregation, feeds the dashboard page.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "pkg/status/instances.h"
#include "pkg/status/timestamp.h"
#include "pkg/status/value.h"

namespace tarvo::status {

// The aggregate of all usage files and live instances.
struct ServerSummary {
  ToolCounts total_counts;  // tool_counts over every usage file
  ToolCounts total_tokens;  // tokens_saved over every usage file
  ToolCounts running_counts;  // what the running sessions did
  ToolCounts running_tokens;
  bool beyond_context = false;
  std::vector<Instance> instances;  // LiveInstances
  // The primary server: this process's own instance, else the latest
  // started; without instances, the writer of the latest usage record.
  Timestamp start_time;
  int64_t pid = 0;
  int64_t dashboard_port = 0;
  bool running = false;
  Timestamp tracking_since;  // the earliest of all files
  int64_t repo_count = 0;    // usage files read
  bool found = false;        // at least one usage file was read
};

// One usage file as --status --all shows it.
struct RepoUsage {
  std::string repo_path;
  ToolCounts counts;
  ToolCounts saved;
  bool beyond_context = false;
  int64_t corpus_tokens = 0;
  Timestamp tracking_since;
};

struct UsageTotals {
  std::vector<RepoUsage> repos;  // most tokens saved first
  ToolCounts counts;
  ToolCounts saved;
  bool beyond_context = false;
  Timestamp tracking_since;
};

// The summary of the usage directory, with the live instances of
// instances_dir at now as seen by the process self_pid.
ServerSummary AggregateServer(const std::string& usage_dir, const std::string& instances_dir,
                              Timestamp::Clock::time_point now, int64_t self_pid);
// The same over this user's directories, now, for this process; the empty
// summary (found false) when the home directory is unknown.
ServerSummary ServerSnapshot();

// The per-repository totals; a missing directory gives empty totals, any
// other failure to read it the error.
base::Result<UsageTotals> AggregateUsage(const std::string& usage_dir);

// "%.1fM", "%.1fK" or the plain number.
std::string humanCount(int64_t n);
// "1h 0m 0s", "10m 40s", "45s": whole units, truncated.
std::string formatDuration(std::chrono::nanoseconds d);

// The texts of --status and --status --all for this user's directories.
struct ReportScope {
  Timestamp::Clock::time_point now;
  int64_t self_pid = 0;
};
std::string StatusReport(const ReportScope& scope);
std::string StatusAllReport();

}  // namespace tarvo::status
