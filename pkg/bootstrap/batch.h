// The modes that run without the MCP server and end by themselves:
// --explain (generate in memory, print the statistics report on standard
// output), --generate (generate every configured repository, write their
// output directories and the machine-wide receipt, print a summary) and
// --generate --refresh (re-read one member of a restored cluster into its
// union); and, before any mode, the check for a folder that holds several
// git repositories without being one.
//
// Each function returns the process's exit code and never exits itself.
// Failures are written through the standard logger (date-prefixed, on
// standard error) and give 1; every other text goes to the streams given,
// the report of --explain to out and all the rest to err.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/error.h"
#include "internal/config/config.h"
#include "pkg/bootstrap/engine.h"
#include "pkg/bootstrap/graph_restore.h"
#include "pkg/bootstrap/memwatch.h"

namespace tarvo::bootstrap {

// What start-up has settled when a mode begins. The folder check may
// replace the engine and its configuration and change the two arguments.
struct StartState {
  std::unique_ptr<Engine> engine;
  std::shared_ptr<config::Config> config;  // the one the engine holds
  std::string repo_arg;                    // the repository argument; "" when none
  std::string config_arg{"skelda.yaml"};   // the configuration argument
  // The child repositories indexed as one repository in this run (0 after
  // clustering, with --no-cluster, or when the folder holds none), and the
  // folder that holds them.
  int64_t folded_count = 0;
  std::string folded_folder;
  // Called once the runs of --generate or --refresh are done and before
  // anything is written: a seam for tests of what a cancellation at that
  // moment leaves. Empty in the program.
  std::function<void()> after_runs;
};

struct BatchStreams {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

// The folder check, skipped by the caller with --refresh. With --generate a
// folder of repositories that is not a git repository itself becomes a
// cluster (its cluster.yaml written when absent) and a new engine; with
// --no-cluster nothing happens; otherwise the fold warning is printed. An
// exit code when the program must end, nullopt to go on.
std::optional<int> CheckFolderOfRepos(StartState& state, bool generate, bool no_cluster, std::FILE* err = stderr);

int RunExplain(const base::Context& ctx, StartState& state, MemWatch& watch, BatchStreams io = {});
int RunGenerate(const base::Context& ctx, StartState& state, MemWatch& watch, BatchStreams io = {});

// How the refresh finds the union it re-reads into; AutoLoad by default.
using GraphRestorer = std::function<AutoLoadResult(Engine&, const config::Config&)>;
int RunRefresh(const base::Context& ctx, StartState& state, MemWatch& watch, BatchStreams io = {},
               const GraphRestorer& restore = AutoLoad);

// ---- The steps above, for their tests ----

struct FoldedRepos {
  std::string folder;               // absolute
  std::vector<std::string> names;   // children, relative to folder; empty: none
};

// Only for a configuration without a `repos` list: the absolute form of
// `repo` and the children it would index as one repository.
FoldedRepos FoldedReposOf(const config::Config& cfg);

// A copy of cfg whose `repos` are folder joined with each name, in order.
config::Config WithRepos(config::Config cfg, const std::string& folder, const std::vector<std::string>& names);

struct ClusterSetup {
  config::Config config;
  std::string cluster_path;  // "" when no cluster file could be written
};

// Turns the folder into a cluster, telling err what it does: ensures the
// cluster file and answers the configuration to run with (the existing
// file's when it was already there, else cfg with the children as repos).
base::Result<ClusterSetup> ClusterConfig(std::FILE* err, std::string_view program, const config::Config& cfg,
                                         const std::string& folder, const std::vector<std::string>& names);

// The number of facts in the served store; 0 when none is served.
int64_t FactCount(const Engine& engine);

// The dashboard hint for the repository argument, else the configuration
// argument unless it is "" or "skelda.yaml".
void PrintDashboardHint(std::FILE* err, std::string_view repo_arg, std::string_view config_arg);

}  // namespace tarvo::bootstrap
