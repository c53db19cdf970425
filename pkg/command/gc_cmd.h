// The report of the gc command, apart from the handler so that tests can
// render any report.
#pragma once

#include <string>
#include <string_view>

#include "internal/history/gc.h"

namespace tarvo::command {

// The history root, the holdings and what was (or, on a dry run, would be)
// removed.
std::string renderGC(bool dry_run, std::string_view root, const history::GCReport& report);

}  // namespace tarvo::command
