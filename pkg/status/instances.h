// The registry of live serving processes: every process that serves (the
// MCP server mode, the dashboard subcommand) keeps one small JSON file in
// ~/.tarvo/instances saying who it is, which graph it holds, where its
// dashboard listens and what its session did. The usage tracker writes and
// removes it; readers list the processes that are still alive and delete
// the files of those that are not. No lock: every write replaces its file
// atomically, and a process whose file a reader deleted writes it again at
// its next heartbeat.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "pkg/status/timestamp.h"
#include "pkg/status/value.h"

namespace tarvo::status {

// A record older than this (by heartbeat, else start time) is dead even
// when its process id is still taken: twenty heartbeat periods.
inline constexpr std::chrono::seconds kInstanceStale{600};

struct InstanceRepo {
  std::string label;
  std::string path;
  int64_t fact_count = 0;
};

// What a process's graph function reports of the graph it serves.
struct GraphState {
  std::string primary_repo;
  std::vector<InstanceRepo> repos;
  std::string snapshot_id;
  Timestamp snapshot_at;
  int64_t fact_count = 0;
  int64_t insight_count = 0;
};

using GraphFunc = std::function<GraphState()>;

// One live-instance file. Fields in the order of the file's keys.
struct Instance {
  int64_t pid = 0;
  Timestamp start_time;
  Timestamp heartbeat;
  std::string binary;  // "tarvo", or "tarvo dashboard" for the subcommand
  std::string version;
  std::string config_path;
  std::string work_dir;
  int64_t client_pid = 0;  // the agent client that started the server; 0 for none
  std::string primary_repo;
  std::vector<InstanceRepo> repos;
  std::string snapshot_id;
  Timestamp snapshot_at;
  int64_t fact_count = 0;
  int64_t insight_count = 0;
  int64_t dashboard_port = 0;
  bool front_door = false;  // this process serves the shared dashboard port
  std::string last_tool;
  Timestamp last_call_at;
  ToolCounts session_counts;  // all repositories of the process together
  ToolCounts session_tokens;

  // "http://127.0.0.1:<port>" of its dashboard; "" without one.
  std::string URL() const;
  // The calls of its session.
  int64_t SessionCalls() const;
  // The repositories' labels joined by ", "; without any, the last path
  // element of primary_repo ("" when that is empty too).
  std::string RepoLabels() const;
};

// The file's JSON: indented by two blanks, map keys in byte order.
std::string EncodeInstance(const Instance& inst);
// Unknown keys are skipped, so a newer version's files still read.
base::Result<Instance> DecodeInstance(std::string_view text);

// ~/.tarvo/instances; an error when the home directory is unknown.
base::Result<std::string> instancesDir();
// "<pid>-<start time in nanoseconds since the epoch>.json"
std::string instanceFileName(int64_t pid, const Timestamp& start_time);

// Writes the process's file (creating the directory, mode 0755) atomically
// with mode 0644.
base::Status writeInstance(const Instance& inst);
// Removes that process's file; every error is ignored.
void removeInstance(int64_t pid, const Timestamp& start_time);

// Whether the record counts as alive at now for the process self_pid: its
// own record always; else the record's process must live and its heartbeat
// (the start time when it has none) be at most kInstanceStale old.
bool instanceAlive(Timestamp::Clock::time_point now, const Instance& inst, int64_t self_pid);

// The live instances of dir at now as the process self_pid sees them,
// earliest start first (equal starts by lower pid). Files that do not
// parse, and records that are not alive, are deleted; files that cannot be
// read are left alone. Only regular entries whose names end exactly in
// ".json" are read.
std::vector<Instance> LiveInstancesIn(const std::string& dir, Timestamp::Clock::time_point now, int64_t self_pid);
// The same over instancesDir() now for this process; empty when the directory is unknown or
// unreadable.
std::vector<Instance> LiveInstances();

// Whether the id names a live process: above 0 and reached by signal 0
// (permission denied counts as not alive).
bool ProcessAlive(int64_t pid);

// The parent of a process, from the system's process table.
base::Result<int64_t> ParentPID(int64_t pid);

// The agent client this process runs under: the first ancestor (at most 32
// generations up, never process 1) that a live instance names as its
// client; 0 when there is none.
int64_t AgentPID();

}  // namespace tarvo::status
