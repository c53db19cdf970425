// The usage tracker: one per serving process. It counts the MCP tool calls
// the process answers, per repository, prices each with the value estimate,
// and keeps running totals in a usage file per repository that every
// process on the machine serving that repository adds its own increments
// to (under the file's advisory lock). It also keeps the process's
// live-instance file current: after every call, every heartbeat period and
// whenever the shared dashboard port changes hands.
//
// Record sits on the tool-call path, so it only counts under the mutex and
// hands the file work to one writer thread, which coalesces what piles up
// (one flush per repository, one instance write) and also beats the
// heartbeat. Close drains it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "internal/base/error.h"
#include "pkg/status/instances.h"
#include "pkg/status/timestamp.h"
#include "pkg/status/value.h"

namespace tarvo::status {

// The record of one usage file. Fields in the order of the file's keys.
struct StatusInfo {
  int64_t pid = 0;  // the last writer
  Timestamp start_time;
  Timestamp tracking_since;
  std::string repo_path;
  ToolCounts tool_counts;     // all processes together, since tracking began
  ToolCounts session_counts;  // the last writer's own session
  ToolCounts tokens_saved;
  ToolCounts session_tokens;
  bool beyond_context = false;
  int64_t corpus_tokens = 0;
  int64_t dashboard_port = 0;
};

std::string EncodeStatus(const StatusInfo& info);
// Unknown keys are skipped; a value of the wrong type fails the record.
base::Result<StatusInfo> DecodeStatus(std::string_view text);

struct StatusRead {
  bool alive = false;  // the record's pid names a live process
  StatusInfo info;
};
// Reads and decodes a usage file.
base::Result<StatusRead> ReadStatus(const std::string& path);

// ~/.tarvo/usage; an error when the home directory is unknown.
base::Result<std::string> usageDir();
// The file name of a repository's usage: its last path element with every
// code point other than an ASCII letter, digit, ".", "_" or "-" turned into
// "_", then "-" and the first 8 hex digits of the path's SHA-256.
std::string usageKey(std::string_view canonical_repo);
// usageDir() joined with usageKey(repo) + ".json".
base::Result<std::string> usagePath(std::string_view canonical_repo);
// The repository's own fallback file, used when the home directory is
// unknown and migrated into the usage directory otherwise. Always under
// ".tarvo", whatever output directory the configuration names.
std::string legacyStatusPath(std::string_view canonical_repo);
// The absolute path with symbolic links resolved; the absolute path when
// resolution fails, the path unchanged when even that fails.
std::string canonicalRepoPath(std::string_view repo);

struct Identity {
  std::string binary;
  std::string version;
  std::string config_path;
  std::string work_dir;
  int64_t client_pid = 0;
};

class Tracker {
 public:
  using Clock = std::chrono::system_clock;

  struct Options {
    std::function<Clock::time_point()> now;  // Clock::now when empty
    std::chrono::nanoseconds heartbeat_period = std::chrono::seconds(30);
  };

  // The fallback repository (for calls that name none) is repo, made
  // canonical. Nothing is written before PersistStartup or Record.
  explicit Tracker(std::string_view repo, Options opts);
  explicit Tracker(std::string_view repo) : Tracker(repo, Options{}) {}
  // Closes the tracker when Close has not run.
  ~Tracker();
  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  void SetStartTime(Clock::time_point t);
  void SetIdentity(Identity id);
  void SetDashboardPort(int64_t port);
  // Called without the tracker's mutex held, from the writer thread too.
  void SetGraphFunc(GraphFunc fn);
  // Stores the flag and rewrites the instance file.
  void SetFrontDoor(bool serving);

  // Writes the fallback repository's usage file and the instance file at
  // once, then starts the heartbeat.
  void PersistStartup();
  // Counts one tool call; the files are written behind it.
  void Record(const ToolCall& call);
  // This process's live-instance record as of now.
  Instance Self() const;
  // Stops the heartbeat, drains the writer, flushes every repository and
  // removes the instance file. Only the first call acts.
  void Close();

 private:
  struct repoState;

  Clock::time_point now() const { return opts_.now ? opts_.now() : Clock::now(); }
  repoState& stateLocked(const std::string& repo);
  void loadLocked(repoState& st);
  void migrateLocked(repoState& st);
  StatusInfo infoLocked(const repoState& st) const;
  void flush(repoState& st);
  void persistInstance() const;
  // Hands work to the writer thread, starting it on first use.
  void schedule(repoState* st, bool instance);
  void writerLoop();

  const Options opts_;

  mutable std::mutex mu_;  // guards every field below up to the writer's
  Timestamp start_time_;
  int64_t dashboard_port_ = 0;
  bool front_door_ = false;
  Identity identity_;
  std::string fallback_repo_;
  std::map<std::string, std::unique_ptr<repoState>, std::less<>> repos_;
  std::string last_tool_;
  std::optional<Clock::time_point> last_call_at_;

  std::atomic<std::shared_ptr<const GraphFunc>> graph_fn_;

  // The writer thread's queue.
  std::mutex work_mu_;
  std::condition_variable work_cv_;
  std::set<repoState*> pending_flush_;
  bool pending_instance_ = false;
  bool heartbeat_on_ = false;
  bool stopping_ = false;
  bool closed_ = false;
  std::thread writer_;

  std::once_flag close_once_;
};

}  // namespace tarvo::status
