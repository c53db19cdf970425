// The history writer: the only code that changes a local history's log.
// Every change is made under the exclusive advisory lock beside log.jsonl,
// since several processes may record into one history.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/filelock/filelock.h"
#include "pkg/history/blobs.h"
#include "pkg/history/history.h"

namespace tarvo::history {

// The two log limits as configured: 0 means the default, negative no limit.
struct Options {
  int64_t WorkingKeep = 0;
  int64_t RevisionKeep = 0;

  int64_t workingKeep() const { return WorkingKeep == 0 ? 20 : WorkingKeep; }
  int64_t revisionKeep() const { return RevisionKeep == 0 ? 200 : RevisionKeep; }
};

// Adds one revision; the entry arrives complete but for seq and blob. False
// (no error) when it repeats the last revision and nothing was written.
base::Result<bool> Append(const std::string& root, Entry entry, const Options& opts,
                          const std::optional<Contents>& contents, int64_t blob_keep);
// Whether the history already ends with the revision entry would add (its
// id and git state), so that Append would write nothing; answered under the
// lock, which lets a recorder skip the work of a revision already there.
// False when there is no history yet.
base::Result<bool> EndsWith(const std::string& root, const Entry& entry);
// Replaces the summary of the revision with that id and seq.
base::Status RewriteSummary(const std::string& root, std::string_view id, int64_t seq, const Summary& summary);

// Waits for the exclusive lock every writer of the log holds for its whole
// read-modify-write ("locking <log>: <cause>" when it cannot be taken).
base::Result<filelock::Lock> lockLog(const std::string& log_path);
// Writes the format marker when it is missing.
base::Status stampFormat(const std::string& root);
// Replaces the whole log atomically (owner-only mode).
base::Status rewrite(const std::string& log_path, const std::vector<Entry>& entries);

// Fault injection for tests: called with a name between the writers' file
// steps (revision staged, renamed, half a log line written, rewrite staged).
// Absent in production.
using CrashPoint = std::function<void(std::string_view point)>;
void setCrashPointForTesting(CrashPoint hook);
// Called by the writers at each such step.
void crashPoint(std::string_view point);

}  // namespace tarvo::history
