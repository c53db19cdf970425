// What the server reports to the usage tracker for every tool call. The
// tracker itself lives with the dashboard; the server only fills these
// records and hands each one to the callback the start-up code installs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tarvo::server {

// What a generating call reports about the snapshot it made.
struct SnapshotValue {
  int64_t corpus_tokens = 0;        // the repository's source bytes / 4
  int64_t prior_corpus_tokens = 0;  // the other repositories loaded before the run
  bool append = false;              // the run added to the loaded store
  bool unchanged = false;           // same snapshot id as the repository's previous metadata
  double changed_fraction = 0;      // -1 when it could not be computed
};

struct ToolCall {
  std::string tool;
  std::string repo;  // the repository the call is counted against
  bool ok = false;
  int64_t response_bytes = 0;  // text of the tool's own result, nothing the middlewares add
  int64_t corpus_tokens = 0;   // the loaded corpus after the call
  std::optional<SnapshotValue> snapshot;  // only for a call that generated a snapshot
};

using ToolCallbackFunc = std::function<void(const ToolCall&)>;

}  // namespace tarvo::server
