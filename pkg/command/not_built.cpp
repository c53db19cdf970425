// Subcommands whose subsystems this build does not carry yet. Each answers
// with one line on standard error and the usage status; a subsystem that
// arrives replaces its lines here with its own handler file.
#include <fmt/format.h>

#include "pkg/command/runner.h"

namespace tarvo::command {

int Runner::NotBuilt(std::string_view subcommand) {
  (void)err->Write(fmt::format("{} {}: not built yet\n", Name(), subcommand));
  return 2;
}

int Runner::Doctor(const std::vector<std::string>&) { return NotBuilt("doctor"); }
// Git hooks and the update refresh run this; it never fails them.
int Runner::Hook(const base::Context&, const std::vector<std::string>&) {
  NotBuilt("hook");
  return 0;
}

}  // namespace tarvo::command
