/*
 * Keeps the registry of serving processes: one JSON file per process, written and removed under a
 * name built from pid and start time. Reading is also the cleanup, because listing a directory
 * decodes each file, judges whether its record is alive and deletes those that fail. The search
 * for the agent client builds on that listing, climbing from the parent process through /proc
 * until it meets a client that a live record names. Nothing is held in memory between calls, so
 * the directory is the only shared state.
 */
#include "pkg/status/instances.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "internal/base/atomic_file.h"
#include "internal/base/fs.h"
#include "internal/base/path.h"
#include "internal/base/process.h"
#include "pkg/status/codec.h"

namespace tarvo::status {
namespace {

// How far up the process tree the agent is looked for.
constexpr int kAgentSearchDepth = 32;

void writeRepo(base::JsonWriter& w, const InstanceRepo& r) {
  w.begin_object();
  w.field("label", r.label);
  w.field("path", r.path);
  w.field_omitempty("fact_count", r.fact_count);
  w.end_object();
}

// Clears out first, so null gives an empty list and a repeated key replaces the earlier list. On
// an error out may hold the entries read before it.
base::Status decodeRepos(simdjson::dom::element e, std::vector<InstanceRepo>& out) {
  out.clear();
  if (e.is_null()) return {};
  simdjson::dom::array list;
  if (e.get(list)) return base::json_type_error(e, "repos", "list");
  for (simdjson::dom::element item : list) {
    simdjson::dom::object obj;
    if (item.get(obj)) return base::json_type_error(item, "repos", "InstanceRepo");
    InstanceRepo r;
    for (auto [key, value] : obj) {
      // A default Status is a success, so a key that matches no branch passes the test below and
      // is skipped.
      base::Status st;
      if (key == "label") {
        st = base::decode_field(value, key, r.label);
      } else if (key == "path") {
        st = base::decode_field(value, key, r.path);
      } else if (key == "fact_count") {
        st = base::decode_field(value, key, r.fact_count);
      }
      if (!st) return st;
    }
    out.push_back(std::move(r));
  }
  return {};
}

// Takes the parser from the caller so that a scan of many files can use one. Missing keys keep the
// defaults of Instance, so "{}" decodes to a record with pid 0 and no times. The first member of a
// wrong type fails the whole record.
base::Result<Instance> decodeInstance(base::JsonDocParser& parser, std::string_view text) {
  auto obj = topObject(parser, text);
  if (!obj) return obj.error();
  Instance inst;
  for (auto [key, value] : *obj) {
    base::Status st;
    if (key == "pid") {
      st = base::decode_field(value, key, inst.pid);
    } else if (key == "start_time") {
      st = decodeTimestamp(value, key, inst.start_time);
    } else if (key == "heartbeat") {
      st = decodeTimestamp(value, key, inst.heartbeat);
    } else if (key == "binary") {
      st = base::decode_field(value, key, inst.binary);
    } else if (key == "version") {
      st = base::decode_field(value, key, inst.version);
    } else if (key == "config_path") {
      st = base::decode_field(value, key, inst.config_path);
    } else if (key == "work_dir") {
      st = base::decode_field(value, key, inst.work_dir);
    } else if (key == "client_pid") {
      st = base::decode_field(value, key, inst.client_pid);
    } else if (key == "primary_repo") {
      st = base::decode_field(value, key, inst.primary_repo);
    } else if (key == "repos") {
      st = decodeRepos(value, inst.repos);
    } else if (key == "snapshot_id") {
      st = base::decode_field(value, key, inst.snapshot_id);
    } else if (key == "snapshot_at") {
      st = decodeTimestamp(value, key, inst.snapshot_at);
    } else if (key == "fact_count") {
      st = base::decode_field(value, key, inst.fact_count);
    } else if (key == "insight_count") {
      st = base::decode_field(value, key, inst.insight_count);
    } else if (key == "dashboard_port") {
      st = base::decode_field(value, key, inst.dashboard_port);
    } else if (key == "front_door") {
      st = base::decode_field(value, key, inst.front_door);
    } else if (key == "last_tool") {
      st = base::decode_field(value, key, inst.last_tool);
    } else if (key == "last_call_at") {
      st = decodeTimestamp(value, key, inst.last_call_at);
    } else if (key == "session_counts") {
      st = decodeCounts(value, key, inst.session_counts);
    } else if (key == "session_tokens") {
      st = decodeCounts(value, key, inst.session_tokens);
    }
    if (!st) return st.error();
  }
  return inst;
}

// The instant to judge a record by.
std::optional<Timestamp::Clock::time_point> referenceTime(const Instance& inst) {
  // Start time stands in only when no heartbeat is set, and the result is empty when both are
  // missing.
  return inst.heartbeat.set() ? inst.heartbeat.at : inst.start_time.at;
}

// Used both for file names and for sorting. An unset time becomes 0, so such a record for pid 42
// is named "42-0.json".
int64_t unixNanos(const Timestamp& t) {
  if (!t.set()) return 0;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.at->time_since_epoch()).count();
}

}  // namespace

std::string Instance::URL() const {
  return dashboard_port > 0 ? fmt::format("http://127.0.0.1:{}", dashboard_port) : std::string();
}

int64_t Instance::SessionCalls() const {
  int64_t n = 0;
  for (const auto& [tool, calls] : session_counts) n += calls;
  return n;
}

std::string Instance::RepoLabels() const {
  if (repos.empty()) return primary_repo.empty() ? std::string() : base::path::base(primary_repo);
  std::string out;
  for (const InstanceRepo& r : repos) {
    if (!out.empty()) out += ", ";
    out += r.label;
  }
  return out;
}

std::string EncodeInstance(const Instance& inst) {
  std::string out;
  // The writer appends to out, which is complete only after the closing end_object.
  base::JsonWriter w(out, base::JsonStyle::Indented);
  w.begin_object();
  w.field("pid", inst.pid);
  // Timestamps are written even when unset, unlike the omitempty fields, so their keys are present
  // in every file.
  writeTimestamp(w, "start_time", inst.start_time);
  writeTimestamp(w, "heartbeat", inst.heartbeat);
  w.field("binary", inst.binary);
  w.field_omitempty("version", inst.version);
  w.field_omitempty("config_path", inst.config_path);
  w.field_omitempty("work_dir", inst.work_dir);
  w.field_omitempty("client_pid", inst.client_pid);
  w.field_omitempty("primary_repo", inst.primary_repo);
  if (!inst.repos.empty()) {
    w.key("repos");
    w.begin_array();
    for (const InstanceRepo& r : inst.repos) writeRepo(w, r);
    w.end_array();
  }
  w.field_omitempty("snapshot_id", inst.snapshot_id);
  writeTimestamp(w, "snapshot_at", inst.snapshot_at);
  w.field_omitempty("fact_count", inst.fact_count);
  w.field_omitempty("insight_count", inst.insight_count);
  w.field_omitempty("dashboard_port", inst.dashboard_port);
  w.field_omitempty("front_door", inst.front_door);
  w.field_omitempty("last_tool", inst.last_tool);
  writeTimestamp(w, "last_call_at", inst.last_call_at);
  writeCountsOmitEmpty(w, "session_counts", inst.session_counts);
  writeCountsOmitEmpty(w, "session_tokens", inst.session_tokens);
  w.end_object();
  return out;
}

base::Result<Instance> DecodeInstance(std::string_view text) {
  base::JsonDocParser parser;
  return decodeInstance(parser, text);
}

base::Result<std::string> instancesDir() {
  auto home = base::home_dir();
  if (!home) return home.error();
  return base::path::join(*home, ".tarvo", "instances");
}

std::string instanceFileName(int64_t pid, const Timestamp& start_time) {
  return fmt::format("{}-{}.json", pid, unixNanos(start_time));
}

// The name depends only on pid and start time, so a later write with a new heartbeat replaces the
// same file. A changed start time would create a second file and leave the first behind.
base::Status writeInstance(const Instance& inst) {
  auto dir = instancesDir();
  if (!dir) return dir.error();
  if (base::Status st = base::make_dirs(*dir, 0755); !st) return st;
  return base::write_file_atomic(base::path::join(*dir, instanceFileName(inst.pid, inst.start_time)),
                                 EncodeInstance(inst), 0644);
}

void removeInstance(int64_t pid, const Timestamp& start_time) {
  auto dir = instancesDir();
  if (!dir) return;
  ::unlink(base::path::join(*dir, instanceFileName(pid, start_time)).c_str());
}

bool instanceAlive(Timestamp::Clock::time_point now, const Instance& inst, int64_t self_pid) {
  // Tested before anything else, so a process whose heartbeat is late does not delete its own
  // record while listing.
  if (inst.pid == self_pid) return true;
  // A live pid is not enough, since the system can give the number of an ended process to another
  // one. The age test below covers that case.
  if (!ProcessAlive(inst.pid)) return false;
  const auto ref = referenceTime(inst);
  // A record with neither time cannot show that it is recent.
  if (!ref) return false;
  // Exactly 600 seconds still counts as alive and 601 does not. A time ahead of now gives a
  // negative age and passes.
  return now - *ref <= kInstanceStale;
}

std::vector<Instance> LiveInstancesIn(const std::string& dir, Timestamp::Clock::time_point now, int64_t self_pid) {
  std::vector<Instance> live;
  auto paths = jsonFilesIn(dir);
  // A directory that cannot be opened, such as one not created yet, reads as no instances.
  if (!paths) return live;
  base::JsonDocParser parser;
  for (const std::string& path : *paths) {
    auto text = base::read_file(path);
    if (!text) continue;  // left alone: perhaps another user's, or being replaced
    auto inst = decodeInstance(parser, *text);
    // Order matters here: the record may be looked at only after decoding succeeded. Both outcomes
    // delete the file, so a caller must pass a directory that holds nothing but instance files
    // under ".json" names.
    if (!inst || !instanceAlive(now, *inst, self_pid)) {
      ::unlink(path.c_str());
      continue;
    }
    live.push_back(std::move(*inst));
  }
  // Records with the same start and pid keep their file-name order. Callers rely on the latest
  // start being last.
  std::stable_sort(live.begin(), live.end(), [](const Instance& a, const Instance& b) {
    const int64_t sa = unixNanos(a.start_time), sb = unixNanos(b.start_time);
    if (sa != sb) return sa < sb;
    return a.pid < b.pid;
  });
  return live;
}

std::vector<Instance> LiveInstances() {
  auto dir = instancesDir();
  if (!dir) return {};
  return LiveInstancesIn(*dir, Timestamp::Clock::now(), ::getpid());
}

bool ProcessAlive(int64_t pid) { return base::ProcessLive(pid); }

base::Result<int64_t> ParentPID(int64_t pid) {
  if (pid <= 0) return base::Error(fmt::format("no process {}", pid));
  const std::string path = fmt::format("/proc/{}/stat", pid);
  auto stat = base::read_file(path);
  if (!stat) return stat.error();
  // "<pid> (<name>) <state> <ppid> ...": the name may hold blanks and ")",
  // so the fields are read after the last ")".
  const size_t close = stat->rfind(')');
  if (close == std::string::npos) return base::Error(fmt::format("parsing {}: no command name", path));
  // For "12 (a) b) S 7 1" the last ")" leaves " S 7 1", so the first field is "S" and the second
  // is "7", the parent.
  std::string_view rest = std::string_view(*stat).substr(close + 1);
  // Each call skips blanks, returns the next word and cuts it off rest, so calls must follow the
  // order of the line. At the end of the text it returns an empty view.
  auto field = [&rest]() {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const size_t end = rest.find(' ');
    std::string_view f = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return f;
  };
  field();  // the state
  const std::string_view ppid = field();
  int64_t parent = 0;
  if (ppid.empty()) return base::Error(fmt::format("parsing {}: no parent field", path));
  for (const char c : ppid) {
    // Only digits pass, so a sign is refused as well. For "71" the parent grows from 7 to 71.
    if (c < '0' || c > '9') return base::Error(fmt::format("parsing {}: parent {} is not a number", path, ppid));
    parent = parent * 10 + (c - '0');
  }
  return parent;
}

// Listing the live instances also deletes dead records, so this call can change the directory.
int64_t AgentPID() {
  std::set<int64_t> clients;
  for (const Instance& inst : LiveInstances()) {
    if (inst.client_pid > 0) clients.insert(inst.client_pid);
  }
  // With no client named there is nothing to match, and the climb through /proc is spared.
  if (clients.empty()) return 0;
  int64_t candidate = ::getppid();
  // Starts at the parent, so this process is never its own agent. The bound ends the climb even if
  // the process table changes during it, and a candidate of 1 or 0 stops it at the top of the
  // tree.
  for (int i = 0; i < kAgentSearchDepth && candidate > 1; ++i) {
    if (clients.contains(candidate)) return candidate;
    auto parent = ParentPID(candidate);
    // An ancestor may end between two steps, and its parent can then no longer be read. That
    // counts as no agent found.
    if (!parent || *parent == candidate) break;
    candidate = *parent;
  }
  return 0;
}

}  // namespace tarvo::status
