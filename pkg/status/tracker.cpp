/*
 * Counts tool calls and estimated token savings per repository, adds them to usage files shared
 * with other processes, and keeps this process's instance record current. Record changes the state
 * in memory and queues it; a writer thread, started on first need, does the writing through flush
 * and persistInstance. PersistStartup also writes on the caller's thread, and Close does so once
 * the writer has ended. mu_ guards the counts and identity, work_mu_ the queue, and the methods
 * here do not hold both at once.
 */
#include "pkg/status/tracker.h"

#include <unistd.h>

#include <utility>
#include <vector>

#include "internal/base/atomic_file.h"
#include "internal/base/fs.h"
#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/filelock/filelock.h"
#include "pkg/status/codec.h"

namespace tarvo::status {
namespace {

// Record files savings under call.tool, so a snapshot call has to carry this very name for its
// credit to be found.
constexpr std::string_view kSnapshotTool = "generate_snapshot";

ToolCounts sum(const ToolCounts& a, const ToolCounts& b) {
  ToolCounts out = a;
  addCounts(out, b);
  return out;
}

// The value matters, not just the key: Record also makes keys with 0.
bool positiveFor(const ToolCounts& m, std::string_view tool) {
  const auto it = m.find(tool);
  return it != m.end() && it->second > 0;
}

}  // namespace

// What is still to be written is session minus flushed: with 5 counted and 3 flushed, 2 are
// pending. The map holds each state by pointer, so the addresses queued for the writer stay valid
// as the map grows. repo and file are set once, which lets flush read file without mu_.
struct Tracker::repoState {
  std::string repo;  // canonical; the map key
  std::string file;  // the usage file (the legacy file without a home)
  ToolCounts baseline;  // counts read when the state was made
  ToolCounts session;   // counted by this process
  ToolCounts flushed;   // the session values last written
  Timestamp tracking_since;
  ToolCounts saved_baseline;
  ToolCounts saved_session;
  ToolCounts saved_flushed;
  bool beyond_context = false;
  int64_t corpus_tokens = 0;

  // The first credited snapshot of a repository is priced as a full read.
  bool hasSnapshotCredit() const {
    // The baseline is included, so a restart does not bring back the full price.
    return positiveFor(saved_baseline, kSnapshotTool) || positiveFor(saved_session, kSnapshotTool);
  }
};

Tracker::Tracker(std::string_view repo, Options opts)
    : opts_(std::move(opts)), fallback_repo_(canonicalRepoPath(repo)) {}

Tracker::~Tracker() { Close(); }

// Has to come before the first state is made, as a new state without a recorded tracking time
// copies this one.
void Tracker::SetStartTime(Clock::time_point t) {
  std::lock_guard lock(mu_);
  start_time_ = Timestamp::Local(t);
}

void Tracker::SetIdentity(Identity id) {
  std::lock_guard lock(mu_);
  identity_ = std::move(id);
}

void Tracker::SetDashboardPort(int64_t port) {
  std::lock_guard lock(mu_);
  dashboard_port_ = port;
}

// Stored as a shared pointer, so that a function Self is just calling outlives its replacement.
void Tracker::SetGraphFunc(GraphFunc fn) { graph_fn_.store(std::make_shared<const GraphFunc>(std::move(fn))); }

void Tracker::SetFrontDoor(bool serving) {
  {
    std::lock_guard lock(mu_);
    front_door_ = serving;
  }
  // A null state queues the instance record alone, with no usage flush.
  schedule(nullptr, true);
}

// The caller holds mu_. The first use of a repository reads its file under that lock; later uses
// find the state in the map.
Tracker::repoState& Tracker::stateLocked(const std::string& repo) {
  if (auto it = repos_.find(repo); it != repos_.end()) return *it->second;
  auto made = std::make_unique<repoState>();
  made->repo = repo;
  auto file = usagePath(repo);
  made->file = file ? std::move(*file) : legacyStatusPath(repo);
  repoState& st = *repos_.emplace(repo, std::move(made)).first->second;
  loadLocked(st);
  if (!st.tracking_since.set()) st.tracking_since = start_time_;
  return st;
}

void Tracker::loadLocked(repoState& st) {
  const std::string legacy = legacyStatusPath(st.repo);
  bool from_legacy = false;
  auto read = ReadStatus(st.file);
  if (!read) {
    // Without a home both paths are the same, and there is nothing else to try.
    if (legacy == st.file) return;
    read = ReadStatus(legacy);
    if (!read) return;
    from_legacy = true;
  }
  const StatusInfo& info = read->info;
  st.baseline = info.tool_counts;
  st.saved_baseline = info.tokens_saved;
  st.beyond_context = info.beyond_context;
  st.corpus_tokens = info.corpus_tokens;
  st.tracking_since = info.tracking_since;
  if (from_legacy) migrateLocked(st);
}

// Runs before any call is counted, so the totals written are just the baseline. If a step fails,
// the legacy file stays and is found again at the next load.
void Tracker::migrateLocked(repoState& st) {
  const std::string bytes = EncodeStatus(infoLocked(st));
  if (!base::make_dirs(base::path::dir(st.file), 0755)) return;
  if (!base::write_file_atomic(st.file, bytes, 0644)) return;
  // Only once the usage file holds the counts is the old one let go.
  ::unlink(legacyStatusPath(st.repo).c_str());
}

// These totals are this process's view, baseline plus session; flush replaces them with sums based
// on the file.
StatusInfo Tracker::infoLocked(const repoState& st) const {
  StatusInfo info;
  info.pid = ::getpid();
  info.start_time = start_time_;
  info.tracking_since = st.tracking_since;
  info.repo_path = st.repo;
  info.tool_counts = sum(st.baseline, st.session);
  info.session_counts = st.session;
  info.tokens_saved = sum(st.saved_baseline, st.saved_session);
  info.session_tokens = st.saved_session;
  info.beyond_context = st.beyond_context;
  info.corpus_tokens = st.corpus_tokens;
  info.dashboard_port = dashboard_port_;
  return info;
}

// Adds only what is pending to what the file holds now. With baseline 10, session 5, flushed 3 and
// 4 added by another process, the file has 17 and becomes 19. The caller must not hold mu_.
void Tracker::flush(repoState& st) {
  if (!base::make_dirs(base::path::dir(st.file), 0755)) return;
  // Every process serving the repository adds its increments to the one
  // file; the lock keeps their read-add-write rounds apart.
  filelock::Lock file_lock;
  if (auto lock = filelock::Acquire(st.file)) {
    file_lock = std::move(*lock);
  } else {
    base::logf("[status] warning: could not lock {}: {} (writing unsynchronized)", st.file, lock.error().message());
  }

  ToolCounts session, deltas, saved_session, saved_deltas, baseline, saved_baseline;
  StatusInfo info;
  {
    // Copies everything needed, then lets go of mu_, so that Record does not wait for the disk.
    std::lock_guard lock(mu_);
    session = st.session;
    for (const auto& [tool, n] : st.session) {
      const auto it = st.flushed.find(tool);
      const int64_t delta = n - (it != st.flushed.end() ? it->second : 0);
      if (delta > 0) deltas[tool] = delta;
    }
    saved_session = st.saved_session;
    for (const auto& [tool, n] : st.saved_session) {
      const auto it = st.saved_flushed.find(tool);
      // Unlike the counts, a delta of 0 is passed on here.
      saved_deltas[tool] = n - (it != st.saved_flushed.end() ? it->second : 0);
    }
    info = infoLocked(st);
    baseline = st.baseline;
    saved_baseline = st.saved_baseline;
  }

  ToolCounts count_base, token_base;
  if (auto current = ReadStatus(st.file)) {
    const StatusInfo& on_disk = current->info;
    count_base = on_disk.tool_counts;
    token_base = on_disk.tokens_saved;
    // The earliest known start of tracking wins.
    if (on_disk.tracking_since.set() && (!info.tracking_since.set() || *info.tracking_since.at > *on_disk.tracking_since.at)) {
      info.tracking_since = on_disk.tracking_since;
    }
    info.beyond_context = info.beyond_context || on_disk.beyond_context;
    if (info.corpus_tokens == 0) info.corpus_tokens = on_disk.corpus_tokens;
  } else {
    // Missing or unreadable: this process's view stands in for the file.
    count_base = std::move(baseline);
    token_base = std::move(saved_baseline);
  }
  addCounts(count_base, deltas);
  addCounts(token_base, saved_deltas);
  info.tool_counts = std::move(count_base);
  info.tokens_saved = std::move(token_base);

  if (!base::write_file_atomic(st.file, EncodeStatus(info), 0644)) return;  // the deltas stay pending
  std::lock_guard lock(mu_);
  // Takes the copies, not the current values: calls counted during the write remain pending for
  // the next flush.
  st.flushed = std::move(session);
  st.saved_flushed = std::move(saved_session);
}

Instance Tracker::Self() const {
  GraphState graph;
  // Called before mu_ is taken, so a slow callback does not hold up counting.
  if (const auto fn = graph_fn_.load(); fn && *fn) graph = (*fn)();

  Instance inst;
  std::lock_guard lock(mu_);
  for (const auto& [repo, st] : repos_) {
    addCounts(inst.session_counts, st->session);
    addCounts(inst.session_tokens, st->saved_session);
  }
  inst.pid = ::getpid();
  inst.start_time = start_time_;
  inst.heartbeat = Timestamp::Local(now());
  inst.binary = identity_.binary;
  inst.version = identity_.version;
  inst.config_path = identity_.config_path;
  inst.work_dir = identity_.work_dir;
  inst.client_pid = identity_.client_pid;
  inst.primary_repo = graph.primary_repo.empty() ? fallback_repo_ : std::move(graph.primary_repo);
  inst.repos = std::move(graph.repos);
  inst.snapshot_id = std::move(graph.snapshot_id);
  inst.snapshot_at = graph.snapshot_at;
  inst.fact_count = graph.fact_count;
  inst.insight_count = graph.insight_count;
  inst.dashboard_port = dashboard_port_;
  inst.front_door = front_door_;
  inst.last_tool = last_tool_;
  if (last_call_at_) inst.last_call_at = Timestamp::Local(*last_call_at_);
  return inst;
}

// A failed write is dropped; the next call or heartbeat writes a new record.
void Tracker::persistInstance() const { (void)writeInstance(Self()); }

void Tracker::PersistStartup() {
  repoState* st = nullptr;
  {
    std::lock_guard lock(mu_);
    st = &stateLocked(fallback_repo_);
  }
  // Written at once, so that the usage file exists before any call.
  flush(*st);
  persistInstance();
  std::lock_guard lock(work_mu_);
  if (closed_ || heartbeat_on_) return;
  heartbeat_on_ = true;
  if (!writer_.joinable()) writer_ = std::thread(&Tracker::writerLoop, this);
  // Wakes a writer that may be waiting without a deadline, so that it sets its first beat.
  work_cv_.notify_one();
}

void Tracker::Record(const ToolCall& call) {
  const std::string repo = canonicalRepoPath(call.repo.empty() ? std::string_view(fallback_repo_) : call.repo);
  repoState* st = nullptr;
  {
    std::lock_guard lock(mu_);
    st = &stateLocked(repo);
    int64_t tokens = 0;
    // Credit needs savings above 0, so a first snapshot worth 0 leaves the next one at the full
    // price too.
    if (call.snapshot && !st->hasSnapshotCredit()) {
      ToolCall full = call;
      full.snapshot->unchanged = false;
      full.snapshot->changed_fraction = -1.0;
      tokens = TokensSaved(full);
    } else {
      tokens = TokensSaved(call);
    }
    st->session[call.tool] += 1;
    st->saved_session[call.tool] += tokens;  // a 0 makes the key too
    if (BeyondContext(call)) st->beyond_context = true;
    // A size of 0 does not overwrite one already known.
    if (call.snapshot && call.snapshot->corpus_tokens > 0) st->corpus_tokens = call.snapshot->corpus_tokens;
    last_tool_ = call.tool;
    last_call_at_ = now();
  }
  schedule(st, true);
}

void Tracker::schedule(repoState* st, bool instance) {
  std::lock_guard lock(work_mu_);
  // A call counted after this point but before the final flush is still written, by Close itself.
  if (closed_) return;
  if (st != nullptr) pending_flush_.insert(st);
  pending_instance_ = pending_instance_ || instance;
  if (!writer_.joinable()) writer_ = std::thread(&Tracker::writerLoop, this);
  work_cv_.notify_one();
}

void Tracker::writerLoop() {
  using Steady = std::chrono::steady_clock;
  std::unique_lock lock(work_mu_);
  std::optional<Steady::time_point> next_beat;
  for (;;) {
    if (heartbeat_on_ && !next_beat) next_beat = Steady::now() + opts_.heartbeat_period;
    // Pending work is looked at before stopping_, so the writer empties the queue before it ends.
    if (pending_flush_.empty() && !pending_instance_) {
      if (stopping_) return;
      if (!heartbeat_on_) {
        work_cv_.wait(lock);
        continue;
      }
      work_cv_.wait_until(lock, *next_beat);
      if (heartbeat_on_ && Steady::now() >= *next_beat) {
        pending_instance_ = true;
        // Counted from now, not from the missed deadline, so a long write is not followed by a
        // burst of beats.
        next_beat = Steady::now() + opts_.heartbeat_period;
      }
      continue;
    }
    // Whatever piled up meanwhile is written once.
    std::set<repoState*> flushes = std::move(pending_flush_);
    // A moved-from set has no guaranteed content.
    pending_flush_.clear();
    const bool instance = std::exchange(pending_instance_, false);
    lock.unlock();
    for (repoState* st : flushes) flush(*st);
    if (instance) persistInstance();
    lock.lock();
  }
}

void Tracker::Close() {
  std::call_once(close_once_, [this] {
    {
      std::lock_guard lock(work_mu_);
      stopping_ = true;
      closed_ = true;  // later work is not taken: the writer only drains
      heartbeat_on_ = false;
    }
    work_cv_.notify_one();
    // No new writer can start once closed_ is set. Joining first also keeps a late beat from
    // writing the instance record again after its removal below.
    if (writer_.joinable()) writer_.join();

    // Collected first because flush takes mu_ itself.
    std::vector<repoState*> states;
    Timestamp start;
    {
      std::lock_guard lock(mu_);
      for (auto& [repo, st] : repos_) states.push_back(st.get());
      start = start_time_;
    }
    for (repoState* st : states) flush(*st);
    removeInstance(::getpid(), start);
  });
}

}  // namespace tarvo::status
