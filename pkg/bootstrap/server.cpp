#include "pkg/bootstrap/server.h"

#include <unistd.h>

#include <utility>

#include "internal/base/log.h"
#include "internal/metrics/metrics.h"
#include "internal/orphans/orphans.h"
#include "internal/perf/perf.h"
#include "internal/updatecheck/updatecheck.h"
#include "pkg/mcputil/mcputil.h"
#include "pkg/bootstrap/memlimit.h"

namespace tarvo::bootstrap {

Server::Server(std::unique_ptr<server::Server> mcp, Engine& engine, std::shared_ptr<config::Config> cfg,
               Restorer restore)
    : engine_(engine), cfg_(std::move(cfg)), restore_(std::move(restore)), mcp_(std::move(mcp)) {}

std::optional<server::CorpusMap> Server::Restore() {
  if (!restore_) return std::nullopt;
  AutoLoadResult restored = restore_(engine_, *cfg_);
  mcp_->AddNotice(std::move(restored.notice));
  return std::move(restored.sizes);
}

void Server::RestoreInBackground() {
  mcp_->RestoreInBackground([this] { return Restore(); });
}

base::Status Server::Run(const base::Context& ctx) { return mcp_->Run(ctx); }

base::Result<std::unique_ptr<Server>> NewServer(Engine& engine, std::shared_ptr<config::Config> cfg,
                                                Restorer restore) {
  // The server reads the engine through a handle that does not own it: the
  // facade owns the engine and outlives the server.
  std::shared_ptr<engine::Engine> inner(std::shared_ptr<engine::Engine>(), &engine.Inner());
  auto mcp = server::Server::New(std::move(inner), cfg);
  const config::Config plan_cfg = *cfg;
  mcp->SetPlanFactory([plan_cfg] { return NewPlanEngine(plan_cfg); });
  // The refresh runs beside the protocol loop; the agent line reads the
  // cache it leaves.
  mcp->SetUpdateCheck([](const base::Context& ctx) { updatecheck::Refresh(ctx); },
                      [](std::string_view extractor_version) { return updatecheck::AgentLine(extractor_version); });
  // The tools of the package metrics, orphans and performance analyses read
  // the store the engine publishes at the time of each call.
  const mcputil::StoreGetter published = [&engine] { return engine.Store(); };
  metrics::Register(mcp->MCP(), published);
  orphans::Register(mcp->MCP(), published);
  perf::Register(mcp->MCP(), published);
  // The agent client that started this process names the session receipts.
  engine.SetSessionClient(static_cast<int64_t>(::getppid()));
  auto s = std::make_unique<Server>(std::move(mcp), engine, std::move(cfg), std::move(restore));
  s->MCP().SetReload([raw = s.get()] { return raw->Restore(); });
  base::logf("[runtime] {}", MemoryLimitLine());
  return s;
}

}  // namespace tarvo::bootstrap
