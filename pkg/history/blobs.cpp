#include "pkg/history/blobs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <cerrno>
#include <charconv>
#include <optional>
#include <utility>

#include "internal/base/cancel.h"
#include "internal/base/format.h"
#include "internal/base/io.h"
#include "internal/base/json_writer.h"
#include "internal/base/path.h"
#include "internal/facts/fact_json.h"
#include "internal/facts/store.h"
#include "internal/parallel/map_files.h"
#include "pkg/history/revision_view.h"

namespace tarvo::history {
namespace {

// Lines per task when work over one image is spread over the workers.
constexpr size_t kLinesPerTask = 16 << 10;

// A replayed chain whose lines are views into the inflated member files.
struct ReplayedViews {
  std::vector<RevisionFileView> members;  // keep the bytes the views point into
  LineViews facts;
  LineViews insights;
};

struct MemberRead {
  std::optional<base::Error> err;
  RevisionFileView file;
};

// Runs fn(begin, end) over [0, n) in tasks of kLinesPerTask on the workers.
template <class Fn>
void forEachLineRange(size_t n, Fn&& fn) {
  std::vector<size_t> starts;
  for (size_t b = 0; b < n; b += kLinesPerTask) starts.push_back(b);
  struct Done {
    int unused = 0;
  };
  parallel::MapFiles(base::Context::background(), starts, [&](size_t b) {
    fn(b, std::min(n, b + kLinesPerTask));
    return Done{};
  });
}

std::vector<std::string> toStringsParallel(std::span<const std::string_view> lines) {
  if (lines.size() <= kLinesPerTask) return toStrings(lines);
  std::vector<std::string> out(lines.size());
  forEachLineRange(lines.size(), [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) out[i].assign(lines[i]);
  });
  return out;
}

// The replay checks every member's image against its recorded hash. The
// images are hashed on the workers while the replay builds the next ones;
// when too many wait, the replay hashes one itself, so that only a few
// images are held at a time.
class HashPipeline {
 public:
  HashPipeline(int64_t segment, size_t members, size_t workers)
      : segment_(segment), images_(members), most_waiting_(std::max<size_t>(workers / 2, 1)) {}

  // Member's image (the previous member's when its facts did not change, so
  // an unchanged image is hashed once).
  void Add(int64_t member, const std::shared_ptr<const LineViews>& image, std::string want) {
    std::unique_lock lock(mu_);
    if (added_ == 0 || last_ != image) {
      images_[added_].image = image;
      last_ = image;
      queue_.push_back(added_++);
      ready_.notify_one();
    }
    checks_.push_back({member, added_ - 1, std::move(want)});
    while (queue_.size() > most_waiting_) {
      const size_t k = queue_.front();
      queue_.pop_front();
      lock.unlock();
      hash(k);
      lock.lock();
    }
  }

  // No more images come: the workers stop once the queue is empty.
  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    ready_.notify_all();
  }

  // A worker's loop: hashes queued images until closed.
  void Work() {
    std::unique_lock lock(mu_);
    while (true) {
      ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
      if (queue_.empty()) return;
      const size_t k = queue_.front();
      queue_.pop_front();
      lock.unlock();
      hash(k);
      lock.lock();
    }
  }

  // Whether an image hashed so far differs from its recorded hash.
  bool Failed() const { return failed_.load(std::memory_order_relaxed); }

  // Once every image is hashed: the first member, in member order, whose
  // image differs from its recorded hash.
  base::Status Mismatch() const {
    for (const Check& c : checks_) {
      const std::string& got = images_[c.image].got;
      if (got != c.want) {
        return base::Error(fmt::format(
            "segment {} member {}: reconstruction does not match the recorded facts hash (got {}, want {}) — the "
            "stored history is damaged at this revision",
            segment_, c.member, ShortID(got), ShortID(c.want)));
      }
    }
    return {};
  }

 private:
  struct Image {
    std::shared_ptr<const LineViews> image;  // released once hashed
    std::string got;
  };
  struct Check {
    int64_t member;
    size_t image;
    std::string want;
  };

  void hash(size_t k) {
    std::string got = hashLineViews(*images_[k].image);
    std::lock_guard lock(mu_);
    images_[k].got = std::move(got);
    images_[k].image.reset();
    for (const Check& c : checks_) {
      if (c.image == k && c.want != images_[k].got) failed_ = true;
    }
  }

  int64_t segment_;
  std::vector<Image> images_;  // one slot per member at most, so never moved
  size_t most_waiting_;
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<size_t> queue_;
  std::vector<Check> checks_;
  std::shared_ptr<const LineViews> last_;
  size_t added_ = 0;
  bool closed_ = false;
  std::atomic<bool> failed_{false};
};

std::vector<MemberRead> readMembers(std::string_view root, int64_t segment, int64_t member) {
  std::vector<int64_t> numbers;
  for (int64_t i = 1; i <= member; ++i) numbers.push_back(i);
  return parallel::MapFiles(base::Context::background(), numbers, [&](int64_t i) {
    MemberRead out;
    auto file = readRevisionFileView(RevisionPath(root, segment, i));
    if (file) {
      out.file = std::move(*file);
    } else {
      out.err = file.error();
    }
    return out;
  });
}

// Applies the members' patches in turn, handing each image to the hashes;
// stops at the first member that cannot be read or applied (its error) or
// once an image is known to be damaged.
base::Status applyMembers(std::vector<MemberRead>& reads, int64_t segment, HashPipeline& hashes,
                          ReplayedViews& out) {
  auto facts = std::make_shared<const LineViews>();
  LineViews insights;
  out.members.reserve(reads.size());
  for (size_t k = 0; k < reads.size(); ++k) {
    const int64_t i = static_cast<int64_t>(k) + 1;
    if (hashes.Failed()) return {};
    MemberRead& read = reads[k];
    if (read.err) return std::move(*read.err);
    const RevisionView& rev = read.file.rev;
    if (!rev.Facts.Empty()) {
      auto next = std::make_shared<LineViews>();
      if (base::Status st = applySorted(*facts, rev.Facts.Del, rev.Facts.Add, *next); !st) {
        return base::Error::wrap(fmt::format("segment {} member {}", segment, i), st.error());
      }
      facts = std::move(next);
    }
    if (!rev.Insights.Empty()) {
      LineViews next;
      if (base::Status st = applySorted(insights, rev.Insights.Del, rev.Insights.Add, next); !st) {
        return base::Error::wrap(fmt::format("segment {} member {} insights", segment, i), st.error());
      }
      insights = std::move(next);
    }
    hashes.Add(i, facts, std::string(rev.FactsHash));
    out.members.push_back(std::move(read.file));
  }
  out.facts = *facts;
  out.insights = std::move(insights);
  return {};
}

struct ReplayTaskDone {
  int unused = 0;
};

base::Result<ReplayedViews> replayChain(std::string_view root, int64_t segment, int64_t member) {
  if (member < 1) return base::Error(fmt::format("segment {} has no member {}", segment, member));
  std::vector<MemberRead> reads = readMembers(root, segment, member);
  const size_t workers = std::max<size_t>(parallel::Parallelism(), 1);
  HashPipeline hashes(segment, reads.size(), workers);
  ReplayedViews out;
  base::Status applied;
  // Task 0 applies the patches; the others hash what it hands over.
  std::vector<size_t> tasks(workers);
  for (size_t t = 0; t < workers; ++t) tasks[t] = t;
  parallel::MapFiles(base::Context::background(), tasks, [&](size_t t) {
    if (t == 0) {
      struct CloseAtEnd {
        HashPipeline& h;
        ~CloseAtEnd() { h.Close(); }
      } close{hashes};
      applied = applyMembers(reads, segment, hashes, out);
    }
    // Task 0 too, once closed: on one core it is the only one that hashes.
    hashes.Work();
    return ReplayTaskDone{};
  });
  // An error of member i stands only when every member before it checks out.
  if (base::Status st = hashes.Mismatch(); !st) return st.error();
  if (!applied) return applied.error();
  return out;
}

// Hands out lines joined by line feeds, without joining them in memory.
class JoinedLinesSource : public base::ByteSource {
 public:
  explicit JoinedLinesSource(std::span<const std::string_view> lines) : lines_(lines) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    size_t put = 0;
    while (put < n && line_ < lines_.size()) {
      const std::string_view line = lines_[line_];
      if (offset_ < line.size()) {
        const size_t k = std::min(n - put, line.size() - offset_);
        line.copy(buf + put, k, offset_);
        put += k;
        offset_ += k;
      } else {
        buf[put++] = '\n';
        ++line_;
        offset_ = 0;
      }
    }
    return put;
  }

 private:
  std::span<const std::string_view> lines_;
  size_t line_ = 0;
  size_t offset_ = 0;
};

struct FactChunk {
  std::vector<facts::Fact> facts;
  std::optional<base::Error> err;
  size_t err_index = 0;
};

// The facts of lines [begin, end) with the facts.jsonl reader, which skips
// empty lines: an empty fact line is an error here, so it ends the run.
FactChunk decodeFactChunk(std::span<const std::string_view> lines, size_t begin, size_t end) {
  FactChunk out;
  size_t stop = begin;
  while (stop < end && !lines[stop].empty()) ++stop;
  out.facts.reserve(stop - begin);
  JoinedLinesSource source(lines.subspan(begin, stop - begin));
  base::Status st = facts::ScanJSONL(source, [&](facts::Fact f) -> base::Status {
    out.facts.push_back(std::move(f));
    return {};
  });
  if (!st) {
    out.err = st.error();
    out.err_index = begin + out.facts.size();
  } else if (stop < end) {
    out.err = base::Error("unexpected end of JSON input");
    out.err_index = stop;
  }
  return out;
}

base::Result<std::vector<facts::Fact>> decodeFactViews(std::span<const std::string_view> lines) {
  std::vector<size_t> starts;
  for (size_t b = 0; b < lines.size(); b += kLinesPerTask) starts.push_back(b);
  auto chunks = parallel::MapFiles(base::Context::background(), starts, [&](size_t b) {
    return decodeFactChunk(lines, b, std::min(lines.size(), b + kLinesPerTask));
  });
  std::vector<facts::Fact> out;
  out.reserve(lines.size());
  for (FactChunk& chunk : chunks) {
    if (chunk.err) {
      return base::Error::wrap(fmt::format("decoding reconstructed fact {}", chunk.err_index), *chunk.err);
    }
    std::move(chunk.facts.begin(), chunk.facts.end(), std::back_inserter(out));
  }
  return out;
}

base::Result<facts::Insight> decodeInsightLine(std::string_view line) {
  std::string wrapped;
  wrapped.reserve(line.size() + 2);
  wrapped.append("[").append(line).append("]");
  auto parsed = facts::ParseInsights(wrapped);
  if (!parsed) return parsed.error();
  if (!*parsed || (*parsed)->empty()) return base::Error("unexpected end of JSON input");
  if ((*parsed)->size() > 1) return base::Error("invalid character ',' after top-level value");
  return std::move((**parsed)[0]);
}

base::Result<std::vector<facts::Insight>> decodeInsightViews(std::span<const std::string_view> lines) {
  std::vector<facts::Insight> out;
  out.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    auto in = decodeInsightLine(lines[i]);
    if (!in) return base::Error::wrap(fmt::format("decoding reconstructed insight {}", i), in.error());
    out.push_back(std::move(*in));
  }
  return out;
}

// The meta a receipt can give back; the rest of a meta is not recorded.
facts::SnapshotMeta metaFrom(const facts::Receipt& r) {
  facts::SnapshotMeta m;
  m.repo_path = r.repo_path;
  m.generated_at = r.generated_at;
  m.duration = r.duration;
  m.extractors = r.extractors;
  m.explainers = r.explainers;
  // A receipt leaves an empty renderer list out, as it does an absent one.
  m.renderers = r.renderers.empty() ? facts::NullableStringList() : facts::NullableStringList(r.renderers);
  m.fact_count = r.fact_count;
  m.insight_count = r.insight_count;
  m.tarvo_version = r.tarvo_version;
  m.snapshot_id = r.snapshot_id;
  m.git = r.git;
  m.config_hash = r.config_hash;
  m.ignore_glob_hash = r.ignore_glob_hash;
  m.output_hashes = r.output_hashes;
  return m;
}

// A segment directory name's number: optional white space and sign, then
// decimal digits; whatever follows is ignored.
std::optional<int64_t> segmentNumber(std::string_view name) {
  size_t i = 0;
  while (i < name.size() && (name[i] == ' ' || name[i] == '\t' || name[i] == '\r' || name[i] == '\v' ||
                             name[i] == '\f')) {
    ++i;
  }
  const size_t sign = i;
  if (i < name.size() && (name[i] == '+' || name[i] == '-')) ++i;
  size_t end = i;
  while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
  if (end == i) return std::nullopt;
  int64_t n = 0;
  // from_chars takes "-" but not "+".
  const size_t from = name[sign] == '+' ? i : sign;
  auto [ptr, ec] = std::from_chars(name.data() + from, name.data() + end, n);
  if (ec != std::errc() || ptr != name.data() + end) return std::nullopt;
  return n;
}

bool isDirectoryEntry(const std::string& dir, const dirent& e) {
  if (e.d_type != DT_UNKNOWN) return e.d_type == DT_DIR;
  struct stat st;
  const std::string path = dir + "/" + e.d_name;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string SegmentDir(std::string_view root, int64_t segment) {
  return base::path::join(root, "seg", fmt::format("{:06d}", segment));
}

std::string RevisionPath(std::string_view root, int64_t segment, int64_t member) {
  return base::path::join(SegmentDir(root, segment), fmt::format("{:04d}.rev.gz", member));
}

namespace {

int64_t baseSizeOf(const RevisionView& first) {
  int64_t n = 0;
  for (const auto* lines : {&first.Facts.Del, &first.Facts.Add}) {
    for (std::string_view line : *lines) n += static_cast<int64_t>(line.size()) + 2;
  }
  return n;
}

}  // namespace

base::Result<ReplayedLineViews> loadLineViews(std::string_view root, int64_t segment, int64_t member) {
  auto replay = replayChain(root, segment, member);
  if (!replay) return replay.error();
  ReplayedLineViews out;
  out.FactsHash = replay->members.back().rev.FactsHash;
  out.BaseSize = baseSizeOf(replay->members.front().rev);
  out.FactLines = std::move(replay->facts);
  out.InsightLines = std::move(replay->insights);
  out.Members = std::move(replay->members);
  return out;
}

base::Result<ReplayedLines> LoadLines(std::string_view root, int64_t segment, int64_t member) {
  auto replay = replayChain(root, segment, member);
  if (!replay) return replay.error();
  ReplayedLines out;
  out.FactLines = toStringsParallel(replay->facts);
  out.InsightLines = toStrings(replay->insights);
  out.Last = toRevision(replay->members.back().rev);
  out.BaseSize = baseSizeOf(replay->members.front().rev);
  return out;
}

base::Result<std::shared_ptr<facts::Snapshot>> Load(std::string_view root, const Entry& entry) {
  if (!entry.Blob) return kErrContentsGone;
  const BlobRef blob = *entry.Blob;
  auto replay = replayChain(root, blob.Segment, blob.Member);
  if (!replay) return replay.error();
  const facts::Receipt& receipt = replay->members.back().rev.Receipt;
  if (!receipt.snapshot_id.empty() && !entry.ID.empty() && receipt.snapshot_id != entry.ID) {
    return base::Error(fmt::format(
        "revision {} points at stored contents belonging to {} (segment {} member {}) — the history's segment "
        "numbering has been disturbed, so this revision's contents are effectively lost",
        ShortID(entry.ID), ShortID(receipt.snapshot_id), blob.Segment, blob.Member));
  }
  auto fact_list = decodeFactViews(replay->facts);
  if (!fact_list) return fact_list.error();
  auto insights = decodeInsightViews(replay->insights);
  if (!insights) return insights.error();
  auto snap = std::make_shared<facts::Snapshot>();
  snap->meta = metaFrom(receipt);
  snap->facts = facts::FactList(std::move(*fact_list));
  snap->insights = std::move(*insights);
  return snap;
}

base::Result<std::vector<facts::Fact>> decodeFactLines(const std::vector<std::string>& lines) {
  const LineViews views(lines.begin(), lines.end());
  return decodeFactViews(views);
}

base::Result<std::vector<facts::Insight>> decodeInsightLines(const std::vector<std::string>& lines) {
  const LineViews views(lines.begin(), lines.end());
  return decodeInsightViews(views);
}

base::Result<std::vector<std::string>> InsightLines(const std::vector<facts::Insight>& insights) {
  std::vector<std::string> out;
  out.reserve(insights.size());
  for (const facts::Insight& in : insights) {
    std::string line;
    base::JsonWriter w(line);
    facts::WriteInsight(w, in);
    if (!w.ok()) return base::Error::wrap(fmt::format("encoding insight {}", base::quote(in.title)), w.error());
    out.push_back(std::move(line));
  }
  std::sort(out.begin(), out.end());
  return out;
}

base::Result<std::vector<int64_t>> Segments(std::string_view root) {
  const std::string dir = base::path::join(root, "seg");
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    const int e = errno;
    if (e == ENOENT) return std::vector<int64_t>{};
    return base::Error::wrap("listing segments", base::Error::from_errno("open", dir, e));
  }
  std::vector<int64_t> out;
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (auto n = segmentNumber(name); n && isDirectoryEntry(dir, *e)) out.push_back(*n);
    errno = 0;
  }
  const int e = errno;
  ::closedir(d);
  if (e != 0) return base::Error::wrap("listing segments", base::Error::from_errno("readdir", dir, e));
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace tarvo::history
