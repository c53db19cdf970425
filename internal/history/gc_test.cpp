/*
 * Runs GC on stores filled through the writer's own Append, so the log, segments and lock are real
 * ones. GCStore places revisions by epoch and adds orphan segments by hand, while gcOptions pins
 * the current time to kGCNow, the instant daysAgo counts back from. Several tests make a dry run
 * first and then an applied one: both must name the same segments, but only the second may remove
 * them. The failure tests check that an orphan segment or the log is still there after the error.
 */
#include "internal/history/gc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/format.h"
#include "internal/base/path.h"
#include "internal/history/write.h"
#include "internal/history/writer_test_support.h"
#include "pkg/history/blobs.h"
#include "pkg/history/read.h"
#include "pkg/history/root.h"

namespace tarvo::history {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using writertest::contentsFor;
using writertest::entryFor;
using writertest::factLine;
using writertest::gitAt;
using writertest::idsOf;
using writertest::ScratchDir;

using Clock = std::chrono::system_clock;
using Days = std::chrono::duration<int64_t, std::ratio<86400>>;

// A fixed whole second, so that a time written by daysAgo parses back to the same instant and a
// revision can sit exactly on a cutoff.
const Clock::time_point kGCNow = *base::parse_rfc3339("2026-06-01T00:00:00Z");

std::string daysAgo(int64_t days) { return base::format_rfc3339_utc(kGCNow - Days(days)); }

// A history whose revisions are placed in segments by their epochs: the
// writer starts a new segment whenever the epoch changes.
class GCStore {
 public:
  explicit GCStore(std::string_view name) : dir_(name), root_(dir_ / "history") {}

  const std::string& root() const { return root_; }

  // A revision with stored contents; a new epoch starts a new segment.
  Entry add(std::string at, std::string epoch, std::optional<facts::GitInfo> git) {
    Entry e = entryFor(++made_, std::move(git), std::move(epoch));
    e.At = std::move(at);
    // The limits are -1 so that the writer does not trim the store itself: the prune test needs
    // its five revisions, three of them working, still in the log when GC runs.
    auto r = Append(root_, e, Options{.WorkingKeep = -1, .RevisionKeep = -1},
                    contentsFor(e, {factLine(fmt::format("m{}", made_))}), -1);
    // Append can succeed and still report that nothing was added; the tests need the entry, so
    // that counts as a failure too.
    EXPECT_TRUE(r.ok() && *r) << (r.ok() ? "not appended" : r.error().message());
    return e;
  }
  Entry addCommitted(std::string at, std::string epoch) {
    // This argument is built before add raises made_, hence the + 1: the first revision gets
    // number 1 and commit c1, as it would in addHeaderOnly, which raises the counter first.
    return add(std::move(at), std::move(epoch), gitAt(fmt::format("c{}", made_ + 1)));
  }
  // A revision whose contents were never stored.
  void addHeaderOnly(std::string at) {
    ++made_;
    Entry e = entryFor(made_, gitAt(fmt::format("c{}", made_)));
    e.At = std::move(at);
    auto r = Append(root_, e, {}, std::nullopt, 0);
    EXPECT_TRUE(r.ok()) << r.error().message();
  }

  // A segment directory no revision points into, holding `bytes` bytes.
  void addOrphan(int64_t segment, size_t bytes) {
    std::filesystem::create_directories(SegmentDir(root_, segment));
    // The filler is not a valid revision and need not be: GC measures the file with lstat and
    // judges the segment by the log's references.
    std::ofstream(RevisionPath(root_, segment, 1), std::ios::binary) << std::string(bytes, 'x');
  }

  bool hasSegment(int64_t segment) const { return std::filesystem::exists(SegmentDir(root_, segment)); }

  std::vector<Entry> log() const {
    auto entries = Read(root_);
    EXPECT_TRUE(entries.ok()) << entries.error().message();
    return entries ? *entries : std::vector<Entry>{};
  }

 private:
  // Must stay declared before root_, which is built from it, because members are initialised in
  // declaration order.
  ScratchDir dir_;
  std::string root_;
  uint32_t made_ = 0;
};

enum class Run { Apply, Dry };

// Options as the command builds them, at the tests' fixed instant.
GCOptions gcOptions(Run run, std::chrono::nanoseconds thin = {}, bool prune_working = false) {
  GCOptions opts;
  opts.DryRun = run == Run::Dry;
  opts.ThinOlderThan = thin;
  opts.PruneWorking = prune_working;
  opts.Now = kGCNow;
  return opts;
}

GCReport collect(const std::string& root, const GCOptions& opts) {
  auto report = GC(root, opts);
  // EXPECT rather than ASSERT, which returns without a value and would not compile in this
  // function. After a failure the caller gets an all-zero report.
  EXPECT_TRUE(report.ok()) << report.error().message();
  return report ? *report : GCReport{};
}

TEST(GCCollection, CountsHoldingsAndRemovesOnlyOrphansByDefault) {
  GCStore store("holdings");
  store.addCommitted(daysAgo(3), "aaaaaaaaaaaa");                 // segment 1
  store.add(daysAgo(2), "aaaaaaaaaaaa", gitAt("c9", true));       // segment 1, working
  store.addHeaderOnly(daysAgo(1));
  store.addOrphan(7, 100);
  const int64_t stored = segmentBytes(store.root(), {1, 7});

  GCReport dry = collect(store.root(), gcOptions(Run::Dry));
  EXPECT_EQ(dry.RevisionCount, 3);
  EXPECT_EQ(dry.WithContents, 2);
  EXPECT_EQ(dry.HeaderOnly, 1);
  EXPECT_EQ(dry.WorkingCount, 1);
  EXPECT_EQ(dry.SegmentCount, 2);
  EXPECT_EQ(dry.StoredBytes, stored);
  EXPECT_THAT(dry.Orphaned, ElementsAre(7));
  EXPECT_THAT(dry.Aged, IsEmpty());
  EXPECT_EQ(dry.PrunedWorking, 0);
  EXPECT_EQ(dry.ReclaimedBytes, 100);
  EXPECT_TRUE(store.hasSegment(7)) << "a dry run removes nothing";

  GCReport applied = collect(store.root(), gcOptions(Run::Apply));
  EXPECT_THAT(applied.Orphaned, ElementsAre(7));
  EXPECT_EQ(applied.ReclaimedBytes, 100);
  EXPECT_FALSE(store.hasSegment(7));
  EXPECT_TRUE(store.hasSegment(1));
  EXPECT_EQ(store.log().size(), 3u);

  // The applied run's counts describe the store before its own removals, so this third run is the
  // first to show a single segment.
  GCReport again = collect(store.root(), gcOptions(Run::Apply));
  EXPECT_EQ(again.SegmentCount, 1);
  EXPECT_THAT(again.Orphaned, IsEmpty());
  EXPECT_EQ(again.ReclaimedBytes, 0);
}

TEST(GCCollection, EntryPointingIntoAMissingSegmentIsHeaderOnly) {
  GCStore store("missing");
  store.addCommitted(daysAgo(5), "aaaaaaaaaaaa");  // segment 1
  store.addCommitted(daysAgo(4), "bbbbbbbbbbbb");  // segment 2
  std::filesystem::remove_all(SegmentDir(store.root(), 1));

  GCReport report = collect(store.root(), gcOptions(Run::Dry));
  // The first entry still refers to segment 1, but contents count only if the segment is on disk.
  // Orphans are sought among the directories found there, so a missing one cannot be listed.
  EXPECT_EQ(report.WithContents, 1);
  EXPECT_EQ(report.HeaderOnly, 1);
  EXPECT_EQ(report.SegmentCount, 1);
  EXPECT_THAT(report.Orphaned, IsEmpty());
}

TEST(GCCollection, SegmentBytesSumsTheDirectEntriesAndSkipsWhatIsMissing) {
  GCStore store("bytes");
  store.addOrphan(3, 10);
  std::ofstream(RevisionPath(store.root(), 3, 2), std::ios::binary) << std::string(25, 'y');
  store.addOrphan(4, 7);
  EXPECT_EQ(segmentBytes(store.root(), {3}), 35);
  EXPECT_EQ(segmentBytes(store.root(), {3, 4, 99}), 42);
  EXPECT_EQ(segmentBytes(store.root(), {}), 0);
}

// Segments: 1 holds revisions of 100 and 80 days ago, 2 of 120 and 95 days
// ago, 3 one of 10 days ago.
class GCThinning : public ::testing::Test {
 protected:
  // The times do not follow the log's order: the oldest revision, at 120 days, comes third. Age
  // must therefore be read from At, not from the position in the log.
  GCThinning() : store_("thin") {
    store_.addCommitted(daysAgo(100), "aaaaaaaaaaaa");
    store_.addCommitted(daysAgo(80), "aaaaaaaaaaaa");
    store_.addCommitted(daysAgo(120), "bbbbbbbbbbbb");
    store_.addCommitted(daysAgo(95), "bbbbbbbbbbbb");
    store_.addCommitted(daysAgo(10), "cccccccccccc");
  }
  GCStore store_;
};

TEST_F(GCThinning, AgesOnlySegmentsWhoseRevisionsAreAllPastTheCutoff) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds age;
    std::vector<int64_t> aged;
  };
  // Only a time strictly before the cutoff is old. At 90 days the 80-day revision saves segment 1.
  // At exactly 10 days the newest revision equals the cutoff and stays; one second less moves the
  // cutoff past it and all three segments go. A negative age would put the cutoff in the future
  // and age everything, so it has to mean no thinning.
  const std::vector<Case> cases = {
      {"90 days: the mixed segment stays", Days(90), {2}},
      {"79 days: both old segments", Days(79), {1, 2}},
      {"the newest revision exactly at the cutoff keeps its segment", Days(10), {1, 2}},
      {"just past the newest", Days(10) - std::chrono::seconds(1), {1, 2, 3}},
      {"zero: no thinning", std::chrono::nanoseconds(0), {}},
      {"negative: no thinning", -Days(5), {}},
  };
  for (const Case& c : cases) {
    GCReport report = collect(store_.root(), gcOptions(Run::Dry, c.age));
    EXPECT_EQ(report.Aged, c.aged) << c.name;
    // Aging takes a segment out of the groups, which is also how an orphan looks. Without the
    // separate check against the aged set it would be listed, and its bytes counted, twice.
    EXPECT_THAT(report.Orphaned, IsEmpty()) << c.name;
    EXPECT_EQ(report.ReclaimedBytes, segmentBytes(store_.root(), c.aged)) << c.name;
  }
}

TEST_F(GCThinning, AgedRevisionsKeepTheirLogLinesAndReadAsHeaderOnlyAfterwards) {
  const std::vector<Entry> before = store_.log();
  const int64_t reclaimed = segmentBytes(store_.root(), {2});
  GCReport report = collect(store_.root(), gcOptions(Run::Apply, Days(90)));
  EXPECT_THAT(report.Aged, ElementsAre(2));
  EXPECT_EQ(report.ReclaimedBytes, reclaimed);
  EXPECT_FALSE(store_.hasSegment(2));
  EXPECT_TRUE(store_.hasSegment(1));

  const std::vector<Entry> after = store_.log();
  ASSERT_EQ(idsOf(after), idsOf(before));
  // Index 2 is the 120-day revision, the first in segment 2. The log is rewritten only when
  // working revisions were pruned, so thinning leaves this line as it was.
  EXPECT_EQ(after[2].Blob, before[2].Blob) << "an aged revision keeps its blob reference";
  auto gone = Load(store_.root(), after[2]);
  ASSERT_FALSE(gone.ok());
  EXPECT_TRUE(gone.error().is(kErrContentsGone)) << gone.error().message();
  EXPECT_TRUE(Load(store_.root(), after[0]).ok()) << "an old revision sharing a segment with a newer one stays";

  GCReport next = collect(store_.root(), gcOptions(Run::Dry));
  // The two revisions in segment 1 and the one in segment 3 still have contents; the two from
  // segment 2 have become header-only.
  EXPECT_EQ(next.WithContents, 3);
  EXPECT_EQ(next.HeaderOnly, 2);
  EXPECT_THAT(next.Orphaned, IsEmpty()) << "the aged revisions no longer point at anything on disk";
}

TEST(GCCollection, RevisionWithUnreadableTimeKeepsItsSegment) {
  GCStore store("badtime");
  store.addCommitted(daysAgo(200), "aaaaaaaaaaaa");
  // A time that does not parse never counts as old, so this entry holds segment 1 although its
  // neighbour is 200 days old.
  store.addCommitted("sometime last year", "aaaaaaaaaaaa");
  store.addCommitted(daysAgo(200), "bbbbbbbbbbbb");
  GCReport report = collect(store.root(), gcOptions(Run::Dry, Days(90)));
  EXPECT_THAT(report.Aged, ElementsAre(2));
}

TEST(GCCollection, PruneWorkingDropsWorkingRevisionsAndTheSegmentsOnlyTheyUsed) {
  GCStore store("prune");
  const Entry kept = store.addCommitted(daysAgo(5), "aaaaaaaaaaaa");    // segment 1
  store.add(daysAgo(4), "bbbbbbbbbbbb", gitAt("c1", true));            // segment 2
  // An entry without git information is working as well, which makes three together with the two
  // flagged ones.
  store.add(daysAgo(3), "bbbbbbbbbbbb", std::nullopt);                 // segment 2
  const Entry shared_committed = store.addCommitted(daysAgo(2), "cccccccccccc");  // segment 3
  store.add(daysAgo(1), "cccccccccccc", gitAt("c4", true));            // segment 3
  const int64_t segment2 = segmentBytes(store.root(), {2});

  GCReport dry = collect(store.root(), gcOptions(Run::Dry, {}, true));
  EXPECT_EQ(dry.PrunedWorking, 3);
  EXPECT_EQ(dry.WorkingCount, 3);
  // Working revisions are dropped before the entries are grouped by segment, so segment 2 loses
  // both its users and becomes an orphan, while segment 3 keeps its committed one.
  EXPECT_THAT(dry.Orphaned, ElementsAre(2));
  EXPECT_EQ(dry.ReclaimedBytes, segment2);
  EXPECT_EQ(store.log().size(), 5u) << "a dry run leaves the log alone";
  EXPECT_TRUE(store.hasSegment(2));

  GCReport applied = collect(store.root(), gcOptions(Run::Apply, {}, true));
  EXPECT_EQ(applied.PrunedWorking, 3);
  EXPECT_THAT(idsOf(store.log()), ElementsAre(kept.ID, shared_committed.ID));
  EXPECT_FALSE(store.hasSegment(2));
  EXPECT_TRUE(store.hasSegment(3)) << "a segment a committed revision still uses stays";
  EXPECT_THAT(writertest::namesWithPrefix(store.root(), ".tmp-"), IsEmpty());

  // The rewritten log takes appends as before.
  Entry next = entryFor(99, gitAt("c99"));
  auto appended = Append(store.root(), next, {}, std::nullopt, 0);
  ASSERT_TRUE(appended.ok()) << appended.error().message();
  EXPECT_THAT(idsOf(store.log()), ElementsAre(kept.ID, shared_committed.ID, next.ID));
}

// Under the log's lock no writer is at work: what a killed writer staged
// (a revision in its segment, a log rewrite in the root) is removed by an
// applied collection, however young, and left by a dry run.
TEST(GCCollection, RemovesTheTemporaryFilesAKilledWriterLeft) {
  GCStore store("temps");
  store.addCommitted(daysAgo(1), "aaaaaaaaaaaa");  // segment 1
  const std::string rev = base::path::join(SegmentDir(store.root(), 1), ".tmp-rev-1234");
  const std::string log = base::path::join(store.root(), ".tmp-log-5678");
  std::ofstream(rev) << "half a revision";
  std::ofstream(log) << "half a log";

  GCReport dry = collect(store.root(), gcOptions(Run::Dry));
  // A dry run returns before the search for temporary files, so 0 does not mean that there are
  // none.
  EXPECT_EQ(dry.StaleTemps, 0);
  EXPECT_TRUE(std::filesystem::exists(rev));

  GCReport applied = collect(store.root(), gcOptions(Run::Apply));
  // The root, seg and each segment directory are searched by prefix without an age limit: one file
  // in the root and one in segment 1 make 2.
  EXPECT_EQ(applied.StaleTemps, 2);
  EXPECT_FALSE(std::filesystem::exists(rev));
  EXPECT_FALSE(std::filesystem::exists(log));
  EXPECT_EQ(store.log().size(), 1u);
  EXPECT_TRUE(store.hasSegment(1));
}

TEST(GCCollection, NoHistoryIsAnEmptyReportAndCreatesNothing) {
  ScratchDir dir("none");
  const std::string missing = dir / "never/history";
  // A missing root is answered before the lock is taken, so that locking does not create the
  // store.
  GCReport report = collect(missing, gcOptions(Run::Apply));
  EXPECT_EQ(report.RevisionCount, 0);
  EXPECT_FALSE(std::filesystem::exists(missing));

  // This root exists, so GC goes on to lock and read; finding no log then gives an empty report
  // too.
  GCReport empty_root = collect(dir.path(), gcOptions(Run::Apply));
  EXPECT_EQ(empty_root.RevisionCount, 0);
  EXPECT_EQ(empty_root.SegmentCount, 0);
}

TEST(GCCollection, UnreadableLogOrStoreFailsAndRemovesNothing) {
  struct Case {
    const char* name;
    const char* file;
    const char* text;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"damaged log", "log.jsonl", "{not json}\n{\"id\":\"x\"}\n", "malformed entry"},
      {"foreign format", "format", "2\n", "declares store format \"2\""},
  };
  for (const Case& c : cases) {
    GCStore store("unreadable");
    store.addCommitted(daysAgo(1), "aaaaaaaaaaaa");
    // An applied run would normally remove this orphan, so finding it afterwards shows that the
    // error came before any removal.
    store.addOrphan(5, 10);
    std::ofstream(base::path::join(store.root(), c.file), std::ios::binary | std::ios::trunc) << c.text;
    auto report = GC(store.root(), gcOptions(Run::Apply));
    ASSERT_FALSE(report.ok()) << c.name;
    EXPECT_THAT(report.error().message(), HasSubstr(c.want)) << c.name;
    EXPECT_TRUE(store.hasSegment(5)) << c.name;
  }
}

TEST(GCCollection, FailsAsTheWriterDoesWhenTheLockCannotBeTaken) {
  GCStore store("nolock");
  store.addCommitted(daysAgo(1), "aaaaaaaaaaaa");
  store.addOrphan(5, 10);
  // A directory in the lock file's place cannot be opened as the lock.
  const std::string lock_file = filelock::LockPath(LogPath(store.root()));
  // A lock file left by the append has to go first, or the directory could not be created in its
  // place.
  std::filesystem::remove(lock_file);
  std::filesystem::create_directory(lock_file);

  auto report = GC(store.root(), gcOptions(Run::Apply));
  ASSERT_FALSE(report.ok());
  EXPECT_THAT(report.error().message(), HasSubstr("locking " + LogPath(store.root())));
  EXPECT_TRUE(store.hasSegment(5));

  auto appended = Append(store.root(), entryFor(50, gitAt("c50")), {}, std::nullopt, 0);
  ASSERT_FALSE(appended.ok());
  EXPECT_EQ(appended.error().message(), report.error().message());
}

TEST(GCCollection, WaitsForTheLogLockAWriterHolds) {
  GCStore store("wait");
  store.addCommitted(daysAgo(1), "aaaaaaaaaaaa");
  store.addOrphan(5, 10);
  auto held = lockLog(LogPath(store.root()));
  ASSERT_TRUE(held.ok()) << held.error().message();

  std::atomic<bool> done{false};
  std::thread collector([&] {
    collect(store.root(), gcOptions(Run::Apply));
    done = true;
  });
  // The wait cannot fail a correct collector, since one that starts late has not finished either.
  // It gives one that ignored the lock time to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // EXPECT, because an ASSERT that returned here would destroy a joinable thread and so end the
  // program.
  EXPECT_FALSE(done) << "the collection ran while a writer held the lock";
  EXPECT_TRUE(store.hasSegment(5));
  // Has to come before join, or this thread would wait for a collector that is itself waiting for
  // the lock.
  held->Release();
  collector.join();
  EXPECT_TRUE(done);
  EXPECT_FALSE(store.hasSegment(5));
}

TEST(GCCollection, RemovalFailureNamesTheSegmentAndLeavesTheLog) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  GCStore store("stuck");
  store.add(daysAgo(2), "aaaaaaaaaaaa", gitAt("c1", true));  // segment 1, working
  store.addCommitted(daysAgo(1), "bbbbbbbbbbbb");           // segment 2
  ::chmod(SegmentDir(store.root(), 1).c_str(), 0555);

  // Mode 0555 lets the directory be listed but nothing in it be deleted, so removal fails on
  // segment 1, an orphan once its working revision is dropped. The mode is restored before the
  // assertions, since a failing ASSERT would return and leave the directory locked against
  // cleanup.
  auto report = GC(store.root(), gcOptions(Run::Apply, {}, true));
  ::chmod(SegmentDir(store.root(), 1).c_str(), 0755);
  ASSERT_FALSE(report.ok());
  EXPECT_THAT(report.error().message(), HasSubstr("removing segment 1: "));
  EXPECT_EQ(store.log().size(), 2u) << "the log is rewritten only after every removal succeeded";
}

}  // namespace
}  // namespace tarvo::history
