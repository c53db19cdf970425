// The default mode: the MCP server over standard input and output, with the
// usage tracker counting every tool call and, unless --no-dashboard, the
// local dashboard beside it.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <fmt/core.h>

#include "cmd/tarvo/modes.h"
#include "internal/base/io.h"
#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/base/version.h"
#include "pkg/bootstrap/dashboard_state.h"
#include "pkg/bootstrap/server.h"
#include "pkg/dashboard/served_engine.h"
#include "pkg/dashboard/server.h"
#include "pkg/status/tracker.h"

namespace tarvo::cmd {
int RunServerMode(const base::Context& ctx, bootstrap::StartState& state, bootstrap::MemWatch& watch,
                  const TopLevelArgs& args, const Streams& io) {
  // Made first so that it outlives the server's threads, which call it;
  // it writes nothing before PersistStartup.
  status::Tracker tracker(state.config->repo);
  auto srv = bootstrap::NewServer(*state.engine, state.config);
  if (!srv) {
    base::logf("failed to create server: {}", srv.error().message());
    return 1;
  }
  (*srv)->RestoreInBackground();

  tracker.SetStartTime(std::chrono::system_clock::now());
  auto work_dir = base::path::abs(".");
  // The agent client that started this server is its parent.
  tracker.SetIdentity({"tarvo", std::string(base::kProductVersion), state.config_arg, work_dir ? *work_dir : std::string(),
                       static_cast<int64_t>(::getppid())});
  tracker.SetGraphFunc(bootstrap::GraphStateFunc(state.engine->Inner()));
  (*srv)->MCP().SetToolCallback([&tracker](const server::ToolCall& call) { tracker.Record(call); });

  // The dashboard reads the engine and tells the tracker when it holds the
  // shared port, so it is stopped before the tracker closes.
  dashboard::ServedEngine served(state.engine->Inner());
  std::shared_ptr<dashboard::Server> dash;
  if (!args.no_dashboard) {
    dashboard::Options opts;
    opts.Tracker = &tracker;
    opts.StablePort = dashboard::ResolveStablePort(state.config->dashboard.port);
    opts.HistoryDir = state.config->history.dir;
    opts.HistoryScope = state.config->Paths();
    const int64_t stable = opts.StablePort;
    auto started = dashboard::Start(served, std::move(opts));
    if (!started) {
      base::logf("dashboard: not started: {} (continuing without it)", started.error().message());
    } else {
      dash = std::move(*started);
      tracker.SetDashboardPort(dash->Port());
      fmt::print(io.err, "Dashboard: {} (refresh data explicitly)\n", dash->URL());
      if (stable > 0) {
        fmt::print(io.err, "Shared URL: http://127.0.0.1:{} (whichever server holds it lists all the others)\n",
                   stable);
      }
      std::fflush(io.err);
    }
  }
  tracker.PersistStartup();

  const base::Status st = (*srv)->Run(ctx);
  dash.reset();
  if (!st && !(st.error().is(base::ErrorKind::Cancelled) && ctx.cancelled())) {
    tracker.Close();
    base::logf("server error: {}", st.error().message());
    return 1;
  }
  base::StdioSink err(io.err);
  watch.Report(err, bootstrap::FactCount(*state.engine));
  tracker.Close();
  return 0;
}

}  // namespace tarvo::cmd
