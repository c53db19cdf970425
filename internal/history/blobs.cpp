#include "internal/history/blobs.h"

#include <algorithm>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "internal/base/cancel.h"
#include "internal/base/fs.h"
#include "internal/history/write.h"
#include "internal/history/writing.h"
#include "internal/parallel/map_files.h"
#include "pkg/history/gzip.h"
#include "pkg/history/patch.h"
#include "pkg/history/read.h"
#include "pkg/history/revision_view.h"

namespace tarvo::history {
namespace {

// A delta this much larger than a quarter of its segment's base starts a
// fresh full image, so a replay never applies patches bigger than the image.
constexpr int64_t kMinBaseForSizeRule = 32768;
constexpr int64_t kDefaultBlobKeep = 200;

// The newest stored revision, replayed; its lines are views into the
// member files it keeps.
struct BlobTail {
  int64_t segment = 0;
  int64_t member = 0;
  std::string epoch;
  ReplayedLineViews lines;
};

// No tail when nothing was stored yet or the newest stored contents are gone;
// older entries are not tried, so a damaged chain is never extended.
base::Result<std::optional<BlobTail>> readBlobTail(std::string_view root, const std::vector<Entry>& entries) {
  auto newest = std::find_if(entries.rbegin(), entries.rend(), [](const Entry& e) { return e.Blob.has_value(); });
  if (newest == entries.rend()) return std::optional<BlobTail>{};
  const BlobRef ref = *newest->Blob;
  // The replay checks the lines against every member's recorded hash.
  auto lines = loadLineViews(root, ref.Segment, ref.Member);
  if (!lines) {
    if (lines.error().is(kErrContentsGone)) return std::optional<BlobTail>{};
    return base::Error::wrap("reading the previous revision's contents", lines.error());
  }
  return std::optional<BlobTail>{BlobTail{ref.Segment, ref.Member, newest->Epoch, std::move(*lines)}};
}

// One past every segment on disk and every segment the log names.
int64_t freshSegmentNumber(std::string_view root, const std::vector<Entry>& entries) {
  int64_t highest = 0;
  if (auto segments = Segments(root); segments && !segments->empty()) highest = segments->back();
  for (const Entry& e : entries) {
    if (e.Blob) highest = std::max(highest, e.Blob->Segment);
  }
  return highest + 1;
}

bool startsNewSegment(const BlobTail& tail, const Entry& entry, const PatchView& facts) {
  if (tail.member + 1 > kMembersPerSegment) return true;
  if (entry.Epoch != tail.epoch) return true;
  const int64_t base_size = tail.lines.BaseSize;
  return base_size >= kMinBaseForSizeRule &&
         static_cast<double>(patchViewSize(facts)) > 0.25 * static_cast<double>(base_size);
}

// Large lists are sorted in slices on the workers, then merged pairwise.
constexpr size_t kBlobSortSlice = size_t{64} << 10;

struct BlobTaskDone {
  int unused = 0;
};

// Views of lines, sorted bytewise; the lines themselves are not copied.
template <class Lines>
LineViews sortedLineViews(const Lines& lines) {
  LineViews out(lines.begin(), lines.end());
  if (std::is_sorted(out.begin(), out.end())) return out;
  const size_t workers = parallel::Parallelism();
  if (out.size() < 2 * kBlobSortSlice || workers < 2) {
    std::sort(out.begin(), out.end());
    return out;
  }
  const size_t slices = std::min(workers, out.size() / kBlobSortSlice);
  std::vector<size_t> bounds;
  for (size_t k = 0; k <= slices; ++k) bounds.push_back(out.size() * k / slices);
  std::vector<size_t> firsts(slices);
  for (size_t k = 0; k < slices; ++k) firsts[k] = k;
  parallel::MapFiles(base::Context::background(), firsts, [&](size_t k) {
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(bounds[k]),
              out.begin() + static_cast<std::ptrdiff_t>(bounds[k + 1]));
    return BlobTaskDone{};
  });
  LineViews merged(out.size());
  // Each round merges neighbouring runs, from out into merged and back.
  for (size_t width = 1; width < slices; width *= 2) {
    std::vector<size_t> pairs;
    for (size_t k = 0; k < slices; k += 2 * width) pairs.push_back(k);
    parallel::MapFiles(base::Context::background(), pairs, [&](size_t k) {
      const size_t lo = bounds[k];
      const size_t mid = bounds[std::min(k + width, slices)];
      const size_t hi = bounds[std::min(k + 2 * width, slices)];
      std::merge(out.begin() + static_cast<std::ptrdiff_t>(lo), out.begin() + static_cast<std::ptrdiff_t>(mid),
                 out.begin() + static_cast<std::ptrdiff_t>(mid), out.begin() + static_cast<std::ptrdiff_t>(hi),
                 merged.begin() + static_cast<std::ptrdiff_t>(lo));
      return BlobTaskDone{};
    });
    out.swap(merged);
  }
  return out;
}

// The form of every facts hash: "sha256:" and 64 hex digits.
constexpr size_t kFactsHashSize = 7 + 64;

// The revision's image compressed; when facts_hash is given, rev has no
// facts hash yet and the image is compressed while it is worked out, all
// but the bytes that carry it or are primed with them, which wait for it.
base::Result<std::string> compressRevision(RevisionView& rev, const std::shared_future<std::string>* facts_hash) {
  if (facts_hash != nullptr) rev.FactsHash = std::string(kFactsHashSize, '0');
  // The image is written a member at a time as it is compressed.
  auto image = RevisionImage::Of(rev);
  if (!image) return image.error();
  std::once_flag hashed;
  bool placed = facts_hash == nullptr;
  const auto settle = [&] {
    std::call_once(hashed, [&] {
      rev.FactsHash = facts_hash->get();
      placed = image->ReplaceFactsHash(rev.FactsHash);
    });
  };
  auto compressed = gzipCompressImage(image->size(), [&](size_t begin, size_t end, std::string& out) {
    if (facts_hash != nullptr && begin < image->HeaderSize()) settle();
    image->Append(begin, end, out);
  });
  if (!compressed) return compressed;
  if (facts_hash != nullptr) settle();
  if (placed) return compressed;
  // A hash of another length moves every byte after it: compressed again
  // with the hash in place.
  return compressRevision(rev, nullptr);
}

base::Status writeRevisionFile(std::string_view root, const BlobRef& ref, RevisionView& rev,
                               const std::shared_future<std::string>* facts_hash) {
  const std::string dir = SegmentDir(root, ref.Segment);
  if (auto s = base::make_dirs(dir, 0755); !s) return base::Error::wrap(fmt::format("creating {}", dir), s.error());
  auto compressed = compressRevision(rev, facts_hash);
  if (!compressed) return base::Error::wrap("compressing revision", compressed.error());
  static constexpr StageMessages kRevisionMessages{
      .staging = "staging revision in {}",
      .writing = "writing revision",
      .closing = "closing revision",
      .publishing = "",
  };
  if (auto s = stageFile(dir, ".tmp-rev-", RevisionPath(root, ref.Segment, ref.Member), *compressed, 0600,
                         kRevisionMessages, "revision staged");
      !s) {
    return s;
  }
  crashPoint("revision renamed");
  return {};
}

}  // namespace

base::Result<BlobRef> writeBlob(std::string_view root, const std::vector<Entry>& entries, int64_t blob_keep,
                                const Entry& entry, const Contents& contents) {
  // The replay of the tail and the sorting and hashing of the new lines
  // need nothing of each other.
  base::Result<std::optional<BlobTail>> tail = std::optional<BlobTail>{};
  LineViews fact_lines;
  std::string facts_hash;
  // The digest of the shared lines when it is their hash, still being
  // worked out: the revision is compressed meanwhile.
  const std::shared_future<std::string>* pending_hash = nullptr;
  const int tasks[] = {0, 1};
  parallel::MapFiles(base::Context::background(), tasks, [&](int task) {
    if (task == 0) {
      tail = readBlobTail(root, entries);
    } else if (const SharedLines* shared = contents.SharedFactLines.get()) {
      // The hash of the lines as given is that of the sorted lines when
      // they are in order already.
      const bool sorted = std::is_sorted(shared->lines.begin(), shared->lines.end());
      fact_lines = sorted ? shared->lines : sortedLineViews(shared->lines);
      if (sorted && shared->exact) {
        pending_hash = &shared->digest;
      } else {
        facts_hash = hashLineViews(fact_lines);
      }
    } else {
      fact_lines = sortedLineViews(contents.FactLines);
      facts_hash = hashLineViews(fact_lines);
    }
    return BlobTaskDone{};
  });
  if (!tail) return tail.error();

  LineViews insight_lines = sortedLineViews(contents.InsightLines);
  static const LineViews kNoLines;
  const LineViews& tail_facts = *tail ? (*tail)->lines.FactLines : kNoLines;

  RevisionView rev;
  rev.FactsHash = std::move(facts_hash);
  rev.Receipt = contents.Receipt;
  scrubRemote(rev.Receipt.git);
  rev.Facts = computePatchView(tail_facts, fact_lines);

  BlobRef ref;
  if (!*tail) {
    ref = {freshSegmentNumber(root, entries), 1};
  } else if (startsNewSegment(**tail, entry, rev.Facts)) {
    ref = {(*tail)->segment + 1, 1};
  } else {
    ref = {(*tail)->segment, (*tail)->member + 1};
  }
  // A file already there belongs to no entry of the log: an append that
  // was cut off after its contents were written left it, and its torn
  // record may still name it. It is never overwritten.
  if (std::error_code ec; std::filesystem::exists(RevisionPath(root, ref.Segment, ref.Member), ec) || ec) {
    ref = {freshSegmentNumber(root, entries), 1};
  }

  if (ref.Member == 1) {
    rev.Facts = PatchView{{}, std::move(fact_lines)};
    rev.Insights = PatchView{{}, std::move(insight_lines)};
    // A full image needs nothing of the tail: its members' bytes go before
    // the image is encoded.
    *tail = std::nullopt;
  } else {
    rev.Parent = (*tail)->lines.FactsHash;
    rev.Insights = computePatchView((*tail)->lines.InsightLines, insight_lines);
  }

  if (auto s = writeRevisionFile(root, ref, rev, pending_hash); !s) return s.error();
  if (auto s = pruneSegments(root, blob_keep); !s) return s.error();
  return ref;
}

base::Status pruneSegments(std::string_view root, int64_t blob_keep) {
  if (blob_keep < 0) return {};
  const int64_t keep = blob_keep == 0 ? kDefaultBlobKeep : blob_keep;
  // Without a readable log nothing tells which segments are still wanted.
  auto entries = Read(std::string(root));
  if (!entries) return {};
  auto segments = Segments(root);
  if (!segments) return segments.error();

  std::map<int64_t, int64_t> referenced;
  for (const Entry& e : *entries) {
    if (e.Blob) referenced[e.Blob->Segment]++;
  }
  // The newest segments that together hold keep entries stay; the rest go.
  size_t cut = segments->size();
  int64_t sum = 0;
  while (cut > 0 && sum < keep) {
    --cut;
    auto it = referenced.find((*segments)[cut]);
    sum += it == referenced.end() ? 0 : it->second;
  }
  for (size_t i = 0; i < cut; i++) {
    const int64_t segment = (*segments)[i];
    std::error_code ec;
    std::filesystem::remove_all(SegmentDir(root, segment), ec);
    if (ec) {
      return base::Error::wrap(fmt::format("pruning segment {}", segment),
                               base::Error::from_errno("remove", SegmentDir(root, segment), ec.value()));
    }
  }
  return {};
}

}  // namespace tarvo::history
