/*
 * Runs the program from its argument list to an exit code. Main peels the arguments in stages: the
 * memory flags go first, then "upgrade", then the runner's subcommands, and what is left goes to
 * the top-level scan. A scan that stopped early is answered without an engine, and so is --status.
 * The other paths share one StartState, which BuildEngine fills and the chosen mode then uses.
 * Helpers that may end the run return an optional code, where nullopt means carry on.
 */
#include "cmd/tarvo/start.h"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "cmd/tarvo/modes.h"
#include "internal/base/io.h"
#include "internal/base/json_writer.h"
#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/base/version.h"
#include "internal/config/config.h"
#include "internal/engine/cache.h"
#include "internal/engine/engine.h"
#include "internal/updatecheck/updatecheck.h"
#include "pkg/bootstrap/batch.h"
#include "pkg/bootstrap/dashboard_state.h"
#include "pkg/bootstrap/engine.h"
#include "pkg/bootstrap/graph_restore.h"
#include "pkg/bootstrap/memlimit.h"
#include "pkg/bootstrap/memwatch.h"
#include "pkg/cli/tools.h"
#include "pkg/command/runner.h"

namespace tarvo::cmd {
namespace {

constexpr std::string_view kName = "tarvo";
// FailEngine looks for this text at the start of a message, so it has to stay equal to the context
// NewEngine adds; otherwise the log would show both.
constexpr std::string_view kEngineContext = "failed to create engine";

// Writes by length, since a string_view need not end in a null character, and flushes so the text
// is out before the program goes on.
void Print(std::FILE* f, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
}

// Ends the program on a failure: the message through the standard logger.
int Fail(std::string_view message) {
  base::log_line(message);
  return 1;
}

// NewEngine hands configuration errors back as they are and engine errors
// already with the creation context; either is logged with it once.
int FailEngine(const base::Error& e) {
  // With the message "x" the log gets "failed to create engine: x"; a message that already starts
  // that way is logged unchanged.
  const std::string prefix = fmt::format("{}: ", kEngineContext);
  if (e.message().starts_with(prefix)) return Fail(e.message());
  return Fail(prefix + e.message());
}

std::string VersionJson() {
  std::string out;
  base::JsonWriter w(out);
  updatecheck::WriteManifest(w, {std::string(base::kProductVersion), std::string(engine::kExtractorVersion)});
  out.push_back('\n');
  return out;
}

// Main calls this only for a scan that stopped, so kNone is listed just to keep the switch
// complete.
int Answer(const ScanResult& scan, const command::Runner& runner, const Streams& io) {
  switch (scan.stop) {
    case ScanStop::kHelp: {
      base::StdioSink err(io.err);
      cli::RenderHelp(err, TopLevelHelp());
      std::fflush(io.err);
      return 0;
    }
    case ScanStop::kList:
      Print(io.err, cli::RenderToolList());
      return 0;
    case ScanStop::kVersion:
      if (scan.args.json) {
        Print(io.out, VersionJson());
      } else {
        Print(io.err, fmt::format("tarvo version {}\n", base::kProductVersion));
      }
      return 0;
    case ScanStop::kUnknown:
      // A help block of the program's own, the argument in it quoted.
      base::log_text(runner.UnknownArgHelp(scan.unknown));
      return 1;
    case ScanStop::kNone:
      break;
  }
  return 0;
}

// Builds the engine from the configuration argument and points it at the
// repository argument; nullopt when the program goes on.
std::optional<int> BuildEngine(bootstrap::StartState& state, const TopLevelArgs& args, const Streams& io) {
  // The origin tells a file the user named from one merely found in the working directory; a found
  // one may not send output outside its repository.
  auto assembled = bootstrap::NewEngine(args.config_arg, io.err,
                                        args.config_named ? config::Origin::kNamed : config::Origin::kFound);
  if (!assembled) return FailEngine(assembled.error());
  state.engine = std::move(assembled->engine);
  state.config = std::move(assembled->config);
  // The engine holds this configuration and reads the leave when it runs.
  if (args.allow_provider_commands) state.config->provider_commands_allowed = true;
  state.repo_arg = args.repo_arg;
  state.config_arg = args.config_arg;
  // A refresh re-reads a member of the configured cluster; the directory
  // names that member, not the repository to serve.
  if (!args.repo_arg.empty() && !args.refresh) {
    auto absolute = base::path::abs(args.repo_arg);
    if (!absolute) return Fail(fmt::format("failed to resolve repo path: {}", absolute.error()));
    state.config->repo = std::move(*absolute);
    // The directory argument replaces the configured cluster instead of joining it, so the list
    // must go as well.
    state.config->repos.clear();
  }
  return std::nullopt;
}

}  // namespace

ScanResult ScanTopLevel(const std::vector<std::string>& args) {
  ScanResult r;
  // A pass of its own, because the loop below breaks at the first stopping argument: in "--version
  // --json" it never reaches --json, which must still count.
  for (const std::string& a : args) r.args.json = r.args.json || a == "--json";
  for (const std::string& a : args) {
    // Flag spellings are compared before the file system is asked, so a directory called "--all"
    // has to be given as "./--all".
    if (a == "-h" || a == "--help") {
      r.stop = ScanStop::kHelp;
    } else if (a == "--list") {
      r.stop = ScanStop::kList;
    } else if (a == "--version") {
      r.stop = ScanStop::kVersion;
    } else if (a == "--json") {
      // only changes --version
    } else if (a == "--status") {
      r.args.status = true;
    } else if (a == "--all") {
      r.args.all = true;
    } else if (a == "--explain") {
      r.args.explain = true;
    } else if (a == "--refresh") {
      r.args.refresh = true;
    } else if (a == "--generate") {
      r.args.generate = true;
    } else if (a == "--no-cluster") {
      r.args.no_cluster = true;
    } else if (a == "--no-dashboard") {
      r.args.no_dashboard = true;
    } else if (a.starts_with("--") && std::string_view(a).substr(2) == config::kAllowProviderCommandsFlag) {
      // The constant holds the flag's name without its dashes, hence the substr(2) in the
      // condition.
      r.args.allow_provider_commands = true;
    } else if (command::IsDirectory(a)) {
      r.args.repo_arg = a;
    } else if (command::FileExists(a)) {
      r.args.config_arg = a;
      // Set even when the named file is the default skelda.yaml: the path is then the same, but
      // the origin BuildEngine passes on differs.
      r.args.config_named = true;
    } else {
      r.stop = ScanStop::kUnknown;
      r.unknown = a;
    }
    // Values collected so far stay in the result: for a directory, a missing file and a
    // configuration file, repo_arg is set, unknown holds the missing file and config_arg keeps its
    // default.
    if (r.stop != ScanStop::kNone) break;
  }
  return r;
}

cli::Binary BuildIdentity() {
  return cli::Binary{std::string(kName), "./cmd/tarvo", "TARVO_VERSION", "", std::string(base::kProductVersion)};
}

cli::HelpSpec TopLevelHelp() {
  const cli::Binary b = BuildIdentity();
  cli::HelpSpec h = cli::DefaultHelp(b.name, b.cmd_package, b.version_var, b.build_output, b.version);
  h.usage.push_back(b.name + " upgrade");
  h.commands.push_back({"upgrade", "Download and install the latest tarvo release, replacing the\nrunning binary in place."});
  return h;
}

int Main(std::vector<std::string> args, const base::Context& ctx, Streams io) {
  // The standard logger writes to standard error from the start.
  if (base::Status st = bootstrap::ConfigureRuntime(); !st) return Fail(st.error().message());

  // Has to come before the check for "upgrade" and the dispatch, which expect the command in
  // front: "--memstats doctor" must reach the runner as "doctor".
  auto filtered = bootstrap::StartMemWatchFromArgs(std::move(args));
  if (!filtered) return Fail(filtered.error().message());
  args = std::move(filtered->args);
  bootstrap::MemWatch watch = std::move(filtered->watch);

  if (!args.empty() && args.front() == "upgrade") {
    return RunUpgrade(ctx, base::kProductVersion, std::vector<std::string>(args.begin() + 1, args.end()), io);
  }

  // The runner keeps pointers to these sinks, so they are declared before it and outlive it.
  base::StdioSink out(io.out);
  base::StdioSink err(io.err);
  command::Runner runner;
  runner.bin = BuildIdentity();
  // Main handles "upgrade" itself; naming it here lets the unknown-argument help suggest it for a
  // slip such as "upgrad".
  runner.own = {"upgrade"};
  runner.out = &out;
  runner.err = &err;
  runner.new_engine = [engine_notes = io.err](
                           std::string_view config_path,
                           config::Origin origin) -> base::Result<std::shared_ptr<engine::Engine>> {
    auto assembled = bootstrap::NewEngine(config_path, engine_notes, origin);
    if (!assembled) return assembled.error();
    // The facade owns the engine it wraps: keep it alive behind the inner one.
    std::shared_ptr<bootstrap::Engine> facade = std::move(assembled->engine);
    // Bound before the facade is moved from. The aliasing constructor below then yields a pointer
    // to the inner engine that shares ownership of the facade.
    engine::Engine& inner = facade->Inner();
    return std::shared_ptr<engine::Engine>(std::move(facade), &inner);
  };
  runner.restore_snapshot = bootstrap::RestoreSnapshot;
  runner.dashboard_seams.load_snapshot = bootstrap::LoadDashboardSnapshot;
  runner.dashboard_seams.graph_state = bootstrap::GraphStateFunc;
  runner.doctor_seams.memory_limit = [] {
    const bootstrap::MemoryLimitInfo info = bootstrap::MemoryLimit();
    return command::MemoryLimitReading{info.limit, info.reason, bootstrap::MemoryLimitLine(info)};
  };
  // A code means a subcommand ran; nullopt leaves the arguments to the top-level scan.
  if (std::optional<int> code = runner.Dispatch(ctx, args)) {
    std::fflush(io.out);
    std::fflush(io.err);
    return *code;
  }

  const ScanResult scan = ScanTopLevel(args);
  if (scan.stop != ScanStop::kNone) return Answer(scan, runner, io);
  const TopLevelArgs& top = scan.args;

  // Answered before BuildEngine, so a configuration that does not parse cannot make --status fail.
  if (top.status) {
    if (top.all) {
      PrintStatusAll(io.err);
    } else {
      PrintStatus(io.err);
    }
    return 0;
  }

  bootstrap::StartState state;
  if (std::optional<int> code = BuildEngine(state, top, io)) return *code;
  if (!top.refresh) {
    if (std::optional<int> code = bootstrap::CheckFolderOfRepos(state, top.generate, top.no_cluster, io.err)) {
      return *code;
    }
  }

  const bootstrap::BatchStreams batch{io.out, io.err};
  // The order decides between combined flags: --explain wins over --generate, and --refresh
  // selects a batch mode only together with --generate.
  if (top.explain) return bootstrap::RunExplain(ctx, state, watch, batch);
  if (top.generate && top.refresh) return bootstrap::RunRefresh(ctx, state, watch, batch);
  if (top.generate) {
    // After a failed run the engine is left to state, which destroys it in the usual way.
    const int code = bootstrap::RunGenerate(ctx, state, watch, batch);
    // Everything is written and the process ends: the system takes its
    // memory back at once, which handing the store back fact by fact would
    // only delay.
    if (code == 0) (void)state.engine.release();
    return code;
  }
  return RunServerMode(ctx, state, watch, top, io);
}

}  // namespace tarvo::cmd
