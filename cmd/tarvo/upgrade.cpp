// `tarvo upgrade`, which start-up runs before anything else: the
// self-upgrade with its progress on standard error and its failure through
// the standard logger.
#include <fmt/format.h>

#include "cmd/tarvo/modes.h"
#include "internal/base/format.h"
#include "internal/base/io.h"
#include "internal/base/log.h"
#include "internal/upgrade/upgrade.h"
#include "pkg/command/flags.h"

namespace tarvo::cmd {

int RunUpgrade(const base::Context& ctx, std::string_view current_version, const std::vector<std::string>& args,
               const Streams& io) {
  base::StdioSink err(io.err);
  command::FlagSet flags("upgrade", err);
  flags.usage = [&] {
    (void)err.Write(
        "Usage: tarvo upgrade\n\n"
        "Downloads the latest tarvo release, verifies its checksum and replaces the\n"
        "running binary in place.\n");
  };
  if (auto status = flags.ParseOrStatus(args)) return *status;
  if (!flags.Args().empty()) {
    (void)err.Write(fmt::format("upgrade takes no arguments; got {}\n", base::quote(flags.Args().front())));
    flags.usage();
    return 2;
  }
  const base::Status st = upgrade::Run(ctx, current_version, upgrade::BuildOptions(err));
  std::fflush(io.err);
  if (!st) {
    base::logf("upgrade failed: {}", st.error().message());
    return 1;
  }
  return 0;
}

}  // namespace tarvo::cmd
