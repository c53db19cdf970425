/*
 * Drives writeBlob and pruneSegments against scratch directories and checks both the returned
 * reference and the files on disk. BlobChain plays the writer: it passes in the entries so far and
 * appends the new one with its reference, because the next place depends on that list as well as
 * on the disk. Results are read back with ReadRevisionFile, which shows what one member stores,
 * and with LoadLines, which replays a segment up to a member. The pruning tests use empty segment
 * directories and, but for one, a log that refers to them.
 */
#include "internal/history/blobs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/path.h"
#include "internal/history/write.h"
#include "internal/history/writer_test_support.h"
#include "pkg/history/patch.h"
#include "pkg/history/root.h"

namespace tarvo::history {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using writertest::contentsFor;
using writertest::entryFor;
using writertest::factLine;
using writertest::gitAt;
using writertest::ScratchDir;

// Lines of total patch size `size` (each line costs its length plus 2),
// named distinctly by tag; size must be 0 or at least 3.
std::vector<std::string> linesOfSize(char tag, int64_t size) {
  std::vector<std::string> out;
  constexpr int64_t kLine = 100;
  int n = 0;
  while (size > 0) {
    // The last line takes a remainder of up to 199 instead of leaving a scrap: 10001 gives 99
    // lines of cost 100 and one of 101. Cutting off 100 each time would leave 1, and cost - 2
    // would go negative and become a huge size_t.
    const int64_t cost = size >= 2 * kLine || size == kLine ? kLine : size;
    std::string line = fmt::format("{}{:06d}", tag, n++);
    line.resize(static_cast<size_t>(cost - 2), 'x');
    out.push_back(std::move(line));
    size -= cost;
  }
  return out;
}

// Writes revisions one after another, keeping the log's entries in memory
// as the writer would see them.
class BlobChain {
 public:
  explicit BlobChain(std::string root) : root_(std::move(root)) {}

  // An entry joins the chain only once it carries its reference. After a failure the chain stays
  // as it was and the caller gets an empty reference.
  BlobRef write(std::vector<std::string> lines, std::string epoch = "0123456789ab") {
    Entry e = entryFor(static_cast<uint32_t>(entries_.size()) + 1, gitAt("c1"), std::move(epoch));
    auto ref = writeBlob(root_, entries_, -1, e, contentsFor(e, std::move(lines)));
    EXPECT_TRUE(ref.ok()) << ref.error().message();
    if (!ref) return {};
    e.Blob = *ref;
    entries_.push_back(e);
    return *ref;
  }
  std::vector<Entry>& entries() { return entries_; }

 private:
  std::string root_;
  std::vector<Entry> entries_;
};

TEST(WriteBlob, MembersChainWithinASegmentAndReplayToTheirLines) {
  ScratchDir dir("chain");
  BlobChain chain(dir.path());
  std::vector<std::string> lines = {factLine("b"), factLine("a")};
  EXPECT_EQ(chain.write(lines), (BlobRef{1, 1}));
  lines.push_back(factLine("c"));
  EXPECT_EQ(chain.write(lines), (BlobRef{1, 2}));

  auto first = ReadRevisionFile(RevisionPath(dir.path(), 1, 1));
  ASSERT_TRUE(first.ok()) << first.error().message();
  auto second = ReadRevisionFile(RevisionPath(dir.path(), 1, 2));
  ASSERT_TRUE(second.ok()) << second.error().message();
  EXPECT_EQ(first->Parent, "");
  EXPECT_THAT(first->Facts.Add, ElementsAre(factLine("a"), factLine("b")));
  // A member names its predecessor by the hash of that revision's lines and stores just the
  // change, while the first member of a segment has no parent and adds every line.
  EXPECT_EQ(second->Parent, first->FactsHash);
  EXPECT_THAT(second->Facts.Add, ElementsAre(factLine("c")));
  EXPECT_THAT(second->Facts.Del, IsEmpty());

  auto replayed = LoadLines(dir.path(), 1, 2);
  ASSERT_TRUE(replayed.ok()) << replayed.error().message();
  EXPECT_THAT(replayed->FactLines, ElementsAre(factLine("a"), factLine("b"), factLine("c")));
  EXPECT_EQ(writertest::modeOf(RevisionPath(dir.path(), 1, 2)), 0600);
}

// Contents large enough to be sorted in slices on the workers, shuffled
// and with repeated lines: the image is stored sorted, a later member holds
// just the delta, and both replay to their hashes.
TEST(WriteBlob, LargeShuffledContentsAreStoredSortedAndReplay) {
  ScratchDir dir("large");
  BlobChain chain(dir.path());
  constexpr int kLines = 150'000;
  std::vector<std::string> lines;
  // 7919 shares no factor with 150,000, so each number from 0 to 149,999 comes up exactly once, in
  // scrambled order. The largest product, about 1.19 billion, still fits a 32-bit int.
  for (int i = 0; i < kLines; ++i) lines.push_back(fmt::format("{:07d}", (i * 7919) % kLines));
  // Gives the multiples of 31 up to 30,969 a second copy, so the image must hold 151,000 lines,
  // repeats included.
  for (int i = 0; i < 1000; ++i) lines.push_back(fmt::format("{:07d}", (i * 31) % kLines));
  std::vector<std::string> sorted = lines;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(chain.write(lines), (BlobRef{1, 1}));

  auto first = ReadRevisionFile(RevisionPath(dir.path(), 1, 1));
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_TRUE(first->Facts.Add == sorted);
  EXPECT_EQ(first->FactsHash, HashLines(sorted));

  // Index 5 held 5 * 7919 = 39595, which lies beyond the repeated range, so its single copy
  // disappears. "0000000" was there twice and gets a third copy. The delta therefore has to count
  // copies: comparing plain sets would miss that addition.
  lines[5] = "changed";
  lines.push_back("0000000");
  EXPECT_EQ(chain.write(lines), (BlobRef{1, 2}));
  auto second = ReadRevisionFile(RevisionPath(dir.path(), 1, 2));
  ASSERT_TRUE(second.ok()) << second.error().message();
  EXPECT_THAT(second->Facts.Add, ElementsAre("0000000", "changed"));
  EXPECT_THAT(second->Facts.Del, ElementsAre(fmt::format("{:07d}", (5 * 7919) % kLines)));

  auto replayed = LoadLines(dir.path(), 1, 2);
  ASSERT_TRUE(replayed.ok()) << replayed.error().message();
  std::sort(lines.begin(), lines.end());
  EXPECT_TRUE(replayed->FactLines == lines);
}

TEST(WriteBlob, SixtyFifthRevisionOfAnEpochStartsAFullImage) {
  ScratchDir dir("full");
  BlobChain chain(dir.path());
  std::vector<std::string> lines;
  for (int i = 1; i <= 64; i++) {
    lines.push_back(factLine(fmt::format("m{:03d}", i)));
    ASSERT_EQ(chain.write(lines), (BlobRef{1, i}));
  }
  lines.push_back(factLine("m065"));
  // The epoch is unchanged and one line is new, so it is the 64 members already in segment 1 that
  // close it.
  EXPECT_EQ(chain.write(lines), (BlobRef{2, 1}));

  auto image = ReadRevisionFile(RevisionPath(dir.path(), 2, 1));
  ASSERT_TRUE(image.ok()) << image.error().message();
  EXPECT_EQ(image->Parent, "");
  EXPECT_THAT(image->Facts.Del, IsEmpty());
  EXPECT_EQ(image->Facts.Add.size(), 65u);
}

TEST(WriteBlob, EpochChangeStartsTheNextSegment) {
  ScratchDir dir("epoch");
  BlobChain chain(dir.path());
  chain.write({factLine("a")}, "aaaaaaaaaaaa");
  chain.write({factLine("a"), factLine("b")}, "aaaaaaaaaaaa");
  // The lines equal those of the previous write; the new epoch alone moves the member to segment
  // 2.
  EXPECT_EQ(chain.write({factLine("a"), factLine("b")}, "bbbbbbbbbbbb"), (BlobRef{2, 1}));
}

TEST(WriteBlob, LargeDeltaAgainstALargeBaseStartsTheNextSegment) {
  struct Case {
    int64_t base_size;
    int64_t patch_size;
    bool new_segment;
  };
  // Two conditions together start a new segment: the base costs at least 32768 and the patch more
  // than a quarter of it. A quarter of 40000 is 10000, so 10001 is the first size over; for 32768
  // it is 8193.
  const Case cases[] = {
      {32767, 30000, false},  // below the base the rule looks at
      {40000, 10000, false},  // exactly a quarter is not more
      {40000, 10001, true},
      {32768, 8193, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("base {} patch {}", c.base_size, c.patch_size));
    ScratchDir dir("size");
    BlobChain chain(dir.path());
    std::vector<std::string> lines = linesOfSize('b', c.base_size);
    chain.write(lines);
    // The other tag keeps these lines distinct from the base, so the patch is additions alone and
    // has exactly the intended size.
    auto added = linesOfSize('n', c.patch_size);
    lines.insert(lines.end(), added.begin(), added.end());
    EXPECT_EQ(chain.write(lines), c.new_segment ? (BlobRef{2, 1}) : (BlobRef{1, 2}));
  }
}

TEST(WriteBlob, GoneTailStartsAfterEverySegmentOnDiskAndInTheLog) {
  struct Case {
    const char* name;
    int64_t spare_dir;    // a segment directory left on disk, 0 for none
    int64_t older_blob;   // the segment an older entry names
    int64_t want;
  };
  // In the first case the disk holds 1 and 7 and the log names 1 and 2, so 8 is next. In the
  // second the disk holds just 1 but the log names 9 and 2, which gives 10.
  const Case cases[] = {
      {"disk", 7, 1, 8},
      {"log", 0, 9, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir(c.name);
    BlobChain chain(dir.path());
    chain.write({factLine("a")});
    chain.write({factLine("a")}, "bbbbbbbbbbbb");
    ASSERT_EQ(chain.entries().back().Blob, (BlobRef{2, 1}));
    chain.entries().front().Blob = BlobRef{c.older_blob, 1};
    if (c.spare_dir != 0) std::filesystem::create_directories(SegmentDir(dir.path(), c.spare_dir));
    // The last entry still names segment 2, but there is no longer a base to append to, although
    // the epoch below matches. The number 2 is not used again either.
    std::filesystem::remove_all(SegmentDir(dir.path(), 2));
    EXPECT_EQ(chain.write({factLine("a"), factLine("b")}, "bbbbbbbbbbbb"), (BlobRef{c.want, 1}));
  }
}

// A file already where the next member belongs is no entry's: a cut-off
// append may have left it. The member goes to a fresh segment instead, and
// when that cannot be written either, nothing staged is left behind.
TEST(WriteBlob, AnOccupiedPlaceIsNeverOverwrittenAndAFailedWriteLeavesNoStagedFile) {
  ScratchDir dir("occupied");
  BlobChain chain(dir.path());
  chain.write({factLine("a")});
  const std::string target = RevisionPath(dir.path(), 1, 2);
  std::filesystem::create_directories(target + "/held");
  Entry e = entryFor(2, gitAt("c1"));
  auto ref = writeBlob(dir.path(), chain.entries(), -1, e, contentsFor(e, {factLine("a"), factLine("b")}));
  ASSERT_TRUE(ref.ok()) << ref.error().message();
  EXPECT_EQ(*ref, (BlobRef{2, 1}));
  EXPECT_TRUE(std::filesystem::exists(target + "/held"));
  auto written = LoadLines(dir.path(), 2, 1);
  ASSERT_TRUE(written.ok()) << written.error().message();
  EXPECT_THAT(written->FactLines, ElementsAre(factLine("a"), factLine("b")));

  // The fresh segment's place taken by a plain file: the write fails.
  ScratchDir failed("failed");
  BlobChain other(failed.path());
  other.write({factLine("a")});
  std::filesystem::create_directories(RevisionPath(failed.path(), 1, 2));
  std::ofstream(SegmentDir(failed.path(), 2)) << "not a segment";
  // Calls writeBlob directly, because BlobChain::write would record the refusal as a test failure.
  auto refused = writeBlob(failed.path(), other.entries(), -1, e, contentsFor(e, {factLine("a"), factLine("b")}));
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(writertest::namesWithPrefix(SegmentDir(failed.path(), 1), ".tmp-rev-"), IsEmpty());
  EXPECT_THAT(writertest::namesWithPrefix(base::path::join(failed.path(), "seg"), ".tmp-"), IsEmpty());
  auto kept = LoadLines(failed.path(), 1, 1);
  ASSERT_TRUE(kept.ok()) << kept.error().message();
  EXPECT_THAT(kept->FactLines, ElementsAre(factLine("a")));
}

TEST(PruneSegments, KeepsTheNewestSegmentsThatHoldKeepEntries) {
  struct Case {
    int64_t keep;
    std::vector<int64_t> left;
  };
  // Entries are added up from the newest segment down until they reach keep, and the segment that
  // reaches it stays whole. For 75, segments 6, 5 and 4 give 0 + 10 + 64 = 74, one short, so
  // segment 3 stays too. All six hold 266, so 1000 is never reached.
  const Case cases[] = {
      {0, {2, 3, 4, 5, 6}},  // 10 + 64*3 = 202 reaches the default 200
      {200, {2, 3, 4, 5, 6}},
      {74, {4, 5, 6}},       // 10 + 64 reaches 74 exactly
      {75, {3, 4, 5, 6}},
      {1000, {1, 2, 3, 4, 5, 6}},
      {-1, {1, 2, 3, 4, 5, 6}},
  };
  // Segment 6 holds no entry of the log yet (a write in progress).
  const int64_t referenced[] = {64, 64, 64, 64, 10, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    ScratchDir dir("prune");
    std::vector<Entry> entries;
    for (int64_t s = 1; s <= 6; s++) {
      std::filesystem::create_directories(SegmentDir(dir.path(), s));
      for (int64_t m = 1; m <= referenced[s - 1]; m++) {
        Entry e = entryFor(static_cast<uint32_t>(entries.size()) + 1, gitAt("c"));
        e.Blob = BlobRef{s, m};
        entries.push_back(e);
      }
    }
    // pruneSegments is given no entries, so the references have to be in the log on disk before
    // the call.
    ASSERT_TRUE(rewrite(LogPath(dir.path()), entries).ok());
    auto pruned = pruneSegments(dir.path(), c.keep);
    ASSERT_TRUE(pruned.ok()) << pruned.error().message();
    auto left = Segments(dir.path());
    ASSERT_TRUE(left.ok());
    EXPECT_THAT(*left, ElementsAreArray(c.left));
  }
}

TEST(PruneSegments, WithoutALogPrunesNothing) {
  ScratchDir dir("nolog");
  std::filesystem::create_directories(SegmentDir(dir.path(), 1));
  ASSERT_TRUE(pruneSegments(dir.path(), 1).ok());
  EXPECT_TRUE(std::filesystem::exists(SegmentDir(dir.path(), 1)));
}

}  // namespace
}  // namespace tarvo::history
