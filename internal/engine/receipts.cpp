/*
 * Builds, merges, writes and loads the JSON receipts that say which repositories a served graph
 * holds. WriteGlobalReceipt assembles one from the current bundle, carries over history from the
 * previous global file, and writes the same bytes to the global, workspace and session paths under
 * .tarvo in the home directory; a failure of the last two is only logged. GraphReceipt and
 * DashboardState build theirs in memory and merge it with the workspace file instead. Workspace
 * and session file names derive from the canonical repository path, so writing and loading must
 * both go through WorkspaceKey.
 */
#include "internal/engine/receipts.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>

#include "internal/base/atomic_file.h"
#include "internal/base/format.h"
#include "internal/base/fs.h"
#include "internal/base/io.h"
#include "internal/base/json_reader.h"
#include "internal/base/json_writer.h"
#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/base/sha256.h"
#include "internal/base/utf8.h"
#include "internal/base/version.h"
#include "internal/engine/drift.h"
#include "internal/engine/engine.h"
#include "internal/engine/gitinfo.h"
#include "internal/engine/identity.h"
#include "internal/engine/pending_git.h"
#include "internal/engine/run.h"

namespace tarvo::engine {
namespace {

using SystemClock = std::chrono::system_clock;

constexpr mode_t kReceiptMode = 0644;

// One reading of the clock per call, in whole seconds: the stamps are
// written in whole seconds, so the spans measured from them must start
// from the same instant or a fresh entry could read "1s".
SystemClock::time_point Now() { return std::chrono::floor<std::chrono::seconds>(SystemClock::now()); }




// Passes both failures on as errors, unlike ReadPriorGraphReceipt, which answers them with an
// empty map.
base::Result<facts::GraphReceipt> ReadGraphReceiptFile(const std::string& path) {
  auto data = base::read_file(path);
  if (!data) return base::Error::wrap("reading graph receipt", data.error());
  auto receipt = facts::ParseGraphReceipt(*data);
  if (!receipt) return base::Error::wrap("parsing graph receipt " + path, receipt.error());
  return receipt;
}

// The "source_bytes" key of the repository's snapshot.meta.json, read alone
// so that nothing else in the file can make it undecodable; 0 when absent.
int64_t MetaFileSourceBytes(const std::string& meta_path) {
  auto data = base::read_file(meta_path);
  if (!data) return 0;
  auto doc = base::parse_json(*data);
  if (!doc) return 0;
  const auto* obj = doc->as_map();
  if (obj == nullptr) return 0;
  const base::Value* v = obj->find("source_bytes");
  if (v == nullptr) return 0;
  if (const auto* i = v->as_int()) return *i;
  if (const auto* f = v->as_float()) {
    // Converting a float outside the int64_t range is undefined, so the bounds stay just inside
    // it, the limit being about 9.22e18. NaN fails the first comparison and infinity the range. A
    // float of 1500.0 gives 1500, while 1.5 falls through to 0.
    if (std::trunc(*f) == *f && *f >= -9.2e18 && *f <= 9.2e18) return static_cast<int64_t>(*f);
  }
  return 0;
}

// The snapshot's own repository takes the count from memory; the members of a union each have
// theirs read from the meta file in their output directory.
int64_t RepoSourceBytes(const Engine& e, const std::string& path, const facts::SnapshotMeta& meta) {
  if (path == meta.repo_path) return meta.source_bytes;
  return MetaFileSourceBytes(base::path::join(e.OutputDir(path), "snapshot.meta.json"));
}

// The repositories a receipt of the bundle lists, by label: a union's
// members, else the snapshot's own repository, else none.
RepoPathMap ReceiptRepos(const SnapshotBundle& b) {
  RepoPathMap paths;
  if (b.repo_paths) paths = *b.repo_paths;
  if (paths.empty() && b.snapshot && !b.snapshot->meta.repo_path.empty()) {
    paths.emplace(b.snapshot->meta.Label(), b.snapshot->meta.repo_path);
  }
  return paths;
}

// Entries read their git state now, or take it from ahead when it covers
// the repository.
std::vector<facts::GraphRepoEntry> RepoEntries(const Engine& e, const SnapshotBundle& b,
                                               const PendingGitStates* ahead) {
  const RepoPathMap paths = ReceiptRepos(b);
  if (paths.empty()) return {};
  // Static, so that both arms of the conditional are lvalues of one type and meta refers to the
  // snapshot's data without a copy.
  static const facts::SnapshotMeta kNoMeta;
  const facts::SnapshotMeta& meta = b.snapshot ? b.snapshot->meta : kNoMeta;
  std::vector<facts::GraphRepoEntry> out;
  out.reserve(paths.size());
  for (const auto& [label, path] : paths) {  // the map is in label order already
    facts::GraphRepoEntry entry;
    entry.label = label;
    entry.path = path;
    // Get may block here until the background thread has read its whole list. A path it does not
    // cover is read on this thread, so a partial or absent reading costs time but loses no entry.
    entry.git = ahead && ahead->Covers(path) ? ahead->Get(path) : GitState(path, e.Config().output.dir);
    entry.fact_count = b.store ? b.store->CountByRepo(label) : 0;
    entry.source_bytes = RepoSourceBytes(e, path, meta);
    out.push_back(std::move(entry));
  }
  return out;
}

// Counts relations, not pairs of services: two services with two depends_on relations each give 4,
// and a repeated relation counts again.
int64_t CrossRepoEdgeCount(const facts::Store& store) {
  int64_t n = 0;
  for (const auto& f : store.ByKind("service")) {
    for (const auto& r : f.Rels()) {
      if (r.kind == "depends_on") ++n;
    }
  }
  return n;
}

// Describes the bundle as if all its repositories had been added at this moment. The caller must
// merge prior entries afterwards to bring back the real added_at values, and must pass the same
// now to that merge so that both use one instant.
facts::GraphReceipt AssembleGraphReceipt(const Engine& e, const SnapshotBundle& b, SystemClock::time_point now,
                                         const PendingGitStates* ahead = nullptr) {
  const std::string stamp = base::format_rfc3339_utc(now);
  facts::GraphReceipt r;
  r.generated_at = stamp;
  r.tarvo_version = std::string(base::kProductVersion);
  if (b.snapshot) {
    r.snapshot_id = b.snapshot->meta.snapshot_id;
    r.fact_count = b.snapshot->meta.fact_count;
    r.insight_count = b.snapshot->meta.insight_count;
  }
  if (b.store) {
    r.service_count = static_cast<int64_t>(b.store->ByKind("service").size());
    r.cross_repo_edge_count = CrossRepoEdgeCount(*b.store);
    r.coverage = CoverageSummaryOf(*b.store);
  }
  auto entries = RepoEntries(e, b, ahead);
  for (auto& entry : entries) {
    entry.added_at = stamp;
    entry.in_graph_for = "0s";
  }
  // With nothing to list, repos stays unset instead of becoming an empty list; the readers of a
  // receipt here test for that before they loop.
  if (!entries.empty()) r.repos = std::move(entries);
  r.writer = facts::GraphWriter{static_cast<int64_t>(::getpid()), e.SessionClient()};
  return r;
}

void MergeInto(facts::GraphReceipt& r, const std::map<std::string, facts::GraphRepoEntry>& prior,
               SystemClock::time_point now) {
  if (r.repos) MergeRepoEntries(*r.repos, prior, now);
}

// The configured workspace wins over the snapshot's repository, so the receipt of a union is filed
// under its configuration's path. With neither there is no workspace, and the workspace and
// session writers then return success without writing.
std::optional<std::string> WorkspaceRepo(const Engine& e, const SnapshotBundle& b) {
  if (const std::string workspace = WorkspacePath(e.Config()); !workspace.empty()) {
    return CanonicalRepoPath(workspace);
  }
  if (b.snapshot && !b.snapshot->meta.repo_path.empty()) return CanonicalRepoPath(b.snapshot->meta.repo_path);
  return std::nullopt;
}

base::Status WriteWorkspaceReceipt(const Engine& e, const SnapshotBundle& b, std::string_view bytes) {
  const auto repo = WorkspaceRepo(e, b);
  if (!repo) return {};
  auto path = WorkspaceReceiptPath(*repo);
  if (!path) return path.error();
  if (auto st = base::make_dirs(base::path::dir(*path)); !st) return base::Error::wrap("creating graphs dir", st.error());
  if (auto st = base::write_file_atomic(*path, bytes, kReceiptMode); !st) {
    return base::Error::wrap("writing workspace receipt", st.error());
  }
  base::logf("[engine] wrote {}", *path);
  return {};
}

base::Status WriteSessionReceipt(const Engine& e, const SnapshotBundle& b, std::string_view bytes) {
  const int64_t client = e.SessionClient();
  // Without a positive client id there is no session to file the receipt under. SessionReceipts
  // skips such ids in the same way.
  if (client <= 0) return {};
  const auto repo = WorkspaceRepo(e, b);
  if (!repo) return {};
  auto path = SessionReceiptPath(*repo, client);
  if (!path) return path.error();
  if (auto st = base::make_dirs(base::path::dir(*path)); !st) return base::Error::wrap("creating sessions dir", st.error());
  return base::write_file_atomic(*path, bytes, kReceiptMode);
}

// The receipt of the served graph merged with its workspace file; nullopt
// when nothing is served.
std::optional<facts::GraphReceipt> OnDemandReceipt(const Engine& e, const SnapshotBundle& b) {
  if (!b.snapshot) return std::nullopt;
  const auto now = Now();
  auto r = AssembleGraphReceipt(e, b, now);
  auto path = WorkspaceReceiptPath(WorkspaceRepo(e, b).value_or(""));
  // Without a home directory there is no history to merge, so the fresh receipt is returned with
  // its entries at "0s".
  if (!path) return r;
  MergeInto(r, ReadPriorGraphReceipt(*path), now);
  return r;
}

bool IsKeyChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// A decimal integer at the start of s (optional sign, then digits).
std::optional<int64_t> LeadingInt(std::string_view s) {
  // from_chars accepts a leading minus but no plus, so the plus is removed first. Text after the
  // digits is ignored: "12ab" gives 12. No digits, or a number too large for int64_t, gives
  // nullopt.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end == s.data()) return std::nullopt;
  return v;
}

}  // namespace

// ---- Paths and loading ----

std::string CanonicalRepoPath(std::string_view path) {
  // Each step falls back on the one before: the real path, else the absolute path, else the text
  // as given. It therefore yields a string in every case, which the keys and set comparisons below
  // rely on.
  auto abs = base::path::abs(path);
  std::string p = abs ? *abs : std::string(path);
  auto real = base::real_path(p);
  return real.ok() ? *real : p;
}

// A configuration with a repos list is identified by its source_path, and otherwise by its single
// repo. The result may be empty, in which case WorkspaceRepo turns to the snapshot.
std::string WorkspacePath(const config::Config& cfg) {
  if (!cfg.repos.empty() && !cfg.source_path.empty()) return cfg.source_path;
  return cfg.repo;
}

// Without a repos list any receipt is accepted. Otherwise the canonical paths are compared as
// sets, so order and duplicates do not matter, entries without a path are ignored, and one missing
// or extra repository makes the answer false.
bool ReceiptDescribes(const facts::GraphReceipt& receipt, const config::Config& cfg) {
  if (cfg.repos.empty()) return true;
  auto wanted = cfg.RepoPaths();
  if (!wanted) return false;
  std::set<std::string> want, have;
  for (const std::string& p : *wanted) want.insert(CanonicalRepoPath(p));
  if (receipt.repos) {
    for (const auto& entry : *receipt.repos) {
      if (!entry.path.empty()) have.insert(CanonicalRepoPath(entry.path));
    }
  }
  return want == have;
}

// Forms a readable file name from the last path component and the first 8 hex digits of the hash
// of the whole path, so directories of the same name in different places get different keys. For
// example, "/src/my app" gives "my_app-" and 8 digits. Changing the rule would leave receipts
// already written under names that are no longer looked up.
std::string WorkspaceKey(std::string_view canonical_path) {
  const std::string last = base::path::base(canonical_path);
  std::string name;
  std::string_view rest = last;
  while (!rest.empty()) {
    const auto r = base::decode_rune(rest);
    // Counting a width of 0 as 1 makes each pass consume something, so the loop ends. A character
    // of several bytes is replaced as a whole and gives one underscore.
    const size_t width = r.width == 0 ? 1 : r.width;
    if (width == 1 && IsKeyChar(static_cast<unsigned char>(rest.front()))) {
      name += rest.front();
    } else {
      name += '_';
    }
    rest.remove_prefix(width);
  }
  if (name.empty()) name = "repo";
  return name + "-" + base::sha256_hex(canonical_path).substr(0, 8);
}

base::Result<std::string> GlobalReceiptPath() {
  auto home = base::home_dir();
  if (!home) return home.error();
  return base::path::join(*home, ".tarvo", "receipt.json");
}

base::Result<std::string> WorkspaceReceiptPath(std::string_view repo_path) {
  auto home = base::home_dir();
  if (!home) return home.error();
  return base::path::join(*home, ".tarvo", "graphs", WorkspaceKey(CanonicalRepoPath(repo_path)) + ".json");
}

base::Result<std::string> SessionReceiptPath(std::string_view repo_path, int64_t client_pid) {
  auto home = base::home_dir();
  if (!home) return home.error();
  const std::string name = fmt::format("{}.{}.json", WorkspaceKey(CanonicalRepoPath(repo_path)), client_pid);
  return base::path::join(*home, ".tarvo", "graphs", "sessions", name);
}

base::Result<facts::GraphReceipt> LoadGlobalReceipt() {
  auto path = GlobalReceiptPath();
  if (!path) return path.error();
  return ReadGraphReceiptFile(*path);
}

base::Result<facts::GraphReceipt> LoadWorkspaceReceipt(std::string_view repo_path) {
  auto path = WorkspaceReceiptPath(repo_path);
  if (!path) return path.error();
  return ReadGraphReceiptFile(*path);
}

base::Result<facts::GraphReceipt> LoadSessionReceipt(std::string_view repo_path, int64_t client_pid) {
  auto path = SessionReceiptPath(repo_path, client_pid);
  if (!path) return path.error();
  return ReadGraphReceiptFile(*path);
}

// Maps client pids to the session files of one repository, judging by file names alone: no receipt
// is opened, and whether a client still runs is not checked.
base::Result<std::map<int64_t, std::string>> SessionReceipts(std::string_view repo_path) {
  auto home = base::home_dir();
  if (!home) return home.error();
  const std::string dir = base::path::join(*home, ".tarvo", "graphs", "sessions");
  // The dot belongs to the prefix, so that a key matches only where it ends and not as the
  // beginning of a longer one.
  const std::string prefix = WorkspaceKey(CanonicalRepoPath(repo_path)) + ".";
  constexpr std::string_view kSuffix = ".json";

  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return base::Error::from_errno("open", dir, errno);
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, and only errno tells them apart, so it
  // is cleared before the loop. It is saved before closedir, which may change it.
  errno = 0;
  while (const dirent* ent = ::readdir(d)) {
    const std::string_view name = ent->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int read_errno = errno;
  ::closedir(d);
  if (read_errno != 0) return base::Error::from_errno("readdirent", dir, read_errno);
  // Directory order is arbitrary. Sorting settles which file wins when two names give one pid: of
  // "k.12.json" and "k.12x.json" the later, "k.12x.json", is kept.
  std::sort(names.begin(), names.end());

  std::map<int64_t, std::string> out;
  for (const auto& name : names) {
    // The length test keeps prefix and suffix from sharing a dot. "key.json" both starts with
    // "key." and ends with ".json", but has 8 characters where 9 are needed; without the test the
    // length passed to substr would wrap around.
    if (name.size() < prefix.size() + kSuffix.size() || !name.starts_with(prefix) || !name.ends_with(kSuffix)) {
      continue;
    }
    const std::string_view middle =
        std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - kSuffix.size());
    const auto pid = LeadingInt(middle);
    if (!pid || *pid <= 0) continue;
    out[*pid] = base::path::join(dir, name);
  }
  return out;
}

// ---- Assembly and merging ----

std::string InGraphFor(std::string_view added_at, SystemClock::time_point now) {
  // An unreadable stamp counts as just added, and one in the future, as after the clock was set
  // back, is clamped to zero. Adding half a second before the cast rounds to the nearest second:
  // 1.4s gives 1s and 1.5s gives 2s.
  const auto added = base::parse_rfc3339(added_at);
  if (!added) return "0s";
  auto d = std::chrono::duration_cast<std::chrono::nanoseconds>(now - *added);
  if (d < std::chrono::nanoseconds::zero()) d = std::chrono::nanoseconds::zero();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d + std::chrono::milliseconds(500));
  return base::format_duration(secs);
}

// A missing or corrupt file gives an empty map, so the merge treats the repositories as new and a
// bad file cannot stop the next receipt from being written. If a label occurs twice, the later
// entry wins.
std::map<std::string, facts::GraphRepoEntry> ReadPriorGraphReceipt(const std::string& path) {
  std::map<std::string, facts::GraphRepoEntry> prior;
  auto data = base::read_file(path);
  if (!data) return prior;
  auto receipt = facts::ParseGraphReceipt(*data);
  if (!receipt) {
    base::logf("[engine] warning: ignoring corrupt global receipt {}: {}", path, receipt.error().message());
    return prior;
  }
  if (receipt->repos) {
    for (auto& entry : *receipt->repos) prior[entry.label] = std::move(entry);
  }
  return prior;
}

// Carries history over by label. A repository added 90 seconds ago at commit A and now at commit B
// keeps its old added_at, gets now as commit_changed_at, and has its time in the graph measured
// from the old stamp. Labels found only in prior are dropped, since the loop runs over the current
// entries.
void MergeRepoEntries(std::vector<facts::GraphRepoEntry>& entries,
                      const std::map<std::string, facts::GraphRepoEntry>& prior, SystemClock::time_point now) {
  const std::string stamp = base::format_rfc3339_utc(now);
  for (auto& entry : entries) {
    if (const auto it = prior.find(entry.label); it != prior.end()) {
      const auto& old = it->second;
      entry.added_at = old.added_at;
      // A change needs a git state on both sides. If either is missing, the earlier change time is
      // kept, so a failed reading does not look like a new commit.
      if (old.git && entry.git && old.git->commit != entry.git->commit) {
        entry.commit_changed_at = stamp;
      } else {
        entry.commit_changed_at = old.commit_changed_at;
      }
      // Zero stands for an unknown size here, so the last known one is better than nothing.
      if (entry.source_bytes == 0) entry.source_bytes = old.source_bytes;
    }
    entry.in_graph_for = InGraphFor(entry.added_at, now);
  }
}

base::Result<std::string> EncodeGraphReceipt(const facts::GraphReceipt& receipt) {
  std::string out;
  base::JsonWriter w(out, base::JsonStyle::Indented);
  facts::WriteJSON(w, receipt);
  if (!w.ok()) return w.error();
  return out;
}

// ---- Engine ----

std::unique_ptr<PendingGitStates> Engine::ReadRepoGitAhead() const {
  std::vector<std::string> paths;
  for (const auto& [label, path] : ReceiptRepos(*Current())) paths.push_back(path);
  std::unique_ptr<PendingGitStates> started;
  {
    // Moving the pointer out under the lock hands a started reading to one caller at most; the
    // comparison and any new reading happen after the lock is released.
    std::lock_guard lock(git_ahead_mu_);
    started = std::move(git_ahead_);
  }
  // The paths must match in order as well as content. If they differ, the old reading is dropped
  // on return, and its destructor waits for its thread to finish.
  if (started && started->Paths() == paths) return started;
  return std::make_unique<PendingGitStates>(std::move(paths), cfg_->output.dir);
}

// Defined here, where pending_git.h makes PendingGitStates a complete type, which the unique_ptr
// git_ahead_ needs to delete it.
Engine::~Engine() = default;

void Engine::StartGitAhead(const SnapshotRun& run) {
  // The repositories ReceiptRepos finds in the bundle the run publishes.
  std::vector<std::string> paths;
  // Must give the same paths in the same order as ReceiptRepos, or ReadRepoGitAhead discards this
  // reading and starts another.
  if (run.repo_paths) {
    for (const auto& [label, path] : *run.repo_paths) paths.push_back(path);
  }
  if (paths.empty()) paths.push_back(run.abs_repo);
  auto started = std::make_unique<PendingGitStates>(std::move(paths), cfg_->output.dir);
  std::lock_guard lock(git_ahead_mu_);
  // Replacing a reading nobody took waits for that one to finish, through its destructor.
  git_ahead_ = std::move(started);
}

base::Status Engine::WriteGlobalReceipt(const PendingGitStates* git_ahead) {
  const auto bundle = Current();
  if (!bundle->snapshot) return base::Error("no snapshot generated");
  auto path = GlobalReceiptPath();
  // An unknown home directory is not treated as a failure: the receipts are skipped with a log
  // line and the caller sees success.
  if (!path) {
    base::logf("[engine] global receipt skipped: {}", path.error().message());
    return {};
  }
  if (auto st = base::make_dirs(base::path::dir(*path)); !st) {
    return base::Error::wrap("creating global receipt dir", st.error());
  }
  const auto now = Now();
  auto receipt = AssembleGraphReceipt(*this, *bundle, now, git_ahead);
  // The old file has to be read before the write below replaces it, or the added_at history would
  // be lost.
  MergeInto(receipt, ReadPriorGraphReceipt(*path), now);
  auto bytes = EncodeGraphReceipt(receipt);
  if (!bytes) return base::Error::wrap("marshaling global receipt", bytes.error());
  if (auto st = base::write_file_atomic(*path, *bytes, kReceiptMode); !st) {
    return base::Error::wrap("writing global receipt", st.error());
  }
  base::logf("[engine] wrote {} ({} repos)", *path, receipt.repos ? receipt.repos->size() : 0);
  // By now the global receipt is in place, so trouble with the two copies is logged and does not
  // change the result.
  if (auto st = WriteWorkspaceReceipt(*this, *bundle, *bytes); !st) {
    base::logf("[engine] warning: workspace receipt not written: {}", st.error().message());
  }
  if (auto st = WriteSessionReceipt(*this, *bundle, *bytes); !st) {
    base::logf("[engine] warning: session receipt not written: {}", st.error().message());
  }
  return {};
}

std::optional<facts::GraphReceipt> Engine::GraphReceipt() const { return OnDemandReceipt(*this, *Current()); }

engine::DashboardState Engine::DashboardState() const {
  // The bundle is taken once, so that store, snapshot and receipt describe the same graph even if
  // another is published meanwhile.
  const auto bundle = Current();
  return engine::DashboardState{bundle->store, bundle->snapshot, OnDemandReceipt(*this, *bundle)};
}

// The second value says whether any repository is loaded at all, which separates an engine with
// nothing loaded, {false, false}, from one serving a different set, {false, true}. The sets must
// be equal; a subset is not enough.
std::pair<bool, bool> Engine::ServesReposOf(const facts::GraphReceipt& receipt) const {
  const auto loaded = LoadedRepoSet(*Current());
  if (loaded.empty()) return {false, false};
  std::set<std::string> listed;
  if (receipt.repos) {
    for (const auto& entry : *receipt.repos) {
      if (!entry.path.empty()) listed.insert(CanonicalRepoPath(entry.path));
    }
  }
  return {listed == loaded, true};
}

}  // namespace tarvo::engine
