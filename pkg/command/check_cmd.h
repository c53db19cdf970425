// What the check command is built from, for its tests: the files a change
// touched according to git, the help text for a baseline that does not
// load, and the fail-on names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/diff/diff.h"
#include "internal/facts/snapshot.h"

namespace tarvo::command {

// The accepted and rejected names of a --fail-on value, in its order.
struct FailOn {
  std::vector<std::string> accepted;
  std::vector<std::string> rejected;
};
FailOn parseFailOn(std::string_view value);

// The files that differ between the two git records' commits, plus, when
// the current tree is dirty, those against HEAD and the untracked ones;
// nullopt when either record or commit is missing or git fails. Paths are
// relative to repo as facts record them.
std::optional<std::vector<std::string>> changedFilesBetween(const std::string& repo,
                                                            const std::optional<facts::GitInfo>& baseline,
                                                            const std::optional<facts::GitInfo>& current);

// The files git's rename detection pairs between the baseline's commit and
// the current tree (its commit, or the working tree when it is dirty), old
// path -> new path as facts record them; empty when either record or commit
// is missing or git fails.
diff::FileRenames renamesBetween(const std::string& repo, const std::optional<facts::GitInfo>& baseline,
                                 const std::optional<facts::GitInfo>& current);

// The message for a baseline that did not load, by the --baseline mode.
std::string baselineHelp(std::string_view program, std::string_view mode, std::string_view dir,
                         std::string_view repo, std::string_view load_error);

}  // namespace tarvo::command
