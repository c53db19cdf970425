// Which earlier revision each revision of a list descends from, so that a
// log can draw branches and merges. Ancestry comes from the repository's
// commit graph when git can answer, else from the parent commits the
// entries recorded, else from list order alone. Nothing is written; git
// runs read-only.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "pkg/history/history.h"

namespace tarvo::history {

// Where the parent links of a topology came from.
inline constexpr std::string_view kParentsFromGit = "git";
inline constexpr std::string_view kParentsRecorded = "recorded-parents";
inline constexpr std::string_view kParentsByTime = "time";

// One revision of the topology; Parents index the same row list (none: a root).
struct Row {
  history::Entry Entry;
  std::vector<int> Parents;
};

struct Topology {
  std::vector<Row> Rows;  // one per entry, in the entries' order
  std::string Mode;       // one of the kParents* texts
};

// commit -> its parent commits.
using CommitParents = std::map<std::string, std::vector<std::string>, std::less<>>;

// The rows of entries as the caller displays them (oldest first); repo_path
// is the repository's work tree, empty when there is none. Never fails: a
// git that cannot answer leaves the recorded parents, then time order.
Topology BuildTopology(const std::vector<Entry>& entries, std::string_view repo_path);

// The parent map of every commit reachable from the given ones, from one
// rev-list. Only texts of the form of an object name (40 or 64 lowercase hex
// digits) are passed, since entries pulled from a shared store carry other
// machines' commits; unknown ones are ignored.
base::Result<CommitParents> gitParents(std::string_view repo_path, const std::vector<std::string>& commits);

}  // namespace tarvo::history
