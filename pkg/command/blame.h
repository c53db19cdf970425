// The blame command's pieces that other history commands share (loading the
// local history together with an optional shared store) and its text
// output.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/config/config.h"
#include "pkg/command/runner.h"
#include "pkg/history/blame.h"
#include "pkg/history/history.h"
#include "pkg/history/share.h"

namespace tarvo::command {

// A repository's local history, oldest first, and the shared store the
// command was asked to search too.
struct HistoryWithStore {
  std::string repo_path;
  std::vector<history::Entry> entries;  // sorted by time
  std::string root;                     // the local history root
  std::optional<history::Share> share;  // absent without a store directory

  const history::Share* store() const { return share ? &*share : nullptr; }
};

// Resolves target as the log command does, reads its local history and
// opens the store (the store option, else history.shared_dir). Failures are
// fatal under subcommand. A missing local history without a store prints
// the no-history report. Whenever the command has ended, nullopt comes back
// and status holds its exit status.
std::optional<HistoryWithStore> historyWithStore(const Runner& r, std::string_view target, std::string_view store,
                                                 std::string_view subcommand, int& status);

// The store directory: the option, else history.shared_dir (held to the
// configuration's scope); a relative one is joined onto the repository
// path; empty means no store.
base::Result<std::string> resolveStoreDir(std::string_view store, std::string_view repo_path,
                                          const config::Config& cfg);

// The blame command's text output.
std::string renderBlame(const history::Blame& b, bool full, bool with_store);
// Why some revisions were not searched; empty when all were.
std::string unreadNote(const history::Blame& b);
// How one stored line is shown: whole with full, else its head.
std::string blameLine(std::string_view line, bool full);

}  // namespace tarvo::command
