// Whether the served graph still describes the working tree. Drift is the
// exact answer (a walk and a hash of every file, compared with the hashes a
// snapshot recorded); staleness the cheap one (the graph's age and which
// repositories moved to another commit or gained uncommitted changes).
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/facts/snapshot.h"

namespace tarvo::engine {

struct SnapshotBundle;  // engine.h

struct Drift {
  std::vector<std::string> added;     // walked now, not in the snapshot; byte order
  std::vector<std::string> removed;   // in the snapshot, no longer readable here; byte order
  std::vector<std::string> modified;  // content hash differs; byte order
  bool unknown = false;               // the comparison could not be made; lists empty
  std::string reason;                 // why unknown; may be empty

  bool Any() const { return !added.empty() || !removed.empty() || !modified.empty(); }
  size_t Count() const { return added.size() + removed.size() + modified.size(); }
  // One line: "2 modified, 1 added (e.g. a, b, c)", with at most limit
  // example paths; the reason when unknown; "" when nothing drifted.
  std::string Summary(size_t limit) const;
};

struct RepoChange {
  std::string label;
  std::string reason;  // "commit moved" or "uncommitted changes"
};

struct Staleness {
  // When the served graph was generated; absent when nothing tells.
  std::optional<std::chrono::system_clock::time_point> generated_at;
  std::chrono::nanoseconds age{0};  // 0 when generated_at is absent
  bool too_old = false;             // age above the maximum asked for
  std::vector<RepoChange> changed;  // in the order the entries were examined

  bool Stale() const { return too_old || !changed.empty(); }
};

// The canonical paths of the repositories the bundle serves: its union's
// member paths, else the snapshot's repository; empty when neither.
std::set<std::string> LoadedRepoSet(const SnapshotBundle& bundle);

// Whether some entry of the receipt with a path names a loaded repository.
bool DescribesAny(const facts::GraphReceipt* receipt, const std::set<std::string>& loaded);

// The repositories whose git state staleness compares: the loaded ones of a
// receipt that loaded (receipt null when it did not), else the snapshot's
// own repository, else none.
std::vector<facts::GraphRepoEntry> StalenessEntries(const facts::GraphReceipt* receipt,
                                                    const facts::Snapshot* snapshot,
                                                    const std::set<std::string>& loaded);

}  // namespace tarvo::engine
