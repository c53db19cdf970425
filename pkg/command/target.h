// What the subcommand handlers share: the one fatal-error path of every
// subcommand, resolving the one positional argument into an engine and its
// repositories, and whether the snapshots on disk can stand for a new run.
#pragma once

#include <fmt/core.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/io.h"
#include "internal/config/path_scope.h"
#include "internal/facts/snapshot.h"
#include "pkg/command/runner.h"

namespace tarvo::engine {
class Engine;
struct SnapshotBundle;
}

namespace tarvo::command {

// The status of a subcommand that failed.
inline constexpr int kFatalStatus = 2;

// "<program> <subcommand>: <message>\n" on w in one write, then the
// runner's update notice on the same writer.
void writeFatalLine(const Runner& r, base::ByteSink& w, std::string_view subcommand, std::string_view message);

template <class... Args>
void writeFatal(const Runner& r, base::ByteSink& w, std::string_view subcommand, fmt::format_string<Args...> format,
                Args&&... args) {
  writeFatalLine(r, w, subcommand, fmt::format(format, std::forward<Args>(args)...));
}

// writeFatal on the runner's standard error; answers the status the handler
// returns (the entry point alone ends the process). Nothing goes to
// standard output.
template <class... Args>
int cmdFatal(const Runner& r, std::string_view subcommand, fmt::format_string<Args...> format, Args&&... args) {
  writeFatalLine(r, *r.err, subcommand, fmt::format(format, std::forward<Args>(args)...));
  return kFatalStatus;
}

// What the one positional argument of a subcommand resolved to.
struct commandTarget {
  std::shared_ptr<engine::Engine> engine;  // owned for the rest of the command
  std::vector<std::string> repoPaths;      // absolute, configuration order, never empty
  std::string label;                       // what was resolved, in one line
  std::string configPath;                  // handed to the engine builder
  config::Origin configOrigin = config::Origin::kFound;
  std::string historyDir;                  // the configuration's history setting, as written
  config::PathScope historyScope;          // where it may lead
};

// Builds the engine for arg (empty, a repository directory or an existing
// configuration file; anything else is fatal) through the runner's engine
// factory. On failure the fatal line is written under the subcommand that
// asked ("impact", "constraints mine") and nullopt comes back: the handler
// returns kFatalStatus.
std::optional<commandTarget> resolveTarget(const Runner& r, std::string_view subcommand, std::string_view arg);

// The comma-separated pieces, trimmed, empty ones dropped, duplicates kept.
std::vector<std::string> splitList(std::string_view value);

// The metadata of the output directory's snapshot; an error when it holds
// no "facts.jsonl" or its "snapshot.meta.json" does not read.
base::Result<facts::SnapshotMeta> readSnapshotMeta(const std::string& output_dir);

// The snapshot a run just published, as the gate grades it: the metadata of
// repo, every member's facts and the run's insights, no artifacts. The
// bundle must hold a snapshot and a store.
facts::Snapshot servedSnapshot(const engine::Engine& eng, const engine::SnapshotBundle& bundle,
                               const std::string& repo);

// Whether every member's snapshot on disk still describes its working tree:
// the newest generation time and "", or "" and the reason to regenerate.
struct SnapshotCurrency {
  std::string newest;
  std::string reason;
};
SnapshotCurrency snapshotIsCurrent(const engine::Engine& eng, const std::vector<std::string>& repo_paths);

}  // namespace tarvo::command
