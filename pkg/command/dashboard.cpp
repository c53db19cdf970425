// The dashboard command: the latest snapshot of one repository served in
// the local dashboard without an MCP server. It registers itself like a
// server (usage tracker, live-instance file), says where to open the page
// and stays until interrupted. It never snapshots: when another run writes
// a newer receipt into the output directory, the next page request loads it.
#include "pkg/command/dashboard.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/fs.h"
#include "internal/base/path.h"
#include "internal/base/process.h"
#include "internal/base/sha256.h"
#include "internal/base/version.h"
#include "internal/config/config.h"
#include "internal/engine/cache.h"
#include "internal/engine/engine.h"
#include "internal/engine/output.h"
#include "internal/engine/receipts.h"
#include "pkg/command/flags.h"
#include "pkg/command/runner.h"
#include "pkg/command/target.h"
#include "pkg/dashboard/served_engine.h"
#include "pkg/status/tracker.h"

namespace tarvo::command {
namespace {

constexpr std::string_view kDashboardSubcommand = "dashboard";

std::string dashboardUsage(std::string_view program) {
  return fmt::format(
      "Usage: {0} dashboard [--open] [repo_path|config_path]\n\n"
      "Start a local dashboard for this repository. An MCP server is not required.\n"
      "Use Refresh to load a newer snapshot written by Tarvo; the dashboard never regenerates source itself.\n"
      "\n"
      "Options:\n"
      "  --open         launch the dashboard in the default browser\n"
      "\n"
      "The server binds to 127.0.0.1 and stays attached until Ctrl-C.\n"
      "Run `{0} --status` in another terminal to recover its URL.\n"
      "If Safari blocks local HTTP in HTTPS-Only mode, allow this local address or use another browser.\n",
      program);
}

// The command line that generates the snapshot the dashboard waits for.
std::string dashboardGenerateCommand(std::string_view program, std::string_view target) {
  std::string command = fmt::format("{} --generate", program);
  if (!target.empty()) command += " " + base::quote(target);
  return command;
}

// The digest of the snapshot directory's receipt.json, the file every run
// that writes a snapshot there rewrites; "" (no marker) when it cannot be
// read.
std::string snapshotMarker(const std::string& snapshot_dir) {
  auto bytes = engine::ReadOutputFile(snapshot_dir, "receipt.json");
  return bytes ? base::sha256_hex(*bytes) : std::string();
}

// Loads the snapshot again when its receipt changed. Page requests call it
// concurrently; one load runs at a time and the others wait for it.
class snapshotReloader {
 public:
  snapshotReloader(engine::Engine& eng, std::function<bool(engine::Engine&, const config::Config&)> load,
                   std::string snapshot_dir)
      : eng_(eng), load_(std::move(load)), dir_(std::move(snapshot_dir)), marker_(snapshotMarker(dir_)) {}

  base::Result<bool> operator()() {
    std::lock_guard lock(mu_);
    const std::string marker = snapshotMarker(dir_);
    if (marker.empty() || marker == marker_) return false;
    if (!load_ || !load_(eng_, eng_.Config())) {
      // The marker stays, so the next request tries again.
      return base::Error(fmt::format("snapshot artifacts appeared at {} but could not be loaded", dir_));
    }
    marker_ = marker;
    return true;
  }

 private:
  std::mutex mu_;
  engine::Engine& eng_;
  std::function<bool(engine::Engine&, const config::Config&)> load_;
  const std::string dir_;
  std::string marker_;
};

}  // namespace

std::vector<std::string> BrowserCommand(std::string_view url) {
#ifdef __APPLE__
  return {"open", "-u", std::string(url)};
#else
  return {"xdg-open", std::string(url)};
#endif
}

base::Status StartOpener(const std::vector<std::string>& argv) {
  if (argv.empty()) return base::Error("start browser: no program");
  return base::spawn_detached(argv, /*new_session=*/false, "exec");
}

int Runner::Dashboard(const base::Context& ctx, const std::vector<std::string>& args) {
  FlagSet flags(std::string(kDashboardSubcommand), *err);
  bool open = false;
  flags.BoolVar(&open, "open", false, "open the dashboard in the default browser");
  flags.usage = [&] { (void)err->Write(dashboardUsage(Name())); };
  if (base::Status parsed = flags.Parse(args); !parsed) {
    if (parsed.error().is(ErrHelp)) return kHelpStatus;
    return cmdFatal(*this, kDashboardSubcommand, "dashboard: {}", parsed.error().message());
  }
  const std::vector<std::string>& words = flags.Args();
  if (words.size() > 1) {
    return cmdFatal(*this, kDashboardSubcommand, "dashboard accepts at most one repository or config path");
  }
  const std::string target = words.empty() ? std::string() : words.front();
  if (struct stat st {}; !target.empty() && ::stat(target.c_str(), &st) != 0) {
    return cmdFatal(*this, kDashboardSubcommand, "cannot use target {}: {}", base::quote(target),
                    base::Error::from_errno("stat", target, errno).message());
  }

  auto resolved = resolveTarget(*this, kDashboardSubcommand, target);
  if (!resolved) return kFatalStatus;
  engine::Engine& eng = *resolved->engine;
  const config::Config& cfg = eng.Config();
  const std::string repo = resolved->repoPaths.front();
  const std::string snapshot_dir = eng.OutputDir(repo);
  (void)err->Write(fmt::format("Loading dashboard snapshot from {}...\n", snapshot_dir));
  // Without a snapshot the dashboard still starts, and says how to make one.
  if (dashboard_seams.load_snapshot) (void)dashboard_seams.load_snapshot(eng, cfg);

  status::Tracker tracker(repo);
  auto work_dir = base::path::abs(".");
  tracker.SetStartTime(std::chrono::system_clock::now());
  tracker.SetIdentity({Name() + " dashboard", bin.version.empty() ? std::string(base::kProductVersion) : bin.version,
                       resolved->configPath, work_dir ? *work_dir : std::string(), 0});
  if (dashboard_seams.graph_state) tracker.SetGraphFunc(dashboard_seams.graph_state(eng));

  dashboard::Options opts;
  opts.Tracker = &tracker;
  opts.StablePort = dashboard::ResolveStablePort(cfg.dashboard.port);
  auto reloader = std::make_shared<snapshotReloader>(eng, dashboard_seams.load_snapshot, snapshot_dir);
  opts.Refresh = [reloader] { return (*reloader)(); };
  opts.SnapshotPath = snapshot_dir;
  opts.GenerateCommand = dashboardGenerateCommand(Name(), target);
  opts.CurrentExtractorVersion = std::string(engine::kExtractorVersion);
  opts.HistoryDir = cfg.history.dir;
  opts.HistoryScope = cfg.Paths();
  const int64_t stable_port = opts.StablePort;
  const std::string generate = opts.GenerateCommand;

  dashboard::ServedEngine view(eng);
  auto server = dashboard_seams.start(view, std::move(opts));
  if (!server) return cmdFatal(*this, kDashboardSubcommand, "starting dashboard: {}", server.error().message());
  tracker.SetDashboardPort((*server)->Port());
  tracker.PersistStartup();

  std::string lines = "Dashboard running\n";
  if (eng.Snapshot()) {
    lines += fmt::format("Snapshot: {}\n", snapshot_dir);
  } else {
    lines += fmt::format("Snapshot: none yet (watching {})\n", snapshot_dir);
    lines += fmt::format("Generate: {}\n", generate);
  }
  const std::string url = fmt::format("http://127.0.0.1:{}", (*server)->Port());
  lines += fmt::format("Open: {}\n", url);
  if (stable_port > 0) lines += fmt::format("Bookmarkable URL: http://127.0.0.1:{}\n", stable_port);
  lines += "Press Ctrl-C to stop.\n";
  (void)err->Write(lines);

  if (open && dashboard_seams.start_opener) {
    if (base::Status opened = dashboard_seams.start_opener(BrowserCommand(url)); !opened) {
      (void)err->Write(fmt::format("Could not open browser: {}\n", opened.error().message()));
    }
  }
  ctx.wait();
  return 0;  // the tracker closes on the way out: usage flushed, instance file removed
}

}  // namespace tarvo::command
