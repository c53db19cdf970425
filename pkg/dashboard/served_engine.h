// The dashboard's view of an extraction engine's published graph: what the
// MCP server mode and the dashboard command hand to Start.
#pragma once

#include <string>
#include <string_view>

#include "pkg/dashboard/server.h"

namespace tarvo::engine {
class Engine;
}

namespace tarvo::dashboard {

class ServedEngine final : public Engine {
 public:
  explicit ServedEngine(engine::Engine& eng) : eng_(eng) {}
  // The repository of the published snapshot; "" when none is published.
  std::string ActiveRepo() const override;
  engine::DashboardState DashboardState() const override;
  base::Result<std::string> GetArtifact(std::string_view name) const override;
  std::string OutputDir(std::string_view repo_path) const override;

 private:
  engine::Engine& eng_;
};

}  // namespace tarvo::dashboard
