#include "pkg/command/runner.h"

namespace tarvo::command {

int Runner::runBackfill(const base::Context&, std::string_view, std::string_view, std::string_view, int64_t, bool) {
  return NotBuilt("log --backfill");
}

}  // namespace tarvo::command
