// `tarvo upgrade`, which start-up runs before anything else: the
// self-upgrade with its progress on standard error and its failure through
// the standard logger.
#include "cmd/tarvo/modes.h"
#include "internal/base/io.h"
#include "internal/base/log.h"
#include "internal/upgrade/upgrade.h"

namespace tarvo::cmd {

int RunUpgrade(const base::Context& ctx, std::string_view current_version, const Streams& io) {
  base::StdioSink err(io.err);
  const base::Status st = upgrade::Run(ctx, current_version, upgrade::BuildOptions(err));
  std::fflush(io.err);
  if (!st) {
    base::logf("upgrade failed: {}", st.error().message());
    return 1;
  }
  return 0;
}

}  // namespace tarvo::cmd
