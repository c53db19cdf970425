#include "pkg/command/runner.h"

namespace tarvo::command {

int Runner::GC(const std::vector<std::string>&) { return NotBuilt("gc"); }

}  // namespace tarvo::command
