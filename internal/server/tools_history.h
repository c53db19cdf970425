// architecture_history and architecture_blame: the texts of their answers,
// which need no server.
#pragma once

#include <string>
#include <vector>

#include "pkg/history/blame.h"
#include "pkg/history/history.h"

namespace tarvo::server {

// The listing of architecture_history, entries oldest first.
std::string renderHistoryEntries(const std::vector<history::Entry>& entries);
// The answer of architecture_blame.
std::string renderBlameResult(const history::Blame& b);

}  // namespace tarvo::server
