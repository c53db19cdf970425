// constraints: the declared law's subcommands. Only the ledger is carried
// by this build; every other word still answers that it is not built.
#include <string>
#include <vector>

#include "pkg/command/runner.h"

namespace tarvo::command {

int Runner::Constraints(const std::vector<std::string>& args) {
  if (!args.empty() && args.front() == "ledger") {
    return ConstraintsLedger(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  return NotBuilt("constraints");
}

}  // namespace tarvo::command
