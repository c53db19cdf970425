#include "pkg/bootstrap/graph_restore.h"

#include "internal/base/log.h"

namespace tarvo::bootstrap {

AutoLoadResult AutoLoad(Engine&, const config::Config&) {
  base::logf("[bootstrap] restoring the last graph needs the MCP server side, which is not built yet");
  return {};
}

}  // namespace tarvo::bootstrap
