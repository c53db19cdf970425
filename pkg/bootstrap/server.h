// The MCP server as start-up builds it: the server of internal/server over
// the assembled engine, completed with the plan factory, the agent client's
// process id, the reload function and the memory-limit line, and the
// background restore of the last graph.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "internal/base/cancel.h"
#include "internal/base/error.h"
#include "internal/config/config.h"
#include "internal/server/server.h"
#include "pkg/bootstrap/engine.h"
#include "pkg/bootstrap/graph_restore.h"

namespace tarvo::bootstrap {

// How the server restores the last graph, at start and on every reload;
// AutoLoad unless a test says otherwise.
using Restorer = std::function<AutoLoadResult(Engine&, const config::Config&)>;

class Server {
 public:
  // The engine and the configuration must outlive the server.
  Server(std::unique_ptr<server::Server> mcp, Engine& engine, std::shared_ptr<config::Config> cfg, Restorer restore);

  // Starts the restore of the last graph on the server's own thread; every
  // tool call waits for it. Call once, before Run.
  void RestoreInBackground();
  // Serves the protocol over standard input and output until ctx ends or
  // the input closes.
  base::Status Run(const base::Context& ctx);

  server::Server& MCP() { return *mcp_; }

  // The restore function of the start and of every reload: the last graph
  // restored, its notice queued for the agent, its size map answered.
  std::optional<server::CorpusMap> Restore();

 private:
  Engine& engine_;
  std::shared_ptr<config::Config> cfg_;
  Restorer restore_;
  // Last, so that it goes first: its threads call Restore.
  std::unique_ptr<server::Server> mcp_;
};

// Builds the server over the engine (whose configuration cfg is) and
// completes it. Logs "[runtime] <memory-limit line>".
base::Result<std::unique_ptr<Server>> NewServer(Engine& engine, std::shared_ptr<config::Config> cfg,
                                                Restorer restore = AutoLoad);

}  // namespace tarvo::bootstrap
