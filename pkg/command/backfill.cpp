// log --backfill: builds a repository's architecture history from its own
// commits. Each chosen commit's tree is extracted into a scratch directory
// (the working tree is never touched), snapshotted by the engine and
// appended to the local history as a committed revision.
#include "pkg/command/backfill.h"

#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "internal/base/format.h"
#include "internal/base/git.h"
#include "internal/base/path.h"
#include "internal/base/process.h"
#include "internal/base/utf8.h"
#include "internal/diff/diff.h"
#include "internal/engine/engine.h"
#include "internal/engine/gitinfo.h"
#include "internal/facts/vocab.h"
#include "internal/history/write.h"
#include "pkg/command/history_common.h"
#include "pkg/command/runner.h"
#include "pkg/command/target.h"
#include "pkg/history/blobs.h"
#include "pkg/history/read.h"
#include "pkg/history/root.h"

namespace tarvo::command {
namespace {

constexpr std::string_view kBackfillSubcommand = "log";
// Used for messages only; git and the history get the full name.
constexpr size_t kBackfillShortHash = 12;
// The revision keep the writer applies when none is configured.
constexpr int64_t kBackfillDefaultRevisionKeep = 200;

std::string backfillShort(std::string_view sha) { return std::string(sha.substr(0, kBackfillShortHash)); }

// Progress and notes are best effort: the result of the write is dropped, so a closed output does
// not stop the walk.
void backfillWrite(base::ByteSink& w, std::string_view text) { (void)w.Write(text); }

// Keeps empty parts, so there is one part more than there are separators: "a,,b" split at the
// comma gives "a", "" and "b", and empty text gives one empty part. The commit listing depends on
// this, as an empty parent field must not shift the fields after it.
std::vector<std::string> backfillSplit(std::string_view text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// Drops the empty parts that backfillSplit keeps, so a root commit's empty parent field gives no
// parents instead of one empty name.
std::vector<std::string> backfillFields(std::string_view text) {
  std::vector<std::string> fields;
  for (const std::string& f : backfillSplit(text, ' ')) {
    if (!f.empty()) fields.push_back(f);
  }
  return fields;
}

// True for a name that stays a single path component when joined to a directory. The explicit
// length of 3 keeps the NUL in the searched set; a view made from the literal alone would end
// before it.
bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// A directory made under the system's temporary directory, removed with
// everything in it when the holder goes.
class ScratchDir {
 public:
  static base::Result<ScratchDir> Make() {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "tarvo-backfill-XXXXXX").string();
    // On failure temp_directory_path returns an empty path, so this has to be checked before
    // mkdtemp, or the directory would be made relative to the current one.
    if (ec) return base::Error(ec.message());
    // mkdtemp replaces the six X's in place, so from here on pattern is the real name of the
    // directory.
    if (::mkdtemp(pattern.data()) == nullptr) return base::Error::from_errno("mkdtemp", pattern, errno);
    return ScratchDir(std::move(pattern));
  }
  // An empty path tells the destructor there is nothing to remove. The exchange guarantees it,
  // where a plain move of the string leaves the source's value unspecified, and two holders must
  // not remove one directory.
  ScratchDir(ScratchDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  ScratchDir& operator=(ScratchDir&&) = delete;
  ~ScratchDir() {
    if (path_.empty()) return;
    // The overload with an error code is used because an exception leaving a destructor would end
    // the program; a failed removal is ignored.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  explicit ScratchDir(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// Extracts the commit's tree into dir: git's archive piped into tar.
base::Status extractTree(const base::Context& ctx, const std::string& repo, const std::string& sha,
                         const std::string& dir) {
  // A full hex name cannot be read as an option and does not move as a branch does, so the tree
  // archived is that of the commit that was listed.
  if (!isObjectName(sha)) {
    return base::Error(
        fmt::format("reading the tree at {}: {} is not a commit object name", backfillShort(sha), base::quote(sha)));
  }
  const std::vector<std::string> git = {"git",     "-c",           "core.fsmonitor=false", "-C", repo,
                                        "archive", "--format=tar", "--end-of-options",     sha};
  // Asked before either process starts, so a refusal leaves dir empty.
  if (auto refused = base::RefuseGitRead(repo, {"archive"}, base::IrregularGitFile(repo, base::kGitOpensArchive))) {
    return base::Error::wrap(fmt::format("reading the tree at {}", backfillShort(sha)), *refused);
  }
  const std::vector<std::string> tar = {"tar", "-x", "-C", dir};
  auto run = base::run_pipeline(git, tar, {"GIT_OPTIONAL_LOCKS=0", "GIT_TERMINAL_PROMPT=0"}, ctx);
  if (!run) return base::Error::wrap("extracting the tree", run.error());
  if (!run->producer_start_error.empty()) {
    return base::Error::wrap(fmt::format("reading the tree at {}", backfillShort(sha)),
                             base::Error(run->producer_start_error));
  }
  // git's status is looked at before tar's: when git fails, tar gets a cut or empty stream and may
  // fail as well, and the message should name the first cause.
  if (run->producer_exit != 0) {
    return base::Error::wrap(fmt::format("reading the tree at {}", backfillShort(sha)),
                             base::Error(fmt::format("git archive: exit status {}", run->producer_exit)));
  }
  if (run->consumer_exit != 0) {
    return base::Error::wrap(fmt::format("extracting the tree at {}", backfillShort(sha)),
                             base::Error(fmt::format("tar: exit status {}", run->consumer_exit)));
  }
  return {};
}

struct SnapshotOfCommit {
  std::shared_ptr<const facts::Snapshot> snapshot;
  std::vector<std::string> fact_lines;
};

// A commit's tree in a scratch directory of its own, gone with the holder.
struct ExtractedTree {
  // dir lies inside scratch, so the path is good only while this holder, or the one it was moved
  // into, is alive.
  ScratchDir scratch;
  std::string dir;
};

// Each early return lets the local ScratchDir go and takes a half-extracted tree with it; only
// success moves the directory into the result, where the caller decides how long it lives.
base::Result<ExtractedTree> materializeCommit(const base::Context& ctx, const std::string& repo,
                                              const std::string& sha, const std::string& label) {
  auto scratch = ScratchDir::Make();
  if (!scratch) return base::Error::wrap("creating a scratch directory", scratch.error());
  std::string dir = extractionDir(scratch->path(), repo, label);
  std::error_code ec;
  std::filesystem::create_directory(dir, ec);
  if (!ec) {
    // create_directory's mode is narrowed by the umask, so the mode is set again to give the root
    // of each tree the same one.
    std::filesystem::permissions(dir, std::filesystem::perms(0755), ec);
  }
  if (ec) return base::Error::wrap("creating the extraction directory", base::Error(ec.message()));
  if (base::Status st = extractTree(ctx, repo, sha, dir); !st) return st.error();
  return ExtractedTree{std::move(*scratch), std::move(dir)};
}

base::Result<SnapshotOfCommit> snapshotTree(const base::Context& ctx, engine::Engine& eng, const ExtractedTree& tree) {
  auto snap = eng.GenerateSnapshot(ctx, tree.dir, false);
  if (!snap) return base::Error::wrap("snapshot", snap.error());
  // Read straight after the snapshot and on the same thread, so the lines belong to this tree: the
  // walk calls GenerateSnapshot again only for a later commit.
  auto artifact = eng.GetArtifact("facts.jsonl");
  if (!artifact) return base::Error::wrap("reading the facts", artifact.error());
  return SnapshotOfCommit{std::move(*snap), splitFactLines(*artifact)};
}

// Extraction (a git and a tar process, mostly waiting on the file system)
// and the removal of a finished tree run on threads of their own while the
// engine snapshots the tree before: besides the tree being snapshotted,
// only the next one (and the last one, while it is removed) is on disk.
// Whatever is still pending when the walk ends, a cancelled one included,
// is waited for and its tree removed.
class TreePipeline {
 public:
  TreePipeline(const base::Context& ctx, std::string repo, std::string label)
      : ctx_(ctx), repo_(std::move(repo)), label_(std::move(label)) {}

  // The tree of sha: the one extracted ahead when it is that commit's, else
  // extracted now.
  base::Result<ExtractedTree> Take(const std::string& sha) {
    // get() empties the future, so a tree is handed out once, and an extraction that failed ahead
    // of time returns its error here. With A, B and C to snapshot, Take(A) extracts on the calling
    // thread, ExtractAhead(B) starts the next one, and Take(B) then collects it, waiting if it is
    // not finished.
    if (ahead_.valid() && ahead_sha_ == sha) return ahead_.get();
    return materializeCommit(ctx_, repo_, sha, label_);
  }
  // Call it after Take has emptied the slot. Assigning over a future from std::async that still
  // holds a task blocks until that task ends, and its tree would be extracted for nothing.
  void ExtractAhead(const std::string& sha) {
    ahead_sha_ = sha;
    ahead_ = std::async(std::launch::async,
                        [this, sha] { return materializeCommit(ctx_, repo_, sha, label_); });
  }
  void Remove(ExtractedTree tree) {
    // Waiting first keeps it to one removal at a time; otherwise the new task would start before
    // the assignment below blocks on the old one.
    if (removing_.valid()) removing_.wait();
    removing_ = std::async(std::launch::async, [doomed = std::move(tree)]() mutable {
      // The move needs the mutable lambda, since a captured value is const without it. A tree left
      // in the capture could live as long as the stored task, not just until the removal is done.
      ExtractedTree gone = std::move(doomed);  // removed here, on this thread
    });
  }

 private:
  base::Context ctx_;
  std::string repo_;
  std::string label_;
  std::string ahead_sha_;
  // The futures are declared last so that they are destroyed first: the destructor of a std::async
  // future waits for its task, and the extraction still reads ctx_, repo_ and label_ through this.
  // For the same reason the object must stay at one address while a task runs.
  std::future<base::Result<ExtractedTree>> ahead_;
  std::future<void> removing_;
};

std::string normalizedOrigin(const std::string& repo_path) {
  // A repository without an origin is not an error here: a failed git call gives an empty string.
  auto remote = base::RunGit(repo_path, {"remote", "get-url", "origin"});
  return remote ? facts::NormalizeRemote(*remote) : std::string();
}

std::string roundedSpan(std::chrono::steady_clock::duration elapsed) {
  // Rounds to the nearest second with ties to the even one, so 1.5 s and 2.5 s both give 2 s.
  return base::format_duration(std::chrono::round<std::chrono::seconds>(elapsed));
}

// The revision keep in force: the writer's default for 0, none (-1) when
// negative.
int64_t revisionKeepInForce(int64_t configured) {
  // keepNewest takes -1 as no limit, so a negative setting lets the full selection through: 0
  // gives 200, 50 stays 50 and -5 becomes -1.
  if (configured == 0) return kBackfillDefaultRevisionKeep;
  return configured < 0 ? -1 : configured;
}

// The snapshot of the scratch tree as the commit's own: the repository's
// path, the commit's date and a clean git record of the commit.
std::shared_ptr<facts::Snapshot> asCommitted(const facts::Snapshot& taken, const std::string& repo,
                                             const commitInfo& c) {
  // A copy is changed because the engine's snapshot is const. Fields not set here, the snapshot id
  // among them, stay as the scratch run made them.
  auto snapshot = std::make_shared<facts::Snapshot>(taken);
  snapshot->meta.repo_path = repo;
  snapshot->meta.generated_at = c.When;
  // A new record replaces the old one whole, so nothing the engine may have noted about the
  // scratch directory's git state is carried over.
  facts::GitInfo git;
  git.commit = c.SHA;
  git.ref = c.Ref;
  snapshot->meta.git = std::move(git);
  return snapshot;
}

history::Entry committedEntry(const facts::Snapshot& snapshot, const commitInfo& c, const std::string& identity,
                              const facts::Snapshot* previous) {
  history::Entry entry;
  entry.ID = snapshot.meta.snapshot_id;
  entry.Repo = identity;
  entry.At = c.When;
  entry.Epoch = history::Epoch(snapshot.meta);
  entry.Git = snapshot.meta.git;
  entry.Parents = c.Parents;
  // The diff is computed here, on the recording thread, while the engine is busy with the next
  // commit. A null previous makes an initial summary.
  entry.Summary = summarizeAgainst(previous, snapshot);
  return entry;
}

}  // namespace

bool isObjectName(std::string_view text) {
  // SHA-1 names have 40 hex digits and SHA-256 names 64; abbreviations and upper case are refused.
  if (text.size() != 40 && text.size() != 64) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Without a newline find gives npos, and substr then returns the whole text.
std::string firstLine(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

std::vector<std::string> splitFactLines(std::string_view artifact) {
  // One final newline ends the last line and does not start another: "a\nb\n" gives two lines. A
  // second one counts, so "a\n\n" gives "a" and an empty line.
  if (!artifact.empty() && artifact.back() == '\n') artifact.remove_suffix(1);
  if (artifact.empty()) return {};
  return backfillSplit(artifact, '\n');
}

std::string extractionDir(std::string_view scratch, std::string_view repo_path, std::string_view label) {
  // A label that could leave the scratch directory, or is empty, is not used; the repository's
  // last path component stands in, so /srv/app/ gives app below scratch.
  if (isPlainFileName(label)) return base::path::join(scratch, label);
  while (repo_path.size() > 1 && repo_path.back() == '/') repo_path.remove_suffix(1);
  return base::path::join(scratch, base::path::base(repo_path));
}

std::vector<commitInfo> onlyTagged(const std::string& repo, const std::vector<commitInfo>& commits) {
  // With -d an annotated tag gets a second line, ending in ^{}, that carries the commit it points
  // at. The tag object's own hash on the first line matches no commit, so without -d such tags
  // would be lost.
  auto out = base::RunGit(repo, {"show-ref", "--tags", "-d"});
  // show-ref also fails when there are no tags at all, so both cases select nothing.
  if (!out) return {};
  std::map<std::string, std::string, std::less<>> tags;
  for (const std::string& line : backfillSplit(*out, '\n')) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    std::string_view name = std::string_view(line).substr(blank + 1);
    if (name.starts_with("refs/tags/")) name.remove_prefix(std::string_view("refs/tags/").size());
    if (name.ends_with("^{}")) name.remove_suffix(3);
    // Keyed by hash, so of two tags on one commit the one printed last gives the name.
    tags[line.substr(0, blank)] = std::string(name);
  }
  std::vector<commitInfo> kept;
  // Goes through the commits and not the tags, which keeps the oldest-first order and drops tags
  // on commits outside the selection.
  for (const commitInfo& c : commits) {
    auto it = tags.find(c.SHA);
    if (it == tags.end()) continue;
    commitInfo tagged = c;
    tagged.Ref = it->second;
    kept.push_back(std::move(tagged));
  }
  return kept;
}

std::vector<commitInfo> lastOfEachDay(const std::vector<commitInfo>& commits) {
  std::vector<commitInfo> kept;
  for (size_t i = 0; i < commits.size(); ++i) {
    // The first ten characters of When are the date, YYYY-MM-DD, in the commit's own time zone.
    // Only neighbours are compared, so this keeps the last of each run of equal dates: the dates
    // 1, 1, 2, 1 keep the second, third and fourth commits.
    const bool last_of_run =
        i + 1 == commits.size() || commits[i].When.substr(0, 10) != commits[i + 1].When.substr(0, 10);
    if (last_of_run) kept.push_back(commits[i]);
  }
  return kept;
}

std::vector<commitInfo> keepNewest(std::vector<commitInfo> commits, std::string_view what, int64_t keep,
                                   base::ByteSink& notes) {
  const auto count = static_cast<int64_t>(commits.size());
  // commits is ordered oldest first, so the newest are at the end. With 10 commits and keep 3 the
  // first 7 are erased and the note says so; a keep of 0 or less, or one that covers them all,
  // returns the list without a note.
  if (keep <= 0 || keep >= count) return commits;
  backfillWrite(
      notes, fmt::format("{} {}: keeping the newest {} of {} matching commits; the {} older ones are NOT backfilled.\n",
                         what, keep, keep, count, count - keep));
  commits.erase(commits.begin(), commits.end() - keep);
  return commits;
}

base::Result<std::vector<commitInfo>> selectCommits(const std::string& repo, std::string_view since,
                                                    std::string_view sample, int64_t limit, base::ByteSink& notes) {
  if (sample.empty()) sample = "all";
  if (sample != "all" && sample != "merges" && sample != "tags" && sample != "daily") {
    return base::Error(fmt::format("unknown --sample {}: expected all, merges, tags or daily", base::quote(sample)));
  }
  // --first-parent stays on the main line, and --reverse lists the oldest first, which the daily
  // sample, keepNewest and the diffs against the previous commit depend on. NUL separates the
  // fields because parents and subjects contain blanks. --no-commit-header leaves out the "commit"
  // line rev-list would print before each record.
  std::vector<std::string> words = {"rev-list", "--first-parent", "--reverse", "--format=%H%x00%P%x00%cI%x00%s",
                                    "--no-commit-header"};
  if (sample == "merges") words.emplace_back("--merges");
  if (!since.empty()) words.push_back(fmt::format("--since={}", since));
  words.emplace_back("HEAD");
  auto out = base::RunGit(repo, words);
  if (!out) return base::Error::wrap("listing commits", out.error());

  std::vector<commitInfo> commits;
  if (!out->empty()) {
    for (const std::string& line : backfillSplit(*out, '\n')) {
      std::vector<std::string> fields = backfillSplit(line, '\0');
      // A line without all four fields or without a hash is no commit record and is passed over.
      if (fields.size() < 4 || fields[0].empty()) continue;
      commitInfo c;
      c.SHA = fields[0];
      c.Parents = backfillFields(fields[1]);
      c.When = fields[2];
      c.Subject = fields[3];
      commits.push_back(std::move(c));
    }
  }
  // The samples are taken before the limit, so -n 5 with tags means the five newest tagged
  // commits, not the tagged ones among the newest five.
  if (sample == "tags") commits = onlyTagged(repo, commits);
  if (sample == "daily") commits = lastOfEachDay(commits);
  return keepNewest(std::move(commits), "-n", limit, notes);
}

history::Summary summarizeAgainst(const facts::Snapshot* previous, const facts::Snapshot& current) {
  history::Summary s;
  s.FactCount = current.facts ? static_cast<int64_t>(current.facts->size()) : 0;
  s.InsightCount = current.insights ? static_cast<int64_t>(current.insights->size()) : 0;
  // Without a predecessor only the totals and the flag are set; counting each fact as added would
  // make the first revision look like one huge change.
  if (previous == nullptr) {
    s.Initial = true;
    return s;
  }
  const diff::SnapshotDiff d = diff::ComputeChanged(previous, &current, std::nullopt);
  s.FactsAdded = static_cast<int64_t>(d.FactsAdded.size());
  s.FactsRemoved = static_cast<int64_t>(d.FactsRemoved.size());
  s.FactsChanged = static_cast<int64_t>(d.FactsChanged.size());
  s.EdgesAdded = static_cast<int64_t>(d.EdgesAdded.size());
  s.EdgesRemoved = static_cast<int64_t>(d.EdgesRemoved.size());
  s.FindingsNew = static_cast<int64_t>(d.FindingsNew.size());
  s.FindingsResolved = static_cast<int64_t>(d.FindingsResolved.size());
  s.Incomparable = d.Comparability.InvalidatesDelta();
  // Net change by kind: 3 added and 1 removed gives 2, and 2 against 2 cancels out, so the kind is
  // left out. Facts that merely changed do not count.
  std::map<std::string, int64_t, std::less<>> net;
  for (const auto& f : d.FactsAdded) ++net[f.kind.str()];
  for (const auto& f : d.FactsRemoved) --net[f.kind.str()];
  for (const auto& [kind, n] : net) {
    if (n != 0) s.ByKind.emplace(kind, n);
  }
  return s;
}

std::set<std::string, std::less<>> recordedCommits(const std::string& root) {
  std::set<std::string, std::less<>> commits;
  auto entries = history::Read(root);
  // A history that cannot be read counts as empty, so each selected commit is then taken as not
  // yet recorded.
  if (!entries) return commits;
  for (const history::Entry& e : *entries) {
    // Working entries are passed over, so a commit known only through one of them is still
    // snapshotted.
    if (!e.Working() && !e.Commit().empty()) commits.insert(e.Commit());
  }
  return commits;
}

std::shared_ptr<facts::Snapshot> loadRecorded(const std::string& root, std::string_view sha) {
  auto entries = history::Read(root);
  if (!entries) return nullptr;
  // Searched from the end, so of several entries for one commit the last in the log is used. If
  // that one does not load the answer is null; earlier ones are not tried.
  for (auto it = entries->rbegin(); it != entries->rend(); ++it) {
    if (it->Working() || it->Commit() != sha) continue;
    auto loaded = history::Load(root, *it);
    return loaded ? *loaded : nullptr;
  }
  return nullptr;
}

int64_t reconcileInitial(const std::string& root) {
  auto read = history::Read(root);
  if (!read || read->size() < 2) return 0;
  const std::vector<history::Entry> entries = history::SortedByTime(*read);
  int64_t corrected = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const history::Entry& e = entries[i];
    // Only the oldest entry by time may be the start of the history, and backfilling puts older
    // ones before it. If May was recorded first and March and April are added later, March is
    // rightly initial, April is left alone, and May still claims to be initial, so it is
    // summarized again, now against April.
    if (e.Summary.Initial == (i == 0)) continue;
    auto current = history::Load(root, e);
    if (!current) continue;
    std::shared_ptr<facts::Snapshot> previous;
    if (i > 0) {
      auto before = history::Load(root, entries[i - 1]);
      // Without both snapshots there is nothing to compare, so the entry keeps its summary and is
      // not counted as corrected.
      if (!before) continue;
      previous = *before;
    }
    if (history::RewriteSummary(root, e.ID, e.Seq, summarizeAgainst(previous.get(), **current))) ++corrected;
  }
  return corrected;
}

// Fills in just the path and, if there is one, the remote; git stays unset without a remote
// instead of holding an empty record.
std::string repoIdentityOf(const std::string& repo_path) {
  facts::SnapshotMeta meta;
  meta.repo_path = repo_path;
  const std::string remote = normalizedOrigin(repo_path);
  if (!remote.empty()) {
    facts::GitInfo git;
    git.remote = remote;
    meta.git = git;
  }
  return facts::RepoIdentity(meta);
}

// Also true for a directory inside a repository, since git looks upward for it.
bool isGitRepo(const std::string& path) { return base::RunGit(path, {"rev-parse", "--git-dir"}).ok(); }

// Selects commits, leaves out those already recorded and walks the rest from oldest to newest,
// diffing each against the one before. Around the engine's snapshot of one commit, the next tree
// is extracted and the previous revision is recorded on other threads. A commit that cannot be
// snapshotted is counted and passed over, while a failed recording or a cancelled context ends the
// run. Revisions appended by then are found as recorded by a later run, which goes on from there.
int Runner::runBackfill(const base::Context& ctx, std::string_view target, std::string_view since,
                        std::string_view sample, int64_t limit, bool dry_run) {
  auto resolved = logTarget(*this, kBackfillSubcommand, target);
  if (!resolved) return kFatalStatus;
  const std::string repo = resolved->repo_path;
  const config::Config& cfg = resolved->config;
  if (!isGitRepo(repo)) {
    return cmdFatal(*this, kBackfillSubcommand, "{} is not a git repository, so there is no commit history to walk",
                    repo);
  }
  auto root = history::Root(repo, cfg.history.dir, cfg.Paths());
  if (!root) return cmdFatal(*this, kBackfillSubcommand, "cannot locate the history: {}", root.error());

  auto selected = selectCommits(repo, since, sample, limit, *err);
  if (!selected) return cmdFatal(*this, kBackfillSubcommand, "{}", selected.error());
  // The log keeps at most this many committed revisions: walking more would
  // drop the oldest again, and every re-run would redo them.
  const int64_t keep = revisionKeepInForce(cfg.history.revision_keep);
  // The second of two cuts: with 900 matches, -n 500 and a keep of 200, the first leaves 500 and
  // this one 200, each with its own note.
  std::vector<commitInfo> commits = keepNewest(std::move(*selected), "revision_keep", keep, *err);
  if (commits.empty()) {
    backfillWrite(*err, "No commits match. Try widening --since, or --sample=all.\n");
    return 0;
  }

  const auto recorded = recordedCommits(*root);
  std::vector<bool> to_snapshot(commits.size());
  size_t pending = 0;
  size_t last_pending = 0;
  for (size_t i = 0; i < commits.size(); ++i) {
    to_snapshot[i] = !recorded.contains(commits[i].SHA);
    if (to_snapshot[i]) {
      ++pending;
      last_pending = i;
    }
  }
  backfillWrite(*err, fmt::format("{} commit(s) selected, {} already recorded, {} to snapshot.\n", commits.size(),
                                  commits.size() - pending, pending));
  // Returns before an engine is created or the history is written to.
  if (dry_run) {
    for (size_t i = 0; i < commits.size(); ++i) {
      if (!to_snapshot[i]) continue;
      const commitInfo& c = commits[i];
      backfillWrite(*err, fmt::format("  {}  {}  {}\n", backfillShort(c.SHA), c.When, firstLine(c.Subject)));
    }
    return 0;
  }
  if (pending == 0) return 0;

  const std::string local_config = base::path::join(repo, "skelda.yaml");
  if (!new_engine) return cmdFatal(*this, kBackfillSubcommand, "failed to create engine: no engine factory");
  auto eng = new_engine(FileExists(local_config) ? local_config : std::string("skelda.yaml"), config::Origin::kFound);
  if (!eng) return cmdFatal(*this, kBackfillSubcommand, "failed to create engine: {}", eng.error());
  (*eng)->SetPersistCache(false);
  const std::string identity = repoIdentityOf(repo);
  // Live runs label the repository by its remote; the extracted tree must
  // carry the same label, or every backfilled revision differs in repo.
  const std::string label = engine::RepoLabelFor(repo, normalizedOrigin(repo));
  const auto started = std::chrono::steady_clock::now();

  // The configured numbers go to the writer as they are, not the keep worked out above, since the
  // writer applies its own default.
  const history::Options retention{cfg.history.working_keep, cfg.history.revision_keep};
  const bool store_contents = cfg.HistoryBlobsEnabled();
  std::shared_ptr<const facts::Snapshot> previous;
  size_t previous_at = 0;  // one past the commit previous belongs to; 0: none
  int64_t backfilled = 0, failures = 0, thin = 0;
  // Recorded commits after the last pending one need no visit: with five commits of which only the
  // first and third are pending, the walk covers three.
  const size_t visited = last_pending + 1;
  TreePipeline trees(ctx, repo, label);
  // A revision is recorded (its summary, its findings' lines, the append)
  // on a thread of its own while the engine snapshots the next commit; one
  // is in flight at a time, and its failure ends the walk when collected.
  std::future<std::optional<std::string>> recording;
  // nullopt means either that nothing was in flight or that the append succeeded. The count goes
  // up here, on the walk's own thread, so a revision is counted only once it is recorded and the
  // counter needs no lock.
  auto collectRecording = [&]() -> std::optional<std::string> {
    if (!recording.valid()) return std::nullopt;
    std::optional<std::string> failure = recording.get();
    if (!failure) ++backfilled;
    return failure;
  };
  for (size_t i = 0; i < visited; ++i) {
    // Checked once for each commit. The blanks wipe the progress line before the message, and
    // returning waits for the threads still running, as their futures are destroyed.
    if (auto stop = ctx.err()) {
      backfillWrite(*err, fmt::format("\r{}\r", std::string(60, ' ')));
      return cmdFatal(*this, kBackfillSubcommand, "{}", *stop);
    }
    const commitInfo& c = commits[i];
    if (!to_snapshot[i]) continue;
    // Recorded commits since the last snapshot taken are rebuilt only now,
    // the nearest whose contents still load; commits that failed are passed
    // over.
    for (size_t j = i; j > previous_at; --j) {
      // j is one past the commit looked at, as previous_at is: with i = 5 and previous_at = 2, the
      // commits at 4, 3 and 2 are tried in turn. A pending one among them has failed earlier and
      // has no revision to load.
      if (to_snapshot[j - 1]) continue;
      // loadRecorded reads the log that the recording thread may be appending to, so that append
      // has to be finished first.
      if (auto failure = collectRecording()) return cmdFatal(*this, kBackfillSubcommand, "{}", *failure);
      if (auto loaded = loadRecorded(*root, commits[j - 1].SHA)) {
        previous = std::move(loaded);
        previous_at = j;
        break;
      }
    }

    // The carriage return rewrites the same line, and the trailing blanks cover what is left of a
    // longer one.
    backfillWrite(*err, fmt::format("\r[{}/{}] {} {}", i + 1, visited, backfillShort(c.SHA), std::string(20, ' ')));
    auto tree = trees.Take(c.SHA);
    for (size_t j = i + 1; j < visited; ++j) {
      // Started after Take has emptied the slot and before the engine runs, so the next pending
      // tree is extracted during this snapshot.
      if (!to_snapshot[j]) continue;
      trees.ExtractAhead(commits[j].SHA);
      break;
    }
    // A failed extraction is turned into a failed snapshot, so both are reported and counted in
    // one place.
    auto taken = tree ? snapshotTree(ctx, **eng, *tree) : base::Result<SnapshotOfCommit>(tree.error());
    // Comes before the error check so that the tree of a failed snapshot is removed too.
    if (tree) trees.Remove(std::move(*tree));
    if (!taken) {
      backfillWrite(*err, fmt::format("\r  {}: {}\n", backfillShort(c.SHA), taken.error()));
      ++failures;
      // previous and previous_at stay as they were, so the next commit is compared with the last
      // one that worked.
      continue;
    }
    auto snapshot = asCommitted(*taken->snapshot, repo, c);
    // Such a revision is still recorded; the count only feeds the closing warning.
    if (snapshot->meta.parse_errors > 0 || snapshot->meta.files_parsed == 0) ++thin;
    // Waiting for the revision before keeps the appends in commit order and the snapshots held in
    // memory few.
    if (auto failure = collectRecording()) return cmdFatal(*this, kBackfillSubcommand, "{}", *failure);
    // What is captured by reference, such as root, identity, retention and cfg, is declared before
    // recording and so outlives the task, whose future waits when destroyed. snapshot, previous
    // and c are copied, because the loop reassigns previous right below and goes on to another
    // commit while the task runs.
    recording = std::async(std::launch::async, [&, snapshot, previous, c, fact_lines = std::move(taken->fact_lines)]() mutable
                           -> std::optional<std::string> {
      history::Entry entry = committedEntry(*snapshot, c, identity, previous.get());
      auto insight_lines =
          history::InsightLines(snapshot->insights ? *snapshot->insights : std::vector<facts::Insight>{});
      if (!insight_lines) {
        return fmt::format("encoding findings for {}: {}", backfillShort(c.SHA), insight_lines.error());
      }
      std::optional<history::Contents> contents;
      if (store_contents) {
        contents = history::Contents{std::move(fact_lines), std::move(*insight_lines), snapshot->meta.Receipt()};
      }
      auto appended = history::Append(*root, std::move(entry), retention, contents, cfg.history.blob_keep);
      if (!appended) return fmt::format("recording {}: {}", backfillShort(c.SHA), appended.error());
      return std::nullopt;
    });
    // The task holds its own shared pointers, so this move takes nothing from it; both threads
    // only read the snapshot from here on.
    previous = std::move(snapshot);
    previous_at = i + 1;
  }
  // The last revision is still in flight when the loop ends. It has to be in the log before
  // reconcileInitial reads it, and its failure would otherwise go unreported.
  if (auto failure = collectRecording()) return cmdFatal(*this, kBackfillSubcommand, "{}", *failure);
  backfillWrite(*err, fmt::format("\r{}\r", std::string(60, ' ')));

  if (const int64_t corrected = reconcileInitial(*root); corrected > 0) {
    backfillWrite(
        *err, fmt::format("Corrected {} revision(s) that had claimed to be the start of the history.\n", corrected));
  }
  backfillWrite(*err, fmt::format("Backfilled {} revision(s) in {}.\n", backfilled,
                                  roundedSpan(std::chrono::steady_clock::now() - started)));
  // Failures do not change the exit status. These commits have no entry, so a later run tries them
  // again.
  if (failures > 0) {
    backfillWrite(*err, fmt::format("{} commit(s) could not be snapshotted and were left out.\n", failures));
  }
  if (thin > 0) {
    backfillWrite(*err, fmt::format("{} revision(s) extracted thinly (parse errors, or no files parsed). Their graphs "
                                    "are\nsmaller than the code was; treat deltas around them with suspicion.\n",
                                    thin));
  }
  backfillWrite(*err, fmt::format("Run `{} log` to read it.\n", Name()));
  return 0;
}

}  // namespace tarvo::command
