// The runner of the program's subcommands. The entry point builds one and
// lets it dispatch the command line; when the first argument names a
// subcommand, its handler runs and its answer is the process's exit status.
// Handlers return the status instead of ending the process, so the one
// place that exits is the entry point.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/error.h"
#include "internal/base/io.h"
#include "internal/config/path_scope.h"
#include "pkg/cli/help.h"
#include "pkg/command/dashboard.h"
#include "pkg/command/doctor.h"

namespace tarvo::engine {
class Engine;
}

namespace tarvo::command {

// The known subcommands, in their fixed order.
const std::vector<std::string>& Subcommands();

class Runner {
 public:
  // The build identity; its name is the program name of every message.
  cli::Binary bin;
  // Commands the program runs itself before dispatching ("upgrade").
  std::vector<std::string> own;
  // Where handlers write; the process's standard streams unless replaced.
  base::ByteSink* out;
  base::ByteSink* err;
  // Starts the background update-check refresh; replaceable for tests.
  std::function<void()> spawn_update_refresh;
  // Builds an engine from a configuration path as the program's start-up
  // does (it writes its configuration notice on standard error). Set by
  // the entry point, since this package cannot depend on the assembly;
  // commands that snapshot on their own (the backfill) use it.
  // The origin says whether the user named the file or it was looked for.
  std::function<base::Result<std::shared_ptr<engine::Engine>>(std::string_view config_path, config::Origin origin)>
      new_engine;
  // Loads the snapshots on disk of the repositories into the engine as one
  // union, as the program's start-up restores a graph. Set by the entry
  // point for the same reason; impact reuses a current snapshot with it.
  std::function<base::Status(engine::Engine& engine, const std::vector<std::string>& repo_paths)> restore_snapshot;
  // The dashboard command's snapshot loader and graph view (set by the entry
  // point for the same reason), its server and its browser opener.
  DashboardSeams dashboard_seams;
  // The memory limit doctor reports (set by the entry point, which set it)
  // and the update settings it reads.
  DoctorSeams doctor_seams;

  Runner();

  // Runs the subcommand that args[0] names (exact, case-sensitive) with the
  // rest of args and answers its exit status; nullopt when args is empty or
  // args[0] names no subcommand. Every known subcommand but "hook" starts
  // the update-check refresh first, even one that names no handler yet.
  std::optional<int> Dispatch(const base::Context& ctx, const std::vector<std::string>& args);

  // The identity's name, "tarvo" when it is empty.
  std::string Name() const;
  // The known subcommands followed by the runner's own commands.
  std::vector<std::string> KnownSubcommands() const;
  bool SelfUpgrades() const;
  // The update notice on w, shown only by a build that upgrades itself; the
  // subcommands call it after their final message.
  void UpdateNotice(base::ByteSink& w) const;

  // The message for an argument that is neither a subcommand, a flag, a
  // directory nor an existing file.
  std::string UnknownArgHelp(std::string_view arg) const;
  // The nearest known subcommand or own command (edit distance at most 2 to
  // the lower-cased argument, the earliest among equals), "" when none.
  std::string ClosestSubcommand(std::string_view arg) const;

  // The handlers, each given the arguments after the subcommand's name.
  int Check(const base::Context& ctx, const std::vector<std::string>& args);
  int Cluster(const std::vector<std::string>& args);
  int ClusterInit(const std::vector<std::string>& args);
  // constraints: routes mine, init, explain and ledger to their handlers
  // and runs lint itself.
  int Constraints(const std::vector<std::string>& args);
  // constraints mine: near-invariants of the snapshot as candidate rules.
  int ConstraintsMine(const std::vector<std::string>& args);
  // constraints init: a first declaration binding the shipped recipes.
  int ConstraintsInit(const std::vector<std::string>& args);
  // constraints explain: what the declared architecture says about a file
  // or a declared part.
  int ConstraintsExplain(const std::vector<std::string>& args);
  // constraints ledger: the declared rules with their breaches and excuses.
  int ConstraintsLedger(const std::vector<std::string>& args);
  int Plan(const base::Context& ctx, const std::vector<std::string>& args);
  int Coverage(const base::Context& ctx, const std::vector<std::string>& args);
  int Endpoint(const base::Context& ctx, const std::vector<std::string>& args);
  int Impact(const base::Context& ctx, const std::vector<std::string>& args);
  int Doctor(const std::vector<std::string>& args);
  int Providers(const base::Context& ctx, const std::vector<std::string>& args);
  int Dashboard(const base::Context& ctx, const std::vector<std::string>& args);
  int Baseline(const std::vector<std::string>& args);
  int Log(const base::Context& ctx, const std::vector<std::string>& args);
  int Log(const std::vector<std::string>& args) { return Log(base::Context::background(), args); }
  int Show(const std::vector<std::string>& args);
  int Diff(const std::vector<std::string>& args);
  int Blame(const std::vector<std::string>& args);
  int GC(const std::vector<std::string>& args);
  int History(const std::vector<std::string>& args);
  int Install(const std::vector<std::string>& args, bool removing);
  int Hook(const base::Context& ctx, const std::vector<std::string>& args);

 private:
  // log --backfill: snapshots the repository's own commits into its
  // history; ctx stops the walk between and inside commits.
  int runBackfill(const base::Context& ctx, std::string_view target, std::string_view since, std::string_view sample,
                  int64_t limit, bool dry_run);
};

// Whether the path exists (links followed) and is a directory / is not a
// directory; false for any path that cannot be examined.
bool IsDirectory(const std::string& path);
bool FileExists(const std::string& path);

// What a path argument that names nothing is told: "<quoted arg> is neither
// a directory (a repository) nor an existing file (a config)". A mistyped
// path must fail, never fall back to the working directory.
std::string notAPathMessage(std::string_view arg);

}  // namespace tarvo::command
