// What the history commands (log, show, diff, blame, gc, history) share:
// finding the repository and configuration a command works on, the report
// for a repository that has recorded nothing, and the pieces that name a
// revision in a line.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/config/config.h"
#include "pkg/command/runner.h"
#include "pkg/history/history.h"

namespace tarvo::command {

// The repository a history command works on and the configuration it reads.
struct LogTarget {
  std::string repo_path;  // absolute
  config::Config config;
};

// Resolves the optional path argument of a history command (a repository
// directory or a configuration file; empty: the working directory's
// "skelda.yaml"). An argument naming neither is fatal; a working directory
// without "skelda.yaml" leaves the built-in defaults; a file that exists but
// does not load is fatal. On failure the
// fatal message is written under subcommand and nullopt comes back: the
// handler returns kFatalStatus.
std::optional<LogTarget> logTarget(const Runner& r, std::string_view subcommand, std::string_view arg);

// The file a user edits to switch recording back on: the configuration's
// own file when it lies inside the repository, else the repository's
// "skelda.yaml".
std::string configToEdit(std::string_view repo_path, const config::Config& cfg);

// "No architecture history for <repo>." and what to do about it, on the
// runner's standard error. Answers the status 0.
int reportNoHistory(const Runner& r, std::string_view repo_path, std::string_view root, const config::Config& cfg);

// An RFC 3339 time as "YYYY-MM-DD HH:MM" in the local time zone; a text that
// does not parse comes back unchanged.
std::string shortDate(std::string_view at);

// "(<commit>, <ref>, ...)  " for a revision line, empty when there is
// nothing to show.
std::string decorations(const history::Entry& e);

// A byte count as "1023 B", "1 KB" (kibibytes, rounded half to even) or
// "1.0 MB" (mebibytes, one decimal).
std::string humanBytes(int64_t bytes);
// An age as the collections read it: a day count ("90d", 0 or more whole
// days) or a duration ("720h", "1.5h"); nullopt for anything else.
std::optional<std::chrono::nanoseconds> parseAge(std::string_view text);

}  // namespace tarvo::command
