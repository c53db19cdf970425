// The pieces of `log --backfill` that stand on their own: choosing the
// commits to walk, naming the tree they are extracted to, the summary of
// one revision against the one before it, and what the history already
// holds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/io.h"
#include "internal/facts/snapshot.h"
#include "pkg/history/history.h"

namespace tarvo::command {

// One commit of the first-parent line chosen for the backfill.
struct commitInfo {
  std::string SHA;
  std::vector<std::string> Parents;  // empty for a root commit
  std::string When;                  // committer date, strict ISO 8601 with offset
  std::string Subject;
  std::string Ref = "backfill";  // the tag name under the tags sample
};

// The commits of HEAD's first-parent line chosen by the sample ("all",
// "merges", "tags", "daily"; empty is "all"), since (git's own parse; empty
// for no bound) and limit (above 0: the newest that many), oldest first.
// The cap note goes to notes.
base::Result<std::vector<commitInfo>> selectCommits(const std::string& repo, std::string_view since,
                                                    std::string_view sample, int64_t limit, base::ByteSink& notes);
// The tagged subset, each with its tag name as Ref.
std::vector<commitInfo> onlyTagged(const std::string& repo, const std::vector<commitInfo>& commits);
// The last commit of each calendar date (the committer's own offset).
std::vector<commitInfo> lastOfEachDay(const std::vector<commitInfo>& commits);
// The newest keep of the commits (all of them when keep is not above 0 or
// not below their number); the note names the cap as "<what> <keep>".
std::vector<commitInfo> keepNewest(std::vector<commitInfo> commits, std::string_view what, int64_t keep,
                                   base::ByteSink& notes);

// The directory under scratch a commit's tree is extracted to: named after
// label (the repository label live runs give it) when that is a plain file
// name, else after the repository path's base name, trailing slashes aside.
std::string extractionDir(std::string_view scratch, std::string_view repo_path, std::string_view label = {});
// The lines of a facts.jsonl artifact: one trailing newline dropped, then
// split at "\n"; empty contents give no lines.
std::vector<std::string> splitFactLines(std::string_view artifact);
// The text up to the first newline.
std::string firstLine(std::string_view text);
// Whether text is a full commit object name (40 or 64 lowercase hex digits).
bool isObjectName(std::string_view text);

// The delta of current against previous (none: the start of the history).
history::Summary summarizeAgainst(const facts::Snapshot* previous, const facts::Snapshot& current);

// The commits with a clean revision in the history at root; empty when the
// history is missing or unreadable. A revision of a dirty tree says nothing
// about the commit's own tree, so it does not count.
std::set<std::string, std::less<>> recordedCommits(const std::string& root);
// The snapshot of the latest clean revision of the commit, rebuilt from the
// history; none when there is none or its contents are gone.
std::shared_ptr<facts::Snapshot> loadRecorded(const std::string& root, std::string_view sha);
// The number of revisions whose "initial" mark was wrong and is corrected.
int64_t reconcileInitial(const std::string& root);

// The repository's identity in history entries: its normalised origin
// remote, else its directory name.
std::string repoIdentityOf(const std::string& repo_path);
bool isGitRepo(const std::string& path);

}  // namespace tarvo::command
