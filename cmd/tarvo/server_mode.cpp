// The default mode: the MCP server over standard input and output, with the
// usage tracker counting every tool call.

#include <unistd.h>

#include <chrono>
#include <string>

#include "cmd/tarvo/modes.h"
#include "internal/base/io.h"
#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/base/version.h"
#include "pkg/bootstrap/dashboard_state.h"
#include "pkg/bootstrap/server.h"
#include "pkg/status/tracker.h"

namespace tarvo::cmd {
int RunServerMode(const base::Context& ctx, bootstrap::StartState& state, bootstrap::MemWatch& watch,
                  const TopLevelArgs&, const Streams& io) {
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
  tracker.PersistStartup();

  const base::Status st = (*srv)->Run(ctx);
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
