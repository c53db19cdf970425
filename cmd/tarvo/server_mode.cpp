// The default mode: the MCP server over standard input and output.

#include <fmt/format.h>

#include "cmd/tarvo/modes.h"
#include "internal/base/io.h"
#include "internal/base/log.h"
#include "pkg/bootstrap/server.h"

namespace tarvo::cmd {

int RunServerMode(const base::Context& ctx, bootstrap::StartState& state, bootstrap::MemWatch& watch,
                  const TopLevelArgs&, const Streams& io) {
  auto srv = bootstrap::NewServer(*state.engine, state.config);
  if (!srv) {
    base::logf("failed to create server: {}", srv.error().message());
    return 1;
  }
  (*srv)->RestoreInBackground();
  const base::Status st = (*srv)->Run(ctx);
  if (!st && !(st.error().is(base::ErrorKind::Cancelled) && ctx.cancelled())) {
    base::logf("server error: {}", st.error().message());
    return 1;
  }
  base::StdioSink err(io.err);
  watch.Report(err, bootstrap::FactCount(*state.engine));
  return 0;
}

}  // namespace tarvo::cmd
