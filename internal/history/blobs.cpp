#include "internal/history/blobs.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "internal/base/fs.h"
#include "internal/history/write.h"
#include "internal/history/writing.h"
#include "pkg/history/gzip.h"
#include "pkg/history/patch.h"
#include "pkg/history/read.h"

namespace tarvo::history {
namespace {

// A delta this much larger than a quarter of its segment's base starts a
// fresh full image, so a replay never applies patches bigger than the image.
constexpr int64_t kMinBaseForSizeRule = 32768;
constexpr int64_t kDefaultBlobKeep = 200;

// The newest stored revision, replayed.
struct BlobTail {
  int64_t segment = 0;
  int64_t member = 0;
  std::string epoch;
  int64_t base_size = 0;
  std::vector<std::string> fact_lines;
  std::vector<std::string> insight_lines;
  std::string facts_hash;
};

// No tail when nothing was stored yet or the newest stored contents are gone;
// older entries are not tried, so a damaged chain is never extended.
base::Result<std::optional<BlobTail>> readBlobTail(std::string_view root, const std::vector<Entry>& entries) {
  auto newest = std::find_if(entries.rbegin(), entries.rend(), [](const Entry& e) { return e.Blob.has_value(); });
  if (newest == entries.rend()) return std::optional<BlobTail>{};
  const BlobRef ref = *newest->Blob;
  auto lines = LoadLines(root, ref.Segment, ref.Member);
  if (!lines) {
    if (lines.error().is(kErrContentsGone)) return std::optional<BlobTail>{};
    return base::Error::wrap("reading the previous revision's contents", lines.error());
  }
  BlobTail tail;
  tail.segment = ref.Segment;
  tail.member = ref.Member;
  tail.epoch = newest->Epoch;
  tail.base_size = lines->BaseSize;
  tail.fact_lines = std::move(lines->FactLines);
  tail.insight_lines = std::move(lines->InsightLines);
  // The replay checked the lines against the member's recorded hash.
  tail.facts_hash = lines->Last.FactsHash;
  return std::optional<BlobTail>{std::move(tail)};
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

bool startsNewSegment(const BlobTail& tail, const Entry& entry, const Patch& facts) {
  if (tail.member + 1 > kMembersPerSegment) return true;
  if (entry.Epoch != tail.epoch) return true;
  return tail.base_size >= kMinBaseForSizeRule &&
         static_cast<double>(facts.Size()) > 0.25 * static_cast<double>(tail.base_size);
}

std::vector<std::string> sortedLineCopy(const std::vector<std::string>& lines) {
  std::vector<std::string> out = lines;
  std::sort(out.begin(), out.end());
  return out;
}

base::Status writeRevisionFile(std::string_view root, const BlobRef& ref, const Revision& rev) {
  const std::string dir = SegmentDir(root, ref.Segment);
  if (auto s = base::make_dirs(dir, 0755); !s) return base::Error::wrap(fmt::format("creating {}", dir), s.error());
  std::string raw;
  if (auto s = Encode(rev, raw); !s) return s;
  auto compressed = gzipCompress(raw);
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
  auto tail = readBlobTail(root, entries);
  if (!tail) return tail.error();

  std::vector<std::string> fact_lines = sortedLineCopy(contents.FactLines);
  std::vector<std::string> insight_lines = sortedLineCopy(contents.InsightLines);
  static const std::vector<std::string> kNoLines;
  const std::vector<std::string>& tail_facts = *tail ? (*tail)->fact_lines : kNoLines;

  Revision rev;
  rev.FactsHash = HashLines(fact_lines);
  rev.Receipt = contents.Receipt;
  scrubRemote(rev.Receipt.git);
  rev.Facts = ComputePatch(tail_facts, fact_lines);

  BlobRef ref;
  if (!*tail) {
    ref = {freshSegmentNumber(root, entries), 1};
  } else if (startsNewSegment(**tail, entry, rev.Facts)) {
    ref = {(*tail)->segment + 1, 1};
  } else {
    ref = {(*tail)->segment, (*tail)->member + 1};
  }

  if (ref.Member == 1) {
    rev.Facts = Patch{{}, std::move(fact_lines)};
    rev.Insights = Patch{{}, std::move(insight_lines)};
  } else {
    rev.Parent = (*tail)->facts_hash;
    rev.Insights = ComputePatch((*tail)->insight_lines, insight_lines);
  }

  if (auto s = writeRevisionFile(root, ref, rev); !s) return s.error();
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
