// Collection of a local history: reports what it holds and removes segment
// directories no revision refers to; on request also whole segments whose
// revisions are all past an age cutoff (their log lines stay) and working
// revisions from the log. Runs under the log's lock, as the writer does.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/error.h"

namespace tarvo::history {

struct GCOptions {
  bool DryRun = false;
  std::chrono::nanoseconds ThinOlderThan{0};  // 0 or less: no thinning
  bool PruneWorking = false;
  std::optional<std::chrono::system_clock::time_point> Now;  // absent: the current time

  std::chrono::system_clock::time_point now() const;
};

// All counts are taken before anything is removed.
struct GCReport {
  int64_t RevisionCount = 0;
  int64_t WithContents = 0;
  int64_t HeaderOnly = 0;
  int64_t WorkingCount = 0;
  int64_t SegmentCount = 0;
  std::vector<int64_t> Orphaned;
  std::vector<int64_t> Aged;
  int64_t PrunedWorking = 0;
  int64_t StoredBytes = 0;
  int64_t ReclaimedBytes = 0;
  // Temporary files a writer that was killed left in the store (".tmp-*"):
  // under the lock no writer is at work, so every one is stale. Removed
  // unless DryRun, which leaves this 0.
  int64_t StaleTemps = 0;
};

// The bytes of the entries directly inside the given segments' directories
// as the file system reports them; what cannot be read adds nothing.
int64_t segmentBytes(const std::string& root, const std::vector<int64_t>& segments);

base::Result<GCReport> GC(const std::string& root, const GCOptions& opts);

}  // namespace tarvo::history
