/*
 * Tests the history command at two levels. Flag reordering, the reading of --keep-since and the
 * reports are called directly with hand-built values. The command tests run the real verbs on a
 * store inside the fixture's temporary tree: they record revisions, push them, then check the exit
 * status, the captured streams and the files on disk. Captured text is cleared between runs so
 * that exact comparisons see one run at a time. A second machine is imitated by another repository
 * and another HOME.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "internal/base/format.h"
#include "internal/base/scoped_env.h"
#include "pkg/command/history_cmd.h"
#include "pkg/command/history_cmd_fixture.h"
#include "pkg/history/share.h"

namespace tarvo::command {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::HistoryCommandTest;
using testing::moduleLine;
using testing::revisionID;
using testing::symbolLine;

// flagsFirst

TEST(HistoryFlagsFirstTest, MovesFlagsAheadOfPositionals) {
  // Names stand without dashes and match both spellings, "-repo" and "--repo". A flag missing from
  // this list leaves the next argument alone.
  const std::vector<std::string_view> valued = {"keep-last", "repo"};
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> want;
  };
  // In the row "/s", "--", "--all", "x" the caller's separator is dropped and a new one is put
  // before "/s". That keeps "--all" a positional when the flag parser reads the result. With no
  // positionals left, as in the last row, no separator is added.
  const std::vector<Case> cases = {
      {{}, {}},
      {{"--all", "/s", "/r"}, {"--all", "--", "/s", "/r"}},
      {{"/s", "--all", "/r"}, {"--all", "--", "/s", "/r"}},
      {{"/s", "/r", "-all"}, {"-all", "--", "/s", "/r"}},
      // A valued flag takes the next argument with it, even one with a dash.
      {{"/s", "--keep-last", "3"}, {"--keep-last", "3", "--", "/s"}},
      {{"/s", "--keep-last=3"}, {"--keep-last=3", "--", "/s"}},
      {{"-repo", "-odd", "/s"}, {"-repo", "-odd", "--", "/s"}},
      {{"/s", "--repo"}, {"--repo", "--", "/s"}},
      // An unknown or boolean flag never swallows the store argument.
      {{"--bogus", "/s"}, {"--bogus", "--", "/s"}},
      {{"--all", "/s"}, {"--all", "--", "/s"}},
      // "-" alone is a positional; "--" ends the flags, the rest stand as they are.
      {{"-", "--all"}, {"--all", "--", "-"}},
      {{"/s", "--", "--all", "x"}, {"--", "/s", "--all", "x"}},
      {{"--all", "--"}, {"--all"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(flagsFirst(c.args, valued), c.want) << ::testing::PrintToString(c.args);
  }
}

// parseKeepSince

TEST(HistoryKeepSinceTest, ReadsTimesAndAges) {
  // A fixed now makes the ages checkable by hand: 90 days before 10 September is 12 June, and 720
  // hours are 30 days, giving 11 August.
  const auto now = *base::parse_rfc3339("2026-09-10T12:00:00Z");
  struct Case {
    std::string text;
    std::string want;
  };
  // The second row is the same instant as the first: 02:00 at an offset of +02:00 is midnight UTC.
  const std::vector<Case> cases = {
      {"2026-08-01T00:00:00Z", "2026-08-01T00:00:00Z"},
      {"2026-08-01T02:00:00+02:00", "2026-08-01T00:00:00Z"},
      {"90d", "2026-06-12T12:00:00Z"},
      {"0d", "2026-09-10T12:00:00Z"},
      {"720h", "2026-08-11T12:00:00Z"},
      {"1.5h", "2026-09-10T10:30:00Z"},
  };
  for (const auto& c : cases) {
    auto got = parseKeepSince(c.text, now);
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().message();
    EXPECT_EQ(base::format_rfc3339_utc(*got), c.want) << c.text;
  }
}

TEST(HistoryKeepSinceTest, RefusesOtherTexts) {
  // No expected text depends on now, so the real clock will do. "90" lacks a unit and "2026-08-01"
  // lacks the time of day that RFC 3339 requires.
  const auto now = std::chrono::system_clock::now();
  // A negative age would put the cutoff after now and keep nothing.
  for (const std::string text : {"yesterday", "", "90", "-5d", "-720h", "2026-08-01"}) {
    auto got = parseKeepSince(text, now);
    // Has to stop the test here, because the next check reads error(), which only a failed result
    // has.
    ASSERT_FALSE(got.ok()) << text;
    EXPECT_EQ(got.error().message(), "--keep-since " + base::quote(text) +
                                         " is neither a time (2026-08-01T00:00:00Z) nor an age (90d, 720h)");
  }
}

// Reports

TEST(HistoryRenderTest, PushReport) {
  // Only the required fields are filled at first. The pushed line appears, while zero counts and
  // empty lists produce no line.
  history::PushReport report;
  report.Dir = "/mnt/arch";
  report.Source = "laptop-1a2b3c4d";
  report.Pushed = 2;
  report.NewPayloads = 1;
  EXPECT_EQ(renderPush(report),
            "/mnt/arch (source laptop-1a2b3c4d)\n"
            "  pushed        2 revision(s), 1 payload file(s) new\n");

  // With every optional part filled the lines come in a fixed order. Header-only revisions share
  // one line with their count, but each failure gets its own because it carries its own reason.
  report.AlreadyThere = 4;
  report.SkippedWorking = 3;
  report.HeaderOnly = {"3f2a1bc", "9c0d4e1"};
  report.Failed = {"7777777 (reading seg/000001: no such file)", "8888888 (bad)"};
  EXPECT_EQ(renderPush(report),
            "/mnt/arch (source laptop-1a2b3c4d)\n"
            "  pushed        2 revision(s), 1 payload file(s) new\n"
            "  already there 4\n"
            "  skipped       3 working revision(s) (uncommitted trees; --all pushes them)\n"
            "  skipped       2 header-only revision(s), contents no longer stored locally: 3f2a1bc, 9c0d4e1\n"
            "  skipped       7777777 (reading seg/000001: no such file)\n"
            "  skipped       8888888 (bad)\n");
}

TEST(HistoryRenderTest, PullReport) {
  // An empty pull still prints its pulled line with 0, so the output says that nothing came in.
  history::PullReport report;
  report.Dir = "/mnt/arch";
  report.Repo = "github.com/acme/shop";
  EXPECT_EQ(renderPull(report),
            "/mnt/arch (repo github.com/acme/shop)\n"
            "  pulled        0 revision(s)\n");

  // Pruned and gap revisions are both absent from the store, but only the gap line sends the
  // reader to `verify`, since a pruning was recorded and a gap was not.
  report.Pulled = 2;
  report.AlreadyLocal = 5;
  report.BeyondKeep = 7;
  report.Pruned = {"1111111"};
  report.Gaps = {"2222222", "3333333"};
  EXPECT_EQ(renderPull(report),
            "/mnt/arch (repo github.com/acme/shop)\n"
            "  pulled        2 revision(s)\n"
            "  already local 5\n"
            "  beyond keep   7 older revision(s) left in the store (history.revision_keep)\n"
            "  pruned        1 revision(s) removed from the store by retention (recorded, not lost silently): "
            "1111111\n"
            "  gaps          2 revision(s) the store claims but does not hold: 2222222, 3333333 — run `verify`\n");
}

TEST(HistoryRenderTest, VerifyReport) {
  // The counts add up: 2 verified and 1 pruned make the 3 revisions. Pruned revisions do not
  // prevent the closing all-clear or the status 0.
  history::ShareVerifyReport report;
  report.Dir = "/mnt/arch";
  report.Sources = {"desk-1", "laptop-2"};
  report.Revisions = 3;
  report.Verified = 2;
  report.Pruned = 1;
  EXPECT_EQ(renderVerify(report),
            "/mnt/arch\n"
            "  sources    2 (desk-1, laptop-2)\n"
            "  revisions  3 — 2 verified, 1 pruned by retention\n"
            "\n"
            "Every chain verifies: no gaps, no tampering.\n");
  EXPECT_EQ(verifyExitCode(report), 0);

  // The three rows cover the ways to locate a problem. An ID is cut to its seven digits, a line
  // number without an ID is shown with the source's chain file, and with neither the message
  // stands alone. Kinds are padded to the width of "chain-break".
  report.Problems = {
      {"gap", "desk-1", 0, revisionID("3f2a1bc"), "revision 3f2a1bc is missing"},
      {"chain-break", "laptop-2", 4, "", "chain broken"},
      {"damaged", "laptop-2", 0, "", "no line"},
  };
  // Problems move ahead of the summary, and the all-clear sentence disappears.
  EXPECT_EQ(renderVerify(report),
            "3 problem(s):\n"
            "  gap         3f2a1bc — revision 3f2a1bc is missing\n"
            "  chain-break laptop-2.jsonl:4 — chain broken\n"
            "  damaged     no line\n"
            "\n"
            "/mnt/arch\n"
            "  sources    2 (desk-1, laptop-2)\n"
            "  revisions  3 — 2 verified, 1 pruned by retention\n");
  // Three problems still give 1: the status is a yes or no, not a count.
  EXPECT_EQ(verifyExitCode(report), 1);
}

TEST(HistoryRenderTest, SharedGCReport) {
  // With no removals the report ends at "Nothing to remove." and leaves out the hint about
  // --apply, although Applied is false.
  history::SharedGCReport report;
  report.Dir = "/mnt/arch";
  report.Policy = "keep-last 1";
  report.Revisions = 1;
  report.Kept = 1;
  EXPECT_EQ(renderSharedGC(report),
            "/mnt/arch\n"
            "  revisions  1 — 1 kept under policy keep-last 1\n"
            "\n"
            "Nothing to remove.\n");

  // Removal times print in the local zone, so UTC is pinned here to make 10:00Z read as 10:00 on
  // any machine.
  testing::ScopedEnv tz("TZ", "UTC");
  report.Revisions = 3;
  // The sizes 1000 and 1048 add up to the 2048 set in Bytes, shown as "2 KB". The second row's
  // time does not parse and has to come through unchanged.
  report.Removals = {{revisionID("c100000"), "shop", "2026-08-01T10:00:00Z", "laptop-1", 1000},
                     {revisionID("c200000"), "shop", "not a time", "desk-2", 1048}};
  report.Bytes = 2048;
  // Both outcomes share this text, with "{}" standing for the verb. It is used as a format string,
  // so a literal brace added here would have to be doubled.
  const std::string listing =
      "/mnt/arch\n"
      "  revisions  3 — 1 kept under policy keep-last 1\n"
      "\n"
      "{} 2 revision(s) (2 KB):\n"
      "  c100000  2026-08-01 10:00  shop  (pushed by laptop-1)\n"
      "  c200000  not a time  shop  (pushed by desk-2)\n"
      "\n";
  EXPECT_EQ(renderSharedGC(report),
            fmt::format(fmt::runtime(listing), "Would remove") +
                "Nothing was deleted. Re-run with --apply to prune, which records the removal in the chain.\n");
  // Applying changes only the verb and the closing sentence; the listed revisions stay the same.
  report.Applied = true;
  EXPECT_EQ(renderSharedGC(report),
            fmt::format(fmt::runtime(listing), "Removed") +
                "The prune is recorded in the chain: readers see these as pruned, never as missing.\n");
}

// The command

class HistoryCmdTest : public HistoryCommandTest {
 protected:
  // The source file fixes this machine's name, which the tests then expect in reports and in the
  // chain's file name. The store directory is only named, not created, so tests can check whether
  // a command made it.
  HistoryCmdTest() {
    store_ = base_ + "/store";
    writeFile(base_ + "/home/.tarvo/source", "laptop-1\n");
  }

  // Three committed revisions with contents, one working one.
  void recordThree() {
    // Times rise from c100000 to c300000, and the retention tests rely on that order: keeping one
    // revision keeps c300000.
    record(revision("c100000", "2026-08-01T10:00:00Z", kHistCommitA), std::vector<std::string>{moduleLine("a")});
    record(revision("c200000", "2026-08-02T10:00:00Z", kHistCommitA),
           std::vector<std::string>{moduleLine("a"), symbolLine("b")});
    auto working = revision("e000000", "2026-08-02T11:00:00Z", kHistCommitA);
    // This flag is what makes the revision a working one, which push leaves out unless --all is
    // given. A plain push therefore sends three revisions and --all sends four.
    working.Git->dirty = true;
    record(working, std::vector<std::string>{moduleLine("w")});
    record(revision("c300000", "2026-08-03T10:00:00Z", kHistCommitB), std::vector<std::string>{symbolLine("c")});
  }

  // Entry files carry the revision ID with its colon turned into a dash, so the padding has to
  // stay the same 57 zeros that revisionID uses.
  std::string entryFile(std::string_view short_id) const {
    return store_ + "/entries/sha256-" + std::string(short_id) + std::string(57, '0') + ".json.gz";
  }

  // Full 40-digit commits, so that the shortening to 12 digits shows in the log output.
  static constexpr const char* kHistCommitA = "a1b2c3d4e5f6a1b2c3d4e5f6a1b2c3d4e5f6a1b2";
  static constexpr const char* kHistCommitB = "0f9e8d7c6b5a0f9e8d7c6b5a0f9e8d7c6b5a0f9e";
  std::string store_;
};

// A wrong call returns 2 and a request for help returns 0, but both print the usage on the error
// stream.
TEST_F(HistoryCmdTest, UsageErrorsEndWithStatusTwo) {
  EXPECT_EQ(r_.History({}), 2);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(err_, historyUsage("tarvo"));
  EXPECT_THAT(err_, StartsWith("Usage: tarvo history <push|pull|verify|gc> [store_dir] [flags] "
                               "[repo_path|config_path]\n\nShare the architecture history"));
  EXPECT_THAT(err_, HasSubstr("machine's chain\n  pull    import"));
  EXPECT_THAT(err_, HasSubstr("without --apply\n\nThe store directory is the first argument, or "
                              "`history.shared_dir` in the config.\n"));

  clearOutput();
  // An unknown verb gets the general usage even though a store was given.
  EXPECT_EQ(r_.History({"frobnicate", store_}), 2);
  EXPECT_EQ(err_, historyUsage("tarvo"));

  // Help: the verb's usage alone, and no error; a bad flag: the parser's
  // message first.
  clearOutput();
  EXPECT_EQ(r_.History({"push", "-h"}), 0);
  EXPECT_EQ(err_,
            "Usage: tarvo history push [flags] [store_dir] [repo_path|config_path]\n\n"
            "Copy this machine's recorded revisions into the shared store. Idempotent:\n"
            "a revision already recorded on this machine's chain is not pushed again,\n"
            "and an entry file already in the store is never rewritten — entries are\n"
            "content-addressed, so the same snapshot is the same file everywhere.\n\n"
            "Flags:\n"
            "  -all\n"
            "    \talso push working revisions (snapshots of uncommitted trees)\n");

  clearOutput();
  // Verbs are matched without regard to case, and the usage shows the lower-case name.
  EXPECT_EQ(r_.History({"GC", "--help"}), 0);
  EXPECT_THAT(err_, StartsWith("Usage: tarvo history gc [flags] [store_dir] [repo_path|config_path]\n\n"
                               "Apply a retention policy"));
  EXPECT_THAT(err_, HasSubstr("are kept.\n\nFlags:\n"
                              "  -apply\n"
                              "    \tactually delete; without it the removal is only printed\n"
                              "  -keep-last int\n"
                              "    \tkeep the newest N revisions per repository\n"
                              "  -keep-since string\n"));

  clearOutput();
  EXPECT_EQ(r_.History({"verify", "-h"}), 0);
  // verify has no flags of its own, so its usage has neither "[flags]" nor a list of them.
  EXPECT_THAT(err_, StartsWith("Usage: tarvo history verify [store_dir] [repo_path|config_path]\n\n"));
  EXPECT_THAT(err_, EndsWith("is a gap. Exits 1 when anything is broken, naming each problem.\n"));

  clearOutput();
  EXPECT_EQ(r_.History({"pull", "--bogus", store_}), 2);
  // The parser's message names the flag with one dash, however many were typed.
  EXPECT_THAT(err_, StartsWith("flag provided but not defined: -bogus\nUsage: tarvo history pull "));
  EXPECT_THAT(err_, HasSubstr("  -repo string\n"));

  clearOutput();
  // The store stands before the bad flag, so the check on the disk below proves that a refused
  // command does not create it.
  EXPECT_EQ(r_.History({"gc", store_, "--keep-last", "many"}), 2);
  EXPECT_THAT(err_, HasSubstr("-keep-last"));
  EXPECT_THAT(err_, HasSubstr("Usage: tarvo history gc "));
  EXPECT_FALSE(std::filesystem::exists(store_));
}

TEST_F(HistoryCmdTest, StoreComesFromArgumentOrConfiguration) {
  recordThree();
  // The empty first argument holds the store's place so that repo_ is read as the repository. It
  // counts as no store given, which sends the command to history.shared_dir.
  EXPECT_EQ(r_.History({"push", "", repo_}), 2);
  EXPECT_EQ(err_,
            "tarvo history: no store directory given and history.shared_dir is not set — pass the store as the "
            "first argument, e.g. `tarvo history push /mnt/arch-history`\n");
  EXPECT_EQ(out_, "");

  // A relative shared_dir lies in the repository, wherever the command runs.
  writeFile(repo_ + "/skelda.yaml", fmt::format("history:\n  dir: {}\n  shared_dir: team/store\n", root_));
  clearOutput();
  EXPECT_EQ(r_.History({"push", "", repo_}), 0) << err_;
  EXPECT_THAT(out_, StartsWith(repo_ + "/team/store (source laptop-1)\n"));
  EXPECT_TRUE(std::filesystem::exists(repo_ + "/team/store/format"));

  // The repository's own file cannot point the store outside it; a store
  // the user passes, or a file the user names, can.
  writeFile(repo_ + "/skelda.yaml", fmt::format("history:\n  dir: {}\n  shared_dir: {}\n", root_, store_));
  clearOutput();
  EXPECT_EQ(r_.History({"push", "", repo_}), 2);
  EXPECT_THAT(err_, StartsWith("tarvo history: history.shared_dir \"" + store_ + "\" in config " + repo_ +
                               "/skelda.yaml leads outside the repository " + repo_ + ":"));
  // The refusal has to come before anything is created at the outside path.
  EXPECT_FALSE(std::filesystem::exists(store_));
  clearOutput();
  // Same file and same shared_dir as in the refused run; the only difference is that the user
  // names the file instead of its directory.
  EXPECT_EQ(r_.History({"push", "", repo_ + "/skelda.yaml"}), 0) << err_;
  EXPECT_TRUE(std::filesystem::exists(store_ + "/format"));
}

TEST_F(HistoryCmdTest, PushThenPullOnAnotherMachine) {
  recordThree();
  // The flag may stand anywhere; a trailing slash on the store does not matter.
  EXPECT_EQ(r_.History({"push", store_ + "/", repo_, "--all"}), 0) << err_;
  // The output shows the store without the trailing slash it was given, and the four revisions
  // include the working one because of --all.
  EXPECT_EQ(out_, store_ + " (source laptop-1)\n  pushed        4 revision(s), 4 payload file(s) new\n");
  clearOutput();
  // Without --all the working revision is reported as skipped although the first push stored it,
  // so the counts are 3 already there and 1 skipped.
  EXPECT_EQ(r_.History({"PUSH", store_, repo_}), 0) << err_;
  EXPECT_EQ(out_, store_ +
                      " (source laptop-1)\n"
                      "  pushed        0 revision(s), 0 payload file(s) new\n"
                      "  already there 3\n"
                      "  skipped       1 working revision(s) (uncommitted trees; --all pushes them)\n");

  // The second machine: its own home (source id), repository and history.
  const std::string repo2 = base_ + "/repo2";
  const std::string home2 = base_ + "/home2";
  writeFile(repo2 + "/skelda.yaml", "history:\n  dir: hist\n");
  writeFile(home2 + "/.tarvo/source", "desk-2\n");
  // HOME has to change before the pull, because the source name is read from there: from here to
  // the end of the test the machine is desk-2.
  base::ScopedEnv home("HOME", home2.c_str());
  clearOutput();
  EXPECT_EQ(r_.History({"pull", store_, repo2}), 0) << err_;
  EXPECT_EQ(out_, store_ + " (repo shop)\n  pulled        4 revision(s)\n");
  clearOutput();
  // Naming the repository selects the same one as before, and since all four revisions are local
  // by now, repeating the pull brings in none.
  EXPECT_EQ(r_.History({"pull", "--repo", "shop", store_, repo2}), 0) << err_;
  EXPECT_EQ(out_, store_ + " (repo shop)\n  pulled        0 revision(s)\n  already local 4\n");

  clearOutput();
  EXPECT_EQ(r_.Log({repo2}), 0) << err_;
  // A pulled revision is marked with the machine that pushed it, after the shortened commit and
  // the ref.
  EXPECT_THAT(out_, HasSubstr("c300000  2026-08-03 10:00  (0f9e8d7c6b5a, main, from laptop-1)"));
}

TEST_F(HistoryCmdTest, PullHonoursTheConfiguredRevisionKeep) {
  recordThree();
  ASSERT_EQ(r_.History({"push", store_, repo_}), 0) << err_;
  // HOME stays as it was, so only the repository and its history directory are new: a pull does
  // not need another machine's name.
  const std::string repo2 = base_ + "/repo2";
  writeFile(repo2 + "/skelda.yaml",
            "history:\n  dir: hist\n  revision_keep: 2\n");
  clearOutput();
  // The store holds three revisions, as the working one was not pushed. With a keep of 2 the
  // newest two are taken and one is counted as left behind.
  EXPECT_EQ(r_.History({"pull", store_, repo2}), 0) << err_;
  EXPECT_EQ(out_, store_ +
                      " (repo shop)\n"
                      "  pulled        2 revision(s)\n"
                      "  beyond keep   1 older revision(s) left in the store (history.revision_keep)\n");
}

TEST_F(HistoryCmdTest, VerifyExitsOneOnAGap) {
  recordThree();
  ASSERT_EQ(r_.History({"push", store_, repo_}), 0) << err_;
  clearOutput();
  EXPECT_EQ(r_.History({"verify", store_, repo_}), 0) << err_;
  EXPECT_EQ(out_, store_ +
                      "\n"
                      "  sources    1 (laptop-1)\n"
                      "  revisions  3 — 3 verified, 0 pruned by retention\n"
                      "\n"
                      "Every chain verifies: no gaps, no tampering.\n");

  // Deleting the entry file by hand leaves the chain still listing the revision, with no prune
  // record to explain the loss. That is what makes it a gap.
  ASSERT_TRUE(std::filesystem::remove(entryFile("c200000")));
  clearOutput();
  EXPECT_EQ(r_.History({"verify", store_, repo_}), 1) << err_;
  // The revision count stays at 3 because it comes from what was recorded; only the verified count
  // drops to 2.
  EXPECT_EQ(out_, "1 problem(s):\n"
                  "  gap         c200000 — revision c200000 (recorded by laptop-1) has no stored payload in " +
                      store_ +
                      " and no prune record covers it — a gap: the store is missing data it claims to hold\n"
                      "\n" +
                      store_ +
                      "\n"
                      "  sources    1 (laptop-1)\n"
                      "  revisions  3 — 2 verified, 0 pruned by retention\n");
  // A problem found is a result, so it goes to standard output with status 1. Status 2 and the
  // error stream are for a verification that could not run, as below.
  EXPECT_EQ(err_, "");

  // A directory that is no store cannot be verified at all.
  clearOutput();
  EXPECT_EQ(r_.History({"verify", base_ + "/nothing", repo_}), 2);
  EXPECT_THAT(err_, StartsWith("tarvo history: no shared history store at " + base_ + "/nothing"));
  EXPECT_EQ(out_, "");
}

TEST_F(HistoryCmdTest, GCPrintsBeforeItPrunes) {
  recordThree();
  ASSERT_EQ(r_.History({"push", store_, repo_}), 0) << err_;
  const auto chain = store_ + "/chains/laptop-1.jsonl";
  // Taken before any gc so that the later comparison shows a dry run adds no record to the chain.
  const auto chain_size = std::filesystem::file_size(chain);

  // Without a policy nothing runs.
  clearOutput();
  EXPECT_EQ(r_.History({"gc", store_, repo_}), 2);
  EXPECT_EQ(err_, "tarvo history: shared gc needs a retention policy: --keep-last or --keep-since\n");

  // Both flag spellings and both argument orders have to give the same dry run.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"gc", store_, "--keep-last", "1", repo_},
                                                std::vector<std::string>{"gc", "--keep-last=1", store_, repo_}}) {
    clearOutput();
    EXPECT_EQ(r_.History(args), 0) << err_;
    // The match stops before the byte total, which depends on the size of the stored files.
    EXPECT_THAT(out_, StartsWith(store_ + "\n  revisions  3 — 1 kept under policy keep-last 1\n\nWould remove 2 "
                                          "revision(s) ("));
    EXPECT_THAT(out_, HasSubstr("\n  c100000  2026-08-01 10:00  shop  (pushed by laptop-1)\n"
                                "  c200000  2026-08-02 10:00  shop  (pushed by laptop-1)\n\n"));
    EXPECT_THAT(out_, EndsWith("Nothing was deleted. Re-run with --apply to prune, which records the removal in "
                               "the chain.\n"));
  }
  EXPECT_TRUE(std::filesystem::exists(entryFile("c100000")));
  EXPECT_EQ(std::filesystem::file_size(chain), chain_size);

  clearOutput();
  // No repository is passed here, so gc works from the store and the policy alone.
  EXPECT_EQ(r_.History({"gc", "--apply", store_, "--keep-last", "1"}), 0) << err_;
  EXPECT_THAT(out_, HasSubstr("\nRemoved 2 revision(s) ("));
  EXPECT_THAT(out_, EndsWith("The prune is recorded in the chain: readers see these as pruned, never as missing.\n"));
  // Only now do files disappear: the two older entries go and the newest stays, as the dry run
  // announced.
  EXPECT_FALSE(std::filesystem::exists(entryFile("c100000")));
  EXPECT_TRUE(std::filesystem::exists(entryFile("c300000")));

  clearOutput();
  // The same absence of entry files that counts as a gap elsewhere passes here with status 0,
  // because the prune records account for it: 1 verified and 2 pruned make 3.
  EXPECT_EQ(r_.History({"verify", store_}), 0) << out_ << err_;
  EXPECT_THAT(out_, HasSubstr("  revisions  3 — 1 verified, 2 pruned by retention\n"));
}

TEST_F(HistoryCmdTest, GCKeepSinceReadsAgesAndRefusesWords) {
  recordThree();
  ASSERT_EQ(r_.History({"push", store_, repo_}), 0) << err_;

  clearOutput();
  // A bad cutoff is refused with status 2 before any listing is printed.
  EXPECT_EQ(r_.History({"gc", store_, "--keep-since", "yesterday"}), 2);
  EXPECT_EQ(err_,
            "tarvo history: --keep-since \"yesterday\" is neither a time (2026-08-01T00:00:00Z) nor an age (90d, "
            "720h)\n");
  EXPECT_EQ(out_, "");

  // Ninety days back from now, shown in UTC; the revisions are older than that.
  clearOutput();
  // Read before the command runs, with after read once it is done, so the command's own clock
  // reading falls between them and bounds the cutoff.
  const auto before = std::chrono::system_clock::now() - std::chrono::hours(24 * 90);
  EXPECT_EQ(r_.History({"gc", store_, "--keep-since=90d"}), 0) << err_;
  const auto after = std::chrono::system_clock::now() - std::chrono::hours(24 * 90);
  const std::string head = store_ + "\n  revisions  3 — 0 kept under policy keep-since ";
  ASSERT_THAT(out_, StartsWith(head));
  // Twenty characters are the length of a UTC time in whole seconds, such as 2026-08-01T00:00:00Z.
  auto policy_time = base::parse_rfc3339(out_.substr(head.size(), 20));
  ASSERT_TRUE(policy_time.has_value()) << out_;
  // Index 19 has to be the closing "Z" with the line end right after it, which rules out
  // fractional seconds or a numeric offset.
  EXPECT_EQ(out_.substr(head.size() + 19, 2), "Z\n");
  // The printed cutoff drops fractions of a second and may fall just short of before, hence the
  // second of slack. Dropping them cannot push it past after, so the upper bound needs none.
  EXPECT_GE(*policy_time, before - std::chrono::seconds(1));
  EXPECT_LE(*policy_time, after);
  EXPECT_THAT(out_, HasSubstr("Would remove 3 revision(s)"));
}

}  // namespace
}  // namespace tarvo::command
