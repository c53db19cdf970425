/*
 * Turns the optional path argument of a history command into a repository path and a normalized
 * configuration, and formats revisions, sizes and ages for display. logTarget works in a fixed
 * order: classify the argument, load the configuration file if there is one, let a directory
 * argument replace the configured repositories, normalize, then resolve the paths. A step that
 * fails writes its own fatal message and ends in nullopt. The formatting functions keep no state
 * between calls, though shortDate depends on the process's time zone.
 */
#include "pkg/command/history_common.h"

#include <fmt/format.h>

#include <ctime>
#include <vector>

#include <cmath>

#include "internal/base/duration.h"
#include "internal/base/format.h"
#include "internal/base/path.h"
#include "pkg/command/target.h"

namespace tarvo::command {
namespace {

constexpr std::string_view kHistoryConfigName = "skelda.yaml";
// Commits longer than this are cut, so "0f9e8d7c6b5a0f9e..." shows as "0f9e8d7c6b5a"; substr
// leaves shorter ones whole.
constexpr size_t kDecoratedCommitLen = 12;

bool isBlankText(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

std::string decoratedCommit(std::string_view commit) {
  if (isBlankText(commit)) return "(unknown)";
  return std::string(commit.substr(0, kDecoratedCommitLen));
}

// The configuration file an argument points at, and the absolute directory
// when the argument names one.
struct TargetArg {
  std::string config_path;
  std::string dir;
  bool named = false;  // the user named the file, rather than a directory it was looked for in
};

}  // namespace

std::optional<LogTarget> logTarget(const Runner& r, std::string_view subcommand, std::string_view arg) {
  // Starts from the bare file name, so an empty argument looks in the working directory. dir stays
  // empty unless the argument is a directory, and that later decides whether the configured
  // repositories are replaced.
  TargetArg target{std::string(kHistoryConfigName), ""};
  std::string argument(arg);
  if (!argument.empty() && IsDirectory(argument)) {
    auto absolute = base::path::abs(argument);
    if (!absolute) {
      cmdFatal(r, subcommand, "resolving repo path {}: {}", base::quote(argument), absolute.error());
      return std::nullopt;
    }
    target.dir = *absolute;
    std::string inside = base::path::join(target.dir, kHistoryConfigName);
    // Without such a file in the directory, config_path keeps the bare name, which is resolved
    // against the working directory.
    if (FileExists(inside)) target.config_path = inside;
  } else if (FileExists(argument)) {
    target.config_path = argument;
    target.named = true;
  } else if (!argument.empty()) {
    cmdFatal(r, subcommand, "{}", notAPathMessage(argument));
    return std::nullopt;
  }

  // A missing file means the defaults; a file that is there but does not
  // read must not be silently replaced by them.
  config::Config cfg = config::Default();
  if (FileExists(target.config_path)) {
    // A file the user named and one that was merely found load differently: the history tests show
    // a found file refused when its shared_dir leads outside the repository, and the same file
    // accepted when named.
    auto loaded = target.named ? config::Load(target.config_path) : config::LoadFound(target.config_path);
    if (!loaded) {
      cmdFatal(r, subcommand, "{}", loaded.error());
      return std::nullopt;
    }
    cfg = std::move(*loaded);
  }
  // A directory argument wins over the repositories in the file. This has to come before Normalize
  // and RepoPaths, which work on the replaced values.
  if (!target.dir.empty()) {
    cfg.repo = target.dir;
    cfg.repos.clear();
  }
  if (auto st = cfg.Normalize(); !st) {
    cmdFatal(r, subcommand, "invalid config: {}", st.error());
    return std::nullopt;
  }
  auto paths = cfg.RepoPaths();
  if (!paths) {
    cmdFatal(r, subcommand, "failed to resolve repo path: {}", paths.error());
    return std::nullopt;
  }
  if (paths->empty()) {
    cmdFatal(r, subcommand, "failed to resolve repo path: no repository configured");
    return std::nullopt;
  }
  return LogTarget{paths->front(), std::move(cfg)};
}

std::string configToEdit(std::string_view repo_path, const config::Config& cfg) {
  if (!cfg.source_path.empty()) {
    auto absolute = base::path::abs(cfg.source_path);
    if (absolute) {
      auto relative = base::path::rel(repo_path, *absolute);
      // A path that climbs out, such as "../shared.yaml", falls through to the repository's own
      // file. One inside is returned as the configuration spells it, not made absolute.
      if (relative && !relative->starts_with("..")) return cfg.source_path;
    }
  }
  return base::path::join(repo_path, kHistoryConfigName);
}

int reportNoHistory(const Runner& r, std::string_view repo_path, std::string_view root, const config::Config& cfg) {
  std::string text = fmt::format("No architecture history for {}.\n", repo_path);
  if (!cfg.HistoryEnabled()) {
    text += fmt::format(
        "\nRecording is turned off in {} (history.enabled: false).\n"
        "Remove that line, or set it to true, and every snapshot after it becomes a revision.\n",
        configToEdit(repo_path, cfg));
  } else {
    text += fmt::format(
        "\nRecording is on — nothing has been snapshotted yet.\n"
        "Run `{} --generate` and the first revision lands in\n{}\n",
        r.Name(), root);
  }
  (void)r.err->Write(text);
  return 0;
}

std::string shortDate(std::string_view at) {
  auto instant = base::parse_rfc3339(at);
  if (!instant) return std::string(at);
  // POSIX does not require localtime_r to read TZ itself, so tzset has to run first for a changed
  // zone to take effect.
  std::time_t seconds = std::chrono::system_clock::to_time_t(*instant);
  ::tzset();
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) return std::string(at);
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour, local.tm_min);
}

std::string decorations(const history::Entry& e) {
  std::vector<std::string> items;
  if (e.Git) {
    items.push_back(decoratedCommit(e.Git->commit));
    if (!e.Git->ref.empty()) items.push_back(e.Git->ref);
  }
  for (const auto& ref : e.Refs) items.push_back(ref);
  // Without a commit the entry already reads "(unknown)", so "dirty" is added only beside a real
  // one.
  if (e.Git && e.Git->dirty && !e.Git->commit.empty()) items.emplace_back("dirty");
  if (e.Summary.Incomparable) items.emplace_back("incomparable");
  if (!e.Origin.empty()) items.push_back("from " + e.Origin);
  for (const auto& repo : e.Repos) {
    if (repo.Commit.empty()) continue;
    items.push_back(fmt::format("{}@{}", repo.Label, decoratedCommit(repo.Commit)));
  }
  if (items.empty()) return "";
  std::string text = "(";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += ", ";
    text += items[i];
  }
  // The two trailing spaces belong to the result, so a line without decorations gets no stray gap.
  text += ")  ";
  return text;
}

std::string humanBytes(int64_t bytes) {
  constexpr int64_t kKiB = 1024;
  constexpr int64_t kMiB = 1024 * 1024;
  // The unit is chosen before rounding: 1048575 bytes stay below this limit and print as "1024
  // KB".
  if (bytes >= kMiB) return fmt::format("{:.1f} MB", static_cast<double>(bytes) / kMiB);
  if (bytes < kKiB) return fmt::format("{} B", bytes);
  // nearbyint follows the current rounding mode, by default half to even: 1536 bytes (1.5) and
  // 2560 bytes (2.5) both give "2 KB".
  return fmt::format("{:.0f} KB", std::nearbyint(static_cast<double>(bytes) / kKiB));
}

std::optional<std::chrono::nanoseconds> parseAge(std::string_view text) {
  // Go durations have no day unit, so "d" is read here. The length check refuses a lone "d" and
  // keeps days.front() valid.
  if (text.size() >= 2 && text.back() == 'd') {
    std::string_view days = text.substr(0, text.size() - 1);
    bool negative = false;
    if (days.front() == '+' || days.front() == '-') {
      negative = days.front() == '-';
      days.remove_prefix(1);
    }
    // Past about 292 years a day count no longer fits a duration.
    constexpr int64_t kMaxDays = 106751;
    int64_t count = 0;
    bool whole = !days.empty();
    for (const char c : days) {
      // Checking count before it grows keeps it at 1067519 or less, so a long run of digits cannot
      // overflow.
      if (c < '0' || c > '9' || count > kMaxDays) {
        whole = false;
        break;
      }
      count = count * 10 + (c - '0');
    }
    // The limit is tested again because the last digit may cross it: "999999d" leaves the loop
    // with whole still true. A negative count passes only as zero, "-0d".
    if (whole && count <= kMaxDays && (!negative || count == 0)) return std::chrono::hours(24 * count);
  }
  return base::parse_go_duration(text);
}

}  // namespace tarvo::command
