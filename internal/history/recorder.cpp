#include "internal/history/recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "internal/base/cancel.h"
#include "internal/base/fs.h"
#include "internal/base/io.h"
#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/base/sha256.h"
#include "internal/diff/counts.h"
#include "internal/diff/diff.h"
#include "internal/facts/fact_json.h"
#include "internal/facts/vocab.h"
#include "internal/history/write.h"
#include "internal/parallel/map_files.h"
#include "pkg/history/root.h"

namespace tarvo::history {

struct Recorder::PreviousSide {
  explicit PreviousSide(std::string facts_path) : facts(std::move(facts_path)) {}
  diff::JSONLFileSource facts;
  std::vector<facts::Insight> insights;  // empty when insights.json is missing or undecodable
  facts::SnapshotMeta meta;              // empty when snapshot.meta.json is missing or undecodable
};

namespace {

constexpr size_t kRecorderReadChunk = 1 << 20;  // bytes asked of each read
// The most bytes of the previous snapshot's findings and metadata read.
constexpr size_t kInsightsReadLimit = size_t{1} << 30;
constexpr size_t kMetaReadLimit = size_t{64} << 20;
// A line with its line feed must fit in this many bytes.
constexpr size_t kRecorderMaxLine = 10 * 1024 * 1024;

std::string recordedOutputHash(const facts::SnapshotMeta& meta, std::string_view file) {
  auto it = meta.output_hashes.find(std::string(file));
  return it == meta.output_hashes.end() ? std::string() : it->second;
}

const std::vector<facts::Insight>& snapshotInsights(const facts::Snapshot& snapshot) {
  static const std::vector<facts::Insight> none;
  return snapshot.insights ? *snapshot.insights : none;
}

}  // namespace

namespace {

// Files from this size on are read in pieces on the workers.
constexpr size_t kRecorderParallelRead = size_t{8} << 20;
constexpr size_t kRecorderPiece = size_t{16} << 20;

struct RecorderFd {
  int fd = -1;
  ~RecorderFd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads up to n bytes of the file from offset into out; fewer only at the
// end of the file.
base::Result<size_t> preadInto(int fd, const std::string& path, uint64_t offset, size_t n, char* out) {
  size_t got = 0;
  while (got < n) {
    const ssize_t k = ::pread(fd, out + got, n - got, static_cast<off_t>(offset + got));
    if (k < 0) {
      if (errno == EINTR) continue;
      return base::Error::from_errno("read", path, errno);
    }
    if (k == 0) break;
    got += static_cast<size_t>(k);
  }
  return got;
}

struct RecorderReadDone {
  std::optional<base::Error> err;
  size_t got = 0;
};

// The whole file: a regular file of some size is read in pieces on the
// workers, anything else (or a file that changed its size meanwhile) in turn.
base::Status readWhole(const std::string& path, std::string& out) {
  RecorderFd file;
  do {
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (file.fd < 0 && errno == EINTR);
  if (file.fd < 0) return base::Error::from_errno("open", path, errno);
  struct stat st {};
  if (::fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) >= kRecorderParallelRead &&
      parallel::Parallelism() >= 2) {
    const auto size = static_cast<size_t>(st.st_size);
    out.resize(size);
    std::vector<uint64_t> begins;
    for (uint64_t b = 0; b < size; b += kRecorderPiece) begins.push_back(b);
    const std::vector<RecorderReadDone> read = parallel::MapFiles(base::Context::background(), begins, [&](uint64_t b) {
      const size_t n = std::min<size_t>(size - b, kRecorderPiece);
      RecorderReadDone done;
      auto got = preadInto(file.fd, path, b, n, out.data() + b);
      if (!got) done.err = got.error();
      else done.got = *got;
      return done;
    });
    bool whole = true;
    for (size_t i = 0; i < read.size(); ++i) {
      if (read[i].err) return *read[i].err;
      whole = whole && read[i].got == std::min<size_t>(size - begins[i], kRecorderPiece);
    }
    char probe = 0;
    auto past = preadInto(file.fd, path, size, 1, &probe);
    if (whole && past && *past == 0) return {};
  }
  out.clear();
  std::string chunk(kRecorderReadChunk, '\0');
  for (uint64_t at = 0;;) {
    auto got = preadInto(file.fd, path, at, chunk.size(), chunk.data());
    if (!got) return got.error();
    if (*got == 0) return {};
    out.append(chunk.data(), *got);
    at += *got;
  }
}

}  // namespace

namespace {

// Takes one line of a file, its line feed gone, into out: false when it is
// too long to take. An empty line is dropped and a "\r" before the line
// feed taken off, and either means the file is not exactly its lines.
bool takeLine(std::string_view line, SharedLines& out, bool& exact) {
  if (line.size() >= kRecorderMaxLine) return false;
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
    exact = false;
  }
  if (line.empty()) exact = false;
  else out.lines.push_back(line);
  return true;
}

base::Error tooLong() { return base::Error(fmt::format("line too long (over {} bytes)", kRecorderMaxLine - 1)); }

}  // namespace

// The lines are views into the file's bytes, read once. Its digest is
// worked out on a thread of its own beside the split, and is awaited only
// where it is used: the revision is compressed meanwhile but for the bytes
// that carry it.
base::Result<std::shared_ptr<const SharedLines>> readSharedLines(const std::string& path) {
  auto out = std::make_shared<SharedLines>();
  if (base::Status st = readWhole(path, out->bytes); !st) return st.error();
  const std::string_view bytes = out->bytes;
  out->digest = std::async(std::launch::async, [bytes] {
                  base::Sha256 h;
                  h.update(bytes);
                  return "sha256:" + h.finish_hex();
                }).share();
  bool exact = bytes.empty() || bytes.back() == '\n';
  size_t p = 0;
  while (p < bytes.size()) {
    const void* nl = std::memchr(bytes.data() + p, '\n', bytes.size() - p);
    const size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - bytes.data()) : bytes.size();
    // The digest's thread ends before its bytes go.
    if (!takeLine(bytes.substr(p, end - p), *out, exact)) return tooLong();
    p = end + 1;
  }
  out->exact = exact;
  return std::shared_ptr<const SharedLines>(std::move(out));
}

// The lines as the engine wrote them, each with a line feed: taken as a
// read of that file takes them, without the file's bytes. Their digest is
// that of the file's bytes when they are exactly its lines.
base::Result<std::shared_ptr<const SharedLines>> sharedLinesOf(
    std::shared_ptr<const std::vector<std::string_view>> lines) {
  auto out = std::make_shared<SharedLines>();
  out->lines.reserve(lines->size());
  bool exact = true;
  for (const std::string_view line : *lines) {
    if (!takeLine(line, *out, exact)) return tooLong();
  }
  out->exact = exact;
  out->digest = std::async(std::launch::async, [views = std::span<const std::string_view>(*lines)] {
                  base::Sha256 h;
                  for (const std::string_view line : views) {
                    h.update(line);
                    h.update("\n");
                  }
                  return "sha256:" + h.finish_hex();
                }).share();
  out->owner = std::move(lines);
  return std::shared_ptr<const SharedLines>(std::move(out));
}

// Records of one text (the members of a union) running at once read it
// once: the first reads, the others wait for it, and the lines go when the
// last of them is done.
struct Recorder::sharedRead {
  std::once_flag once;
  base::Result<std::shared_ptr<const SharedLines>> lines = std::shared_ptr<const SharedLines>();
};

base::Result<std::shared_ptr<const SharedLines>> Recorder::factLinesOf(const std::string& path,
                                                                       const std::string& digest) {
  if (digest.empty()) return readSharedLines(path);
  std::shared_ptr<sharedRead> slot;
  {
    std::lock_guard lock(mu_);
    std::erase_if(reads_, [](const auto& entry) { return entry.second.expired(); });
    std::weak_ptr<sharedRead>& held = reads_[digest];
    slot = held.lock();
    if (!slot) {
      slot = std::make_shared<sharedRead>();
      held = slot;
    }
  }
  std::call_once(slot->once, [&] { slot->lines = readSharedLines(path); });
  if (!slot->lines) return slot->lines.error();
  // The lines keep their slot, so that a record of the same text that
  // starts while they are in use shares them too.
  return std::shared_ptr<const SharedLines>(slot, slot->lines->get());
}

std::optional<Contents> Recorder::contents(const facts::Snapshot& snapshot, const SnapshotRecord& rec) {
  if (!opts_.Blobs) return std::nullopt;
  auto insight_lines = InsightLines(snapshotInsights(snapshot));
  if (!insight_lines) {
    base::logf("[history] warning: could not serialize insights for the history: {}", insight_lines.error());
    return std::nullopt;
  }
  auto fact_lines = rec.FactLines ? sharedLinesOf(rec.FactLines)
                                  : factLinesOf(rec.FactsPath, recordedOutputHash(rec.Meta, "facts.jsonl"));
  if (!fact_lines) {
    base::logf("[history] warning: could not read {} back for the history: {}", rec.FactsPath, fact_lines.error());
    return std::nullopt;
  }
  Contents out{{}, std::move(*insight_lines), rec.Meta.Receipt(), {}};
  out.SharedFactLines = std::move(*fact_lines);
  return out;
}

std::optional<Recorder::PreviousSide> Recorder::previousSideFor(const std::string& dir) {
  const std::string facts_path = base::path::join(dir, "facts.jsonl");
  // Only a real directory and regular files, as the rotation writes them:
  // a link or a special file the repository carries there is not read.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  if (::lstat(facts_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  PreviousSide side(facts_path);
  if (auto text = base::read_regular_file(base::path::join(dir, "insights.json"), kInsightsReadLimit)) {
    if (auto decoded = facts::ParseInsights(*text); decoded && *decoded) side.insights = std::move(**decoded);
  }
  if (auto text = base::read_regular_file(base::path::join(dir, "snapshot.meta.json"), kMetaReadLimit)) {
    if (auto decoded = facts::ParseSnapshotMeta(*text)) side.meta = std::move(*decoded);
  }
  return side;
}

std::string Recorder::summaryKey(const PreviousSide* side, const facts::SnapshotMeta& meta) {
  if (side == nullptr) return {};
  const std::string parts[] = {
      recordedOutputHash(meta, "facts.jsonl"),
      recordedOutputHash(meta, "insights.json"),
      recordedOutputHash(side->meta, "facts.jsonl"),
      recordedOutputHash(side->meta, "insights.json"),
  };
  for (const std::string& p : parts) {
    if (p.empty()) return {};
  }
  return fmt::format("{}|{}|{}|{}|{}|{}", meta.snapshot_id, parts[0], parts[1], parts[2], parts[3],
                     side->meta.snapshot_id);
}

Summary Recorder::summarize(const facts::Snapshot& snapshot, const PreviousSide* side) {
  Summary s;
  s.FactCount = snapshot.facts ? static_cast<int64_t>(snapshot.facts->size()) : 0;
  s.InsightCount = snapshot.insights ? static_cast<int64_t>(snapshot.insights->size()) : 0;
  if (side == nullptr) {
    s.Initial = true;
    return s;
  }
  const std::span<const facts::Fact> current =
      snapshot.facts ? std::span<const facts::Fact>(snapshot.facts->begin(), snapshot.facts->end())
                     : std::span<const facts::Fact>();
  auto counted = diff::CountFacts(side->facts, current);
  if (!counted) {
    base::logf("[history] warning: could not summarize the delta against previous/: {}", counted.error());
    s.Initial = true;
    return s;
  }
  const diff::Counts& c = *counted;
  s.FactsAdded = c.FactsAdded;
  s.FactsRemoved = c.FactsRemoved;
  s.FactsChanged = c.FactsChanged;
  s.EdgesAdded = c.EdgesAdded;
  s.EdgesRemoved = c.EdgesRemoved;
  const diff::FindingCounts findings = diff::ClassifyFindings(side->insights, snapshotInsights(snapshot), c.TouchedNames);
  s.FindingsNew = findings.New;
  s.FindingsResolved = findings.Resolved;
  s.Incomparable = diff::CompareMeta(side->meta, snapshot.meta).InvalidatesDelta();
  std::map<std::string, int64_t, std::less<>> net(c.AddedByKind.begin(), c.AddedByKind.end());
  for (const auto& [kind, removed] : c.RemovedByKind) net[kind] -= removed;
  for (auto& [kind, n] : net) {
    if (n != 0) s.ByKind.emplace(kind, n);
  }
  return s;
}

Summary Recorder::summarizeOnce(const facts::Snapshot& snapshot, const PreviousSide* side) {
  const std::string key = summaryKey(side, snapshot.meta);
  if (key.empty()) return summarize(snapshot, side);
  {
    std::lock_guard lock(mu_);
    if (auto it = summaries_.find(key); it != summaries_.end()) return it->second;
  }
  Summary s = summarize(snapshot, side);
  std::lock_guard lock(mu_);
  summaries_.emplace(key, s);
  return s;
}

std::shared_ptr<std::mutex> Recorder::rootLock(const std::string& root) {
  std::lock_guard lock(mu_);
  std::shared_ptr<std::mutex>& held = roots_[root];
  if (!held) held = std::make_shared<std::mutex>();
  return held;
}

void Recorder::Record(const SnapshotRecord& rec) {
  if (!rec.Snapshot) return;
  auto root = Root(rec.RepoPath, opts_.Dir, opts_.DirScope);
  if (!root) {
    base::logf("[history] warning: cannot locate history dir: {}", root.error());
    return;
  }
  // Records of one history follow each other; those of others run beside.
  const std::shared_ptr<std::mutex> root_mu = rootLock(*root);
  std::lock_guard root_lock(*root_mu);
  const std::string& id = rec.Meta.snapshot_id;
  {
    std::lock_guard lock(mu_);
    auto last = recorded_.find(*root);
    if (id == (last == recorded_.end() ? std::string() : last->second)) return;
  }
  // A run that changed nothing repeats the last revision: the writer would
  // add nothing, so neither the summary nor the contents are worked out.
  {
    Entry probe;
    probe.ID = id;
    probe.Git = rec.Meta.git;
    if (auto held = EndsWith(*root, probe); held && *held) {
      std::lock_guard lock(mu_);
      recorded_[*root] = id;
      return;
    }
  }

  // The published snapshot carries the meta as it stood before the
  // artifacts were written; the record's meta has their hashes.
  facts::Snapshot snapshot;
  snapshot.meta = rec.Meta;
  snapshot.facts = rec.Snapshot->facts;
  snapshot.insights = rec.Snapshot->insights;

  Entry entry;
  entry.ID = id;
  entry.Repo = facts::RepoIdentity(rec.Meta);
  entry.At = rec.Meta.generated_at;
  entry.Epoch = Epoch(rec.Meta);
  entry.Git = rec.Meta.git;
  // The summary streams the previous facts.jsonl, the contents read the
  // current one back and git is asked for the parents and the members'
  // states: none needs another, so they run at once.
  std::optional<Contents> stored;
  struct RecorderTaskDone {
    int unused = 0;
  };
  const int tasks[] = {0, 1, 2};
  parallel::MapFiles(base::Context::background(), tasks, [&](int task) {
    if (task == 0) {
      const std::optional<PreviousSide> side = previousSideFor(rec.PreviousDir);
      entry.Summary = summarizeOnce(snapshot, side ? &*side : nullptr);
    } else if (task == 1) {
      stored = contents(snapshot, rec);
    } else {
      if (rec.Parents) entry.Parents = rec.Parents();
      if (rec.Repos) entry.Repos = rec.Repos();
    }
    return RecorderTaskDone{};
  });
  const std::string headline = entry.Summary.Headline();
  if (rec.Proceed && !rec.Proceed()) return;

  auto appended = Append(*root, std::move(entry), Options{opts_.WorkingKeep, opts_.RevisionKeep}, stored,
                         opts_.BlobKeep);
  if (!appended) {
    base::logf("[history] warning: could not record history: {}", appended.error());
    return;
  }
  {
    std::lock_guard lock(mu_);
    recorded_[*root] = id;
  }
  if (*appended) base::logf("[history] recorded history revision {} ({})", ShortID(id), headline);
}

}  // namespace tarvo::history
