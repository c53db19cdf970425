#include "internal/history/recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "internal/base/cancel.h"
#include "internal/base/fs.h"
#include "internal/base/io.h"
#include "internal/base/log.h"
#include "internal/base/path.h"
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

base::Result<std::vector<std::string>> readLinesInTurn(const std::string& path) {
  auto file = base::FileSource::Open(path);
  if (!file) return file.error();
  std::vector<std::string> lines;
  std::string pending;  // the start of a line whose end is not read yet
  std::string chunk(kRecorderReadChunk, '\0');
  auto keep = [&lines](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
  };
  for (;;) {
    auto n = file->Read(chunk.data(), chunk.size());
    if (!n) return n.error();
    if (*n == 0) break;
    std::string_view rest(chunk.data(), *n);
    while (!rest.empty()) {
      const void* nl = std::memchr(rest.data(), '\n', rest.size());
      const size_t len = nl ? static_cast<size_t>(static_cast<const char*>(nl) - rest.data()) : rest.size();
      if (pending.size() + len >= kRecorderMaxLine) {
        return base::Error(fmt::format("line too long (over {} bytes)", kRecorderMaxLine - 1));
      }
      if (!nl) {
        pending.append(rest);
        break;
      }
      if (pending.empty()) {
        keep(rest.substr(0, len));
      } else {
        pending.append(rest.substr(0, len));
        keep(pending);
        pending.clear();
      }
      rest.remove_prefix(len + 1);
    }
  }
  keep(pending);
  return lines;
}

// Files from this size on are read in pieces on the workers.
constexpr size_t kRecorderParallelRead = size_t{8} << 20;
constexpr size_t kRecorderPiece = size_t{16} << 20;

void keepRecorderLine(std::string_view line, std::vector<std::string>& lines) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!line.empty()) lines.emplace_back(line);
}

// Appends up to n bytes of the file from offset to buf; fewer only at the
// end of the file.
base::Status preadAppend(int fd, const std::string& path, uint64_t offset, size_t n, std::string& buf) {
  const size_t at = buf.size();
  buf.resize(at + n);
  size_t got = 0;
  while (got < n) {
    const ssize_t k = ::pread(fd, buf.data() + at + got, n - got, static_cast<off_t>(offset + got));
    if (k < 0) {
      if (errno == EINTR) continue;
      buf.resize(at + got);
      return base::Error::from_errno("read", path, errno);
    }
    if (k == 0) break;
    got += static_cast<size_t>(k);
  }
  buf.resize(at + got);
  return {};
}

struct RecorderPiece {
  std::vector<std::string> lines;
  std::optional<base::Error> err;
};

// The lines that start in [begin, end) of the file; the last may run past end.
RecorderPiece readRecorderPiece(int fd, const std::string& path, uint64_t begin, uint64_t end) {
  RecorderPiece out;
  // The byte before the piece tells whether a line starts at its first byte.
  const uint64_t base = begin == 0 ? 0 : begin - 1;
  std::string buf;
  if (base::Status st = preadAppend(fd, path, base, static_cast<size_t>(end - base), buf); !st) {
    out.err = st.error();
    return out;
  }
  size_t p = 0;
  if (begin > 0) {
    const size_t nl = buf.find('\n');
    if (nl == std::string::npos) return out;  // inside a line that started before
    p = nl + 1;
  }
  while (base + p < end && p < buf.size()) {
    size_t nl = buf.find('\n', p);
    while (nl == std::string::npos && buf.size() - p < kRecorderMaxLine) {
      const size_t had = buf.size();
      if (base::Status st = preadAppend(fd, path, base + had, kRecorderReadChunk, buf); !st) {
        out.err = st.error();
        return out;
      }
      if (buf.size() == had) break;  // the end of the file ends the line
      nl = buf.find('\n', had);
    }
    const size_t len = (nl == std::string::npos ? buf.size() : nl) - p;
    if (len >= kRecorderMaxLine) {
      out.err = base::Error(fmt::format("line too long (over {} bytes)", kRecorderMaxLine - 1));
      return out;
    }
    keepRecorderLine(std::string_view(buf).substr(p, len), out.lines);
    p += len + 1;
  }
  return out;
}

struct RecorderFd {
  int fd = -1;
  ~RecorderFd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// A large file is read in pieces on the workers, each piece taking the lines
// that start in it, so the lines' memory is touched on every core at once.
base::Result<std::vector<std::string>> readLines(const std::string& path) {
  RecorderFd file;
  do {
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (file.fd < 0 && errno == EINTR);
  if (file.fd < 0) return base::Error::from_errno("open", path, errno);
  struct stat st {};
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) < kRecorderParallelRead ||
      parallel::Parallelism() < 2) {
    return readLinesInTurn(path);
  }
  const auto size = static_cast<uint64_t>(st.st_size);
  std::vector<uint64_t> begins;
  for (uint64_t b = 0; b < size; b += kRecorderPiece) begins.push_back(b);
  std::vector<RecorderPiece> pieces = parallel::MapFiles(base::Context::background(), begins, [&](uint64_t b) {
    return readRecorderPiece(file.fd, path, b, std::min(size, b + kRecorderPiece));
  });
  size_t total = 0;
  for (const RecorderPiece& piece : pieces) {
    if (piece.err) return *piece.err;
    total += piece.lines.size();
  }
  std::vector<std::string> lines;
  lines.reserve(total);
  for (RecorderPiece& piece : pieces) {
    std::move(piece.lines.begin(), piece.lines.end(), std::back_inserter(lines));
    piece.lines = {};
  }
  return lines;
}

std::optional<Contents> Recorder::contents(const facts::Snapshot& snapshot, const std::string& facts_path,
                                           const facts::SnapshotMeta& meta) const {
  if (!opts_.Blobs) return std::nullopt;
  auto insight_lines = InsightLines(snapshotInsights(snapshot));
  if (!insight_lines) {
    base::logf("[history] warning: could not serialize insights for the history: {}", insight_lines.error());
    return std::nullopt;
  }
  auto fact_lines = readLines(facts_path);
  if (!fact_lines) {
    base::logf("[history] warning: could not read {} back for the history: {}", facts_path, fact_lines.error());
    return std::nullopt;
  }
  return Contents{std::move(*fact_lines), std::move(*insight_lines), meta.Receipt()};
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
  if (auto it = summaries_.find(key); it != summaries_.end()) return it->second;
  Summary s = summarize(snapshot, side);
  summaries_.emplace(key, s);
  return s;
}

void Recorder::Record(const SnapshotRecord& rec) {
  if (!rec.Snapshot) return;
  std::lock_guard lock(mu_);

  auto root = Root(rec.RepoPath, opts_.Dir);
  if (!root) {
    base::logf("[history] warning: cannot locate history dir: {}", root.error());
    return;
  }
  const std::string& id = rec.Meta.snapshot_id;
  auto last = recorded_.find(*root);
  if (id == (last == recorded_.end() ? std::string() : last->second)) return;
  // A run that changed nothing repeats the last revision: the writer would
  // add nothing, so neither the summary nor the contents are worked out.
  {
    Entry probe;
    probe.ID = id;
    probe.Git = rec.Meta.git;
    if (auto held = EndsWith(*root, probe); held && *held) {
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
  // The summary streams the previous facts.jsonl and the contents read the
  // current one back: neither needs the other, so they run at once.
  std::optional<Contents> stored;
  struct RecorderTaskDone {
    int unused = 0;
  };
  const int tasks[] = {0, 1};
  parallel::MapFiles(base::Context::background(), tasks, [&](int task) {
    if (task == 0) {
      const std::optional<PreviousSide> side = previousSideFor(rec.PreviousDir);
      entry.Summary = summarizeOnce(snapshot, side ? &*side : nullptr);
    } else {
      stored = contents(snapshot, rec.FactsPath, rec.Meta);
    }
    return RecorderTaskDone{};
  });
  if (rec.Parents) entry.Parents = rec.Parents();
  if (rec.Repos) entry.Repos = rec.Repos();
  const std::string headline = entry.Summary.Headline();

  auto appended = Append(*root, std::move(entry), Options{opts_.WorkingKeep, opts_.RevisionKeep}, stored,
                         opts_.BlobKeep);
  if (!appended) {
    base::logf("[history] warning: could not record history: {}", appended.error());
    return;
  }
  recorded_[*root] = id;
  if (*appended) base::logf("[history] recorded history revision {} ({})", ShortID(id), headline);
}

}  // namespace tarvo::history
