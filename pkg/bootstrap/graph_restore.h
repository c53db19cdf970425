// The restore of the last graph the user worked with: the receipts of the
// agent session, the workspace and the machine, then the repository's own
// output directory. The MCP server runs it at start and on reloads; the
// batch refresh runs it to find the union it re-reads a member into.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "internal/config/config.h"
#include "pkg/bootstrap/engine.h"

namespace tarvo::bootstrap {

// Repository path -> estimated size in tokens (source bytes / 4).
using SizeMap = std::map<std::string, int64_t>;

struct AutoLoadResult {
  std::optional<SizeMap> sizes;  // nullopt: nothing restored, or no sizes known
  std::string notice;            // for the agent; may be empty
};

// Restores the last graph into the engine. The server side that does this is
// not built yet: today it logs that and restores nothing.
AutoLoadResult AutoLoad(Engine& engine, const config::Config& cfg);

}  // namespace tarvo::bootstrap
