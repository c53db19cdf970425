/*
 * Checks the gc command at two levels: renderGC on reports filled in by hand, where the whole text
 * is compared, and Runner::GC on a real history in a temporary repository. The command tests
 * record revisions through the fixture, run the command, then look at its status, both output
 * streams and the segment directories left on disk. Revisions that share an epoch share a segment,
 * and the thinning and pruning tests rest on that grouping. A test that runs the command more than
 * once clears the captured output in between.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "internal/base/format.h"
#include "internal/history/gc.h"
#include "pkg/command/gc_cmd.h"
#include "pkg/command/history_cmd_fixture.h"
#include "pkg/command/history_common.h"
#include "pkg/history/blobs.h"
#include "pkg/history/read.h"

namespace tarvo::command {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::moduleLine;

using GCDays = std::chrono::duration<int64_t, std::ratio<86400>>;

TEST(RenderGC, ReportTexts) {
  // Each count the report can show as its own row is set, apart from the temporary files. The
  // sizes also pin the rounding: 1536 bytes print as 2 KB and 1048576 as 1.0 MB.
  history::GCReport everything;
  everything.RevisionCount = 12;
  everything.WithContents = 9;
  everything.HeaderOnly = 3;
  everything.WorkingCount = 2;
  everything.SegmentCount = 4;
  everything.Orphaned = {4};
  everything.Aged = {2, 3};
  everything.PrunedWorking = 2;
  everything.StoredBytes = 1536;
  everything.ReclaimedBytes = 1048576;

  history::GCReport clean;
  clean.RevisionCount = 1;
  clean.WithContents = 1;
  clean.SegmentCount = 1;
  clean.StoredBytes = 300;

  // Working revisions leave the log here but no segment goes with them, so ReclaimedBytes stays
  // zero and the closing line must read 0 B reclaimed.
  history::GCReport pruned_only = clean;
  pruned_only.WorkingCount = 1;
  pruned_only.PrunedWorking = 1;

  struct Case {
    const char* name;
    bool dry_run;
    history::GCReport report;
    std::string want;
  };
  const std::vector<Case> cases = {
      // "with contents" is one wider than its field, so its count stands one
      // column right of the other counts.
      {"every line, dry run", true, everything,
       "/h\n\n"
       "  revisions      12\n"
       "    with contents 9  (replayable)\n"
       "    header only  3  (contents dropped; `log --backfill` can rebuild them)\n"
       "    working      2  (snapshots of uncommitted trees)\n"
       "  segments       4\n"
       "  stored         2 KB\n"
       "\nWould remove:\n"
       "  1 orphaned segment(s) — on disk, referred to by no revision\n"
       "  2 segment(s) past the age cutoff; those revisions keep their summary line\n"
       "  2 working revision(s) from the log\n"
       "  1.0 MB reclaimed\n"},
      {"nothing to remove", false, clean,
       "/h\n\n"
       "  revisions      1\n"
       "    with contents 1  (replayable)\n"
       "  segments       1\n"
       "  stored         300 B\n"
       "\nNothing to remove.\n"},
      {"only working revisions removed", false, pruned_only,
       "/h\n\n"
       "  revisions      1\n"
       "    with contents 1  (replayable)\n"
       "    working      1  (snapshots of uncommitted trees)\n"
       "  segments       1\n"
       "  stored         300 B\n"
       "\nRemoved:\n"
       "  1 working revision(s) from the log\n"
       "  0 B reclaimed\n"},
      {"no revisions", false, history::GCReport{}, "/h\n\nNo revisions recorded.\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(renderGC(c.dry_run, "/h", c.report), c.want) << c.name;
}

class GCCommandTest : public testing::HistoryCommandTest {
 protected:
  // Ages are counted back from the current time, so a revision recorded as 95 days old stays on
  // the same side of a 90-day cutoff whenever the test is run.
  static std::string daysAgo(int64_t days) {
    return base::format_rfc3339_utc(std::chrono::system_clock::now() - GCDays(days));
  }

  // A committed revision with contents; each epoch is a segment of its own.
  void recordAt(std::string_view short_id, int64_t days_ago, std::string epoch, bool dirty = false) {
    // The third argument is forty copies of the first character, so 1000001 gives forty ones. An
    // empty short_id would have no first character to take.
    history::Entry e = revision(short_id, daysAgo(days_ago), std::string(40, short_id[0]), std::move(epoch));
    // A dirty tree is what makes gc count a revision as working; Git must already be filled in by
    // revision for this to be set.
    e.Git->dirty = dirty;
    record(e, std::vector{moduleLine(short_id)});
  }

  // Segment 1: revisions of 100 and 80 days ago; segment 2: of 120 and 95.
  void recordMixedAndOld() {
    // Segments are numbered in the order their epochs are first recorded, not by age: the
    // 120-day-old revision comes third and lands in segment 2.
    recordAt("1000001", 100, "aaaaaa000000");
    recordAt("1000002", 80, "aaaaaa000000");
    recordAt("2000001", 120, "bbbbbb000000");
    recordAt("2000002", 95, "bbbbbb000000");
  }

  // Writes a contents file without any log entry, so no revision refers to the segment and gc sees
  // garbage.
  void addOrphan(int64_t segment, size_t bytes) {
    writeFile(history::RevisionPath(root_, segment, 1), std::string(bytes, 'x'));
  }

  bool hasSegment(int64_t segment) const { return std::filesystem::exists(history::SegmentDir(root_, segment)); }

  // Uses one number for both the total and the replayable count, so it fits only histories where
  // no revision has lost its contents. The sizes are read from disk during the call, so the listed
  // segments must still exist then.
  std::string holdings(int64_t revisions, const std::vector<int64_t>& segments) const {
    return fmt::format("  revisions      {}\n    with contents {}  (replayable)\n  segments       {}\n  stored         {}\n",
                       revisions, revisions, segments.size(), humanBytes(history::segmentBytes(root_, segments)));
  }
};

TEST_F(GCCommandTest, NoFlagsOnAHistoryWithoutGarbage) {
  recordAt("1000001", 2, "aaaaaa000000");
  recordAt("2000001", 1, "bbbbbb000000");
  EXPECT_EQ(r_.GC({repo_}), 0) << err_;
  EXPECT_EQ(out_, root_ + "\n\n" + holdings(2, {1, 2}) + "\nNothing to remove.\n");
  EXPECT_EQ(err_, "");
}

TEST_F(GCCommandTest, OrphanedSegmentUnderDryRunAndApplied) {
  recordAt("1000001", 1, "aaaaaa000000");
  addOrphan(9, 2048);
  // Shared by both runs, which must differ only in the leading verb. The orphan's 2048 bytes
  // account for the 2 KB.
  const std::string removal =
      ":\n  1 orphaned segment(s) — on disk, referred to by no revision\n  2 KB reclaimed\n";

  EXPECT_EQ(r_.GC({"--dry-run", repo_}), 0) << err_;
  EXPECT_EQ(out_, root_ + "\n\n" + holdings(1, {1, 9}) + "\nWould remove" + removal);
  EXPECT_TRUE(hasSegment(9));

  // The dry run left segment 9 in place, so the second run finds the same garbage and this time
  // deletes it.
  clearOutput();
  EXPECT_EQ(r_.GC({repo_}), 0) << err_;
  EXPECT_THAT(out_, EndsWith("\nRemoved" + removal));
  EXPECT_FALSE(hasSegment(9));
  EXPECT_TRUE(hasSegment(1));
}

TEST_F(GCCommandTest, ThinningDropsWholeOldSegmentsAndTheirRevisionsBecomeHeaderOnly) {
  recordMixedAndOld();
  // Measured before the command runs, because segment 2 is gone afterwards.
  const std::string reclaimed = humanBytes(history::segmentBytes(root_, {2}));
  EXPECT_EQ(r_.GC({"--thin-older-than", "90d", repo_}), 0) << err_;
  EXPECT_THAT(out_, EndsWith("\nRemoved:\n"
                             "  1 segment(s) past the age cutoff; those revisions keep their summary line\n  " +
                             reclaimed + " reclaimed\n"));
  EXPECT_TRUE(hasSegment(1)) << "revisions of 100 and 80 days ago share a segment, which stays";
  EXPECT_FALSE(hasSegment(2));

  clearOutput();
  // A second run without flags reads back what thinning left: the two revisions of segment 2 are
  // still counted, now as header only, and nothing is left over as garbage.
  EXPECT_EQ(r_.GC({repo_}), 0) << err_;
  EXPECT_THAT(out_, HasSubstr("  revisions      4\n"
                              "    with contents 2  (replayable)\n"
                              "    header only  2  (contents dropped; `log --backfill` can rebuild them)\n"
                              "  segments       1\n"));
  EXPECT_THAT(out_, EndsWith("\nNothing to remove.\n"));
  auto entries = history::Read(root_);
  ASSERT_TRUE(entries.ok()) << entries.error().message();
  EXPECT_EQ(entries->size(), 4u) << "thinning keeps every summary line";
}

TEST_F(GCCommandTest, AgeTexts) {
  struct Case {
    const char* age;
    std::vector<int64_t> remaining;
  };
  // A segment goes only when its newest revision is past the cutoff. Those are 80 days old in
  // segment 1 and 95 in segment 2, so 96d removes neither, 2160h (2160 / 24 = 90 days) removes the
  // second, and 720h (30 days) removes both.
  const std::vector<Case> cases = {
      {"0d", {1, 2}},     // a cutoff needs a positive age
      {"96d", {1, 2}},    // each segment has a revision newer than the cutoff
      {"2160h", {1}},     // 90 days as a duration
      {"720h", {}},
      {"1.5h", {}},
  };
  for (const Case& c : cases) {
    // Earlier rows may have removed segments, so each row starts from an empty history and records
    // the same four revisions again.
    std::filesystem::remove_all(root_);
    recordMixedAndOld();
    clearOutput();
    EXPECT_EQ(r_.GC({"--thin-older-than=" + std::string(c.age), repo_}), 0) << c.age << ": " << err_;
    std::vector<int64_t> remaining;
    for (int64_t s : {1, 2}) {
      if (hasSegment(s)) remaining.push_back(s);
    }
    EXPECT_EQ(remaining, c.remaining) << c.age;
  }
}

TEST_F(GCCommandTest, RejectedAgesAreFatalAndRemoveNothing) {
  recordAt("1000001", 1, "aaaaaa000000");
  addOrphan(9, 10);
  // One bad form each: a negative age, a number without a unit, a unit without a number, and text
  // after the unit. Although -5d looks like a flag, the flag parser takes it as the value, so it
  // reaches the age check.
  for (const char* age : {"-5d", "90", "d", "5days"}) {
    clearOutput();
    EXPECT_EQ(r_.GC({"--thin-older-than", age, repo_}), 2) << age;
    EXPECT_EQ(err_, fmt::format("tarvo gc: --thin-older-than {} is neither a day count (90d) nor a duration (720h)\n",
                                base::quote(age)));
    EXPECT_EQ(out_, "");
  }
  // An accepted run would have removed this orphan, so its survival shows that collection did not
  // start.
  EXPECT_TRUE(hasSegment(9));
}

// Both revisions of segment 2 are working ones. Once their log lines go, nothing refers to the
// segment, so the same run also reports and removes it as orphaned.
TEST_F(GCCommandTest, PruneWorkingRemovesWorkingRevisionsAndTheirSegment) {
  recordAt("1000001", 3, "aaaaaa000000");
  recordAt("2000001", 2, "bbbbbb000000", /*dirty=*/true);
  recordAt("2000002", 1, "bbbbbb000000", /*dirty=*/true);
  const std::string reclaimed = humanBytes(history::segmentBytes(root_, {2}));

  EXPECT_EQ(r_.GC({"--prune-working", repo_}), 0) << err_;
  // The holdings describe the history as it was before the removal, so the two working revisions
  // are still counted here.
  EXPECT_THAT(out_, HasSubstr("    working      2  (snapshots of uncommitted trees)\n"));
  EXPECT_THAT(out_, EndsWith("\nRemoved:\n"
                             "  1 orphaned segment(s) — on disk, referred to by no revision\n"
                             "  2 working revision(s) from the log\n  " +
                             reclaimed + " reclaimed\n"));
  EXPECT_FALSE(hasSegment(2));
  auto entries = history::Read(root_);
  ASSERT_TRUE(entries.ok()) << entries.error().message();
  // This has to stop the test on a mismatch, since the next line indexes the first entry.
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].ID, testing::revisionID("1000001"));
}

TEST_F(GCCommandTest, RepositoryWithoutHistory) {
  EXPECT_EQ(r_.GC({repo_}), 0) << err_;
  EXPECT_EQ(out_, root_ + "\n\nNo revisions recorded.\n");
  // Asking about a history that does not exist must not create its directory.
  EXPECT_FALSE(std::filesystem::exists(root_));
}

TEST_F(GCCommandTest, UsageAndFatalErrors) {
  const std::string usage_head =
      "Usage: tarvo gc [flags] [repo_path|config_path]\n\n"
      "Report what this repository's architecture history holds, and remove what it no\n"
      "longer needs.\n\n";
  const std::string flags =
      "Flags:\n"
      "  -dry-run\n    \treport what would be removed and change nothing\n"
      "  -prune-working\n    \tremove working revisions (snapshots of uncommitted trees) from the log entirely\n"
      "  -thin-older-than string\n    \tdrop the stored contents of revisions older than this (e.g. 90d, 720h); "
      "their summary lines stay\n";

  // Help goes to standard error like any usage text, but the status is 0, whereas the unknown flag
  // below ends with 2.
  EXPECT_EQ(r_.GC({"-h"}), 0);
  EXPECT_THAT(err_, StartsWith(usage_head));
  EXPECT_THAT(err_, HasSubstr("complete, and only replay is lost. `log --backfill` can rebuild them.\n\n" + flags));
  EXPECT_THAT(err_, EndsWith(flags));

  clearOutput();
  EXPECT_EQ(r_.GC({"--bogus", repo_}), 2);
  EXPECT_THAT(err_, StartsWith("flag provided but not defined: -bogus\n" + usage_head));

  clearOutput();
  // The unclosed list makes the configuration unreadable. Only the command's prefix is compared,
  // which leaves the parser's own wording free to change.
  writeFile(repo_ + "/skelda.yaml", "history: [unclosed\n");
  EXPECT_EQ(r_.GC({repo_}), 2);
  EXPECT_THAT(err_, StartsWith("tarvo gc: "));
  EXPECT_EQ(out_, "");
}

TEST_F(GCCommandTest, CollectionErrorsAreFatal) {
  recordAt("1000001", 1, "aaaaaa000000");
  writeFile(root_ + "/format", "7\n");
  EXPECT_EQ(r_.GC({repo_}), 2);
  // The message follows the prefix directly; a failure to find the root would first say "cannot
  // locate the history".
  EXPECT_THAT(err_, StartsWith("tarvo gc: the history at " + root_ + " declares store format \"7\""));
  EXPECT_EQ(out_, "");
}

}  // namespace
}  // namespace tarvo::command
