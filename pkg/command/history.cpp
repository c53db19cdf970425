#include "pkg/command/runner.h"

namespace tarvo::command {

int Runner::History(const std::vector<std::string>&) { return NotBuilt("history"); }

}  // namespace tarvo::command
