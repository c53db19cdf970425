/*
 * Runs the log command against a recorded history and compares its text, streams and status, then
 * checks the two formatters that its lines are built from. The command tests share a fixture whose
 * revision helper makes an entry and whose record stores it; each test alters the entry between
 * those two steps. After a run, out_ and err_ hold the two streams, and clearOutput separates one
 * run from the next within a test. Expected listings are spelled out in full where the layout
 * matters and reduced to ids where only the selection does.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "pkg/command/history_cmd_fixture.h"
#include "pkg/command/history_common.h"

namespace tarvo::command {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::HistoryCommandTest;
using testing::ScopedEnv;

// Full 40-digit ids, of which the listing prints the first twelve.
const std::string kCommitA = "a1b2c3d4e5f6a1b2c3d4e5f6a1b2c3d4e5f6a1b2";
const std::string kCommitB = "0f9e8d7c6b5a0f9e8d7c6b5a0f9e8d7c6b5a0f9e";

// The short ids that begin the lines of a one-line listing.
std::vector<std::string> listedIDs(const std::string& text) {
  std::vector<std::string> ids;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) ids.push_back(line.substr(0, 7));
  return ids;
}

using LogCommandTest = HistoryCommandTest;

// Covers order, the working filter, the epoch seam and the stat lines in one exact comparison.
TEST_F(LogCommandTest, OnelineListsCommittedRevisionsOldestFirst) {
  auto later = revision("9c0d4e1", "2026-08-01T10:05:00Z", kCommitB, "bbbbbb111111");
  later.Summary.FindingsNew = 1;
  later.Summary.FactsAdded = 3;
  later.Summary.EdgesAdded = 2;
  // Given with symbol first but expected with dependency first, so the printed order does not
  // depend on insertion. One negative and one positive count cover both signs.
  later.Summary.ByKind = {{"symbol", -2}, {"dependency", 1}};
  auto first = revision("3f2a1bc", "2026-08-01T10:00:00Z", kCommitA);
  first.Summary.Initial = true;
  first.Summary.FactCount = 42;
  first.Summary.InsightCount = 1;
  auto working = revision("7777777", "2026-08-01T10:02:00Z", kCommitA);
  // Its time lies between the other two, so it would show up in the middle of the listing if the
  // filter let it through.
  working.Git->dirty = true;
  // Recorded out of time order: the listing follows the times.
  record(later);
  record(first);
  record(working);

  EXPECT_EQ(r_.Log({"--stat", repo_}), 0) << err_;
  // The seam appears once, between the default epoch and the one given to the later entry.
  // shortDate prints local time, so the expected hours hold where the local zone is UTC.
  EXPECT_EQ(out_,
            "3f2a1bc  2026-08-01 10:00  (a1b2c3d4e5f6, main)  initial: 42 facts, 1 findings\n"
            "  ══ epoch changed (aaaaaa → bbbbbb) — the delta below is rebuild noise, not a change to the code\n"
            "9c0d4e1  2026-08-01 10:05  (0f9e8d7c6b5a, main)  1 new finding · +3 facts · +2 edges\n"
            "         dependency   +1\n"
            "         symbol       -2\n");
  EXPECT_EQ(err_, "");
}

// Five revisions are recorded once and then listed under different flags, so each case shows the
// effect of its flags alone.
TEST_F(LogCommandTest, FiltersSelectRevisions) {
  record(revision("c100000", "2026-08-01T10:00:00Z", kCommitA));
  record(revision("c200000", "2026-08-01T10:05:00Z", kCommitA));
  auto working = revision("e000000", "2026-08-01T10:07:00Z", kCommitA);
  // An entry without git information counts as working even though nothing marks it dirty, which
  // is why e000000 is expected only with --all.
  working.Git.reset();
  record(working);
  record(revision("c300000", "2026-08-01T10:10:00Z", kCommitB));
  // An unreadable time sorts after the readable ones, so this entry ends every list and is the one
  // that -n 1 keeps.
  record(revision("f000000", "not a time", kCommitB));

  struct Case {
    std::vector<std::string> flags;
    std::vector<std::string> want;
  };
  // The limit keeps the newest end: -n 2 leaves the last two of four. The second --since value is
  // the first one written with another offset, so both must select the same entries. The two
  // durations count back from the clock at run time: 87600h is 3650 days and reaches past all the
  // readable times, while 1h is meant to leave just the unreadable one.
  const std::vector<Case> cases = {
      {{}, {"c100000", "c200000", "c300000", "f000000"}},
      {{"-n", "2"}, {"c300000", "f000000"}},
      {{"-n=0"}, {"c100000", "c200000", "c300000", "f000000"}},
      // A revision exactly at the cutoff stays; one whose time does not read always does.
      {{"--since=2026-08-01T10:05:00Z"}, {"c200000", "c300000", "f000000"}},
      {{"--since", "2026-08-01T12:05:00+02:00"}, {"c200000", "c300000", "f000000"}},
      {{"--since=87600h"}, {"c100000", "c200000", "c300000", "f000000"}},
      {{"--since=1h"}, {"f000000"}},
      {{"--all"}, {"c100000", "c200000", "e000000", "c300000", "f000000"}},
      {{"--all", "-n", "1"}, {"f000000"}},
  };
  for (const auto& c : cases) {
    clearOutput();
    auto args = c.flags;
    args.push_back(repo_);
    EXPECT_EQ(r_.Log(args), 0) << ::testing::PrintToString(c.flags) << err_;
    EXPECT_EQ(listedIDs(out_), c.want) << ::testing::PrintToString(c.flags);
  }
}

// All the entries are dirty, so the default listing has nothing to show and every revision is
// counted as hidden.
TEST_F(LogCommandTest, EmptySelectionAndJSON) {
  for (const char* id : {"1000000", "2000000", "3000000"}) {
    // The three share one time, so their order rests on how ties are sorted.
    auto e = revision(id, "2026-08-01T10:00:00Z", kCommitA);
    e.Git->dirty = true;
    record(e);
  }
  EXPECT_EQ(r_.Log({repo_}), 0);
  EXPECT_EQ(out_, "");
  // The message goes to standard error and the status stays 0: an empty selection is not a
  // failure.
  EXPECT_EQ(err_, "No committed revisions recorded yet (3 revisions hidden by the filters — try --all).\n");

  clearOutput();
  EXPECT_EQ(r_.Log({"--all", repo_}), 0);
  EXPECT_THAT(out_, HasSubstr("(a1b2c3d4e5f6, main, dirty)  "));

  clearOutput();
  EXPECT_EQ(r_.Log({"--json", repo_}), 0);
  // JSON output gives an empty array here, not the sentence the plain listing prints.
  EXPECT_EQ(out_, "[]\n");

  clearOutput();
  EXPECT_EQ(r_.Log({"--json", "--all", "-n", "1", repo_}), 0);
  // With equal times the limit keeps the entry recorded last.
  EXPECT_THAT(out_, StartsWith("[\n  {\n    \"id\": \"sha256:3000000"));
  EXPECT_THAT(out_, HasSubstr("\n    \"git\": {\n"));
  EXPECT_THAT(out_, EndsWith("\n  }\n]\n"));
}

// One root, two children of it and a merge of both: the smallest history that opens a second lane
// and closes it again.
TEST_F(LogCommandTest, GraphDrawsForkAndMerge) {
  const std::string a(40, 'a'), b(40, 'b'), c(40, 'c'), d(40, 'd');
  auto root = revision("aaaaaaa", "2026-08-01T10:00:00Z", a);
  root.Summary.Initial = true;
  auto left = revision("bbbbbbb", "2026-08-01T10:05:00Z", b);
  left.Parents = {a};
  auto right = revision("ccccccc", "2026-08-01T10:10:00Z", c);
  // Its parent is row 0 while the row above it is row 1, which is what brings out the note on
  // observation order.
  right.Parents = {a};
  right.Summary.ByKind = {{"module", 1}};
  // The epoch differs only here, so the seam has to be drawn across both lanes.
  auto merge = revision("ddddddd", "2026-08-01T10:15:00Z", d, "ffffff000000");
  merge.Parents = {b, c};
  for (const auto& e : {root, left, right, merge}) record(e);

  EXPECT_EQ(r_.Log({"--graph", "--stat", repo_}), 0) << err_;
  // The widest prefix has four columns, so single-lane rows are padded to four and the stat line
  // starts after 4 + 9 blanks.
  EXPECT_EQ(out_,
            "*   aaaaaaa  2026-08-01 10:00  (aaaaaaaaaaaa, main)  initial: 0 facts, 0 findings\n"
            "|\\\n"
            "* | bbbbbbb  2026-08-01 10:05  (bbbbbbbbbbbb, main)  no architectural change\n"
            "| * ccccccc  2026-08-01 10:10  (cccccccccccc, main)  no architectural change\n"
            "             module       +1\n"
            "|/\n"
            "| | ══ epoch changed (aaaaaa → ffffff) — the delta below is rebuild noise, not a change to the code\n"
            "*   ddddddd  2026-08-01 10:15  (dddddddddddd, main)  no architectural change\n");
  // The three checks together pin the order of the notes: the one on ancestry first, the one on
  // observation order last.
  EXPECT_THAT(err_, StartsWith("note: the repository could not be read, so the shape below uses the parent\n"));
  EXPECT_THAT(err_, HasSubstr("\nnote: some revisions below do not follow the one printed above them — work moved\n"));
  EXPECT_THAT(err_, EndsWith("For the ancestry delta use `tarvo diff <a>..<b>`.\n"));
}

TEST_F(LogCommandTest, GraphOfTimelineNotesMultiRepo) {
  auto first = revision("1111111", "2026-08-01T10:00:00Z", "");
  // Without git information the entry is a working one, so the run below needs --all to see it.
  first.Git.reset();
  // The second repository has no commit. It is left out of the decorations but still counts
  // towards the two in the note.
  first.Repos = {{"api", "abc", false}, {"web", "", false}};
  record(first);
  EXPECT_EQ(r_.Log({"--graph", "--all", repo_}), 0);
  EXPECT_EQ(out_, "* 1111111  2026-08-01 10:00  (api@abc)  no architectural change\n");
  EXPECT_THAT(err_, StartsWith("note: this history covers 2 repositories. A multi-repo graph has one commit\n"));
  EXPECT_THAT(err_, HasSubstr("\nnote: no commit ancestry is available, so the revisions below are strung together\n"));
}

// Each case is matched on a part of standard error, and standard output has to stay empty in all
// of them, the help text included.
TEST_F(LogCommandTest, UsageAndFatalErrors) {
  record(revision("1111111", "2026-08-01T10:00:00Z", kCommitA));
  struct Case {
    std::vector<std::string> args;
    std::string want_err;  // a part of standard error
    // Most cases expect the fatal status; asking for help overrides it with 0.
    int status = 2;
  };
  const std::vector<Case> cases = {
      {{"--since=soon"},
       "tarvo log: --since \"soon\" is neither a time (2026-08-01T00:00:00Z) nor a duration (72h)\n"},
      {{"--bogus"}, "flag provided but not defined: -bogus\nUsage: tarvo log [flags] [repo_path|config_path]\n\n"},
      {{"-h"}, "`history:` / `enabled: false` in your config.\n\nFlags:\n  -all\n", 0},
      {{"-n=many"}, "Usage: tarvo log"},
      {{"--backfill"}, "is not a git repository, so there is no commit history to walk\n"},
  };
  for (const auto& c : cases) {
    clearOutput();
    auto args = c.args;
    args.push_back(repo_);
    EXPECT_EQ(r_.Log(args), c.status) << ::testing::PrintToString(c.args);
    EXPECT_THAT(err_, HasSubstr(c.want_err)) << ::testing::PrintToString(c.args);
    EXPECT_EQ(out_, "");
  }
}

TEST_F(LogCommandTest, ConfigurationThatDoesNotLoadIsFatal) {
  // The value is not a boolean, so loading fails, and the message has to name the file at fault.
  writeFile(repo_ + "/skelda.yaml", "history:\n  enabled: maybe\n");
  EXPECT_EQ(r_.Log({repo_}), 2);
  EXPECT_THAT(err_, StartsWith("tarvo log: "));
  EXPECT_THAT(err_, HasSubstr(repo_ + "/skelda.yaml"));

  clearOutput();
  // The show command is given the file itself rather than its directory and must fail the same way
  // under its own name.
  EXPECT_EQ(r_.Show({repo_ + "/skelda.yaml"}), 2);
  EXPECT_THAT(err_, StartsWith("tarvo show: "));
}

TEST_F(LogCommandTest, NoHistoryReport) {
  // No configuration file: the defaults, and the history under HOME.
  std::string bare = base_ + "/bare";
  std::filesystem::create_directories(bare);
  EXPECT_EQ(r_.Log({bare}), 0);
  EXPECT_THAT(err_, StartsWith("No architecture history for " + bare +
                               ".\n\nRecording is on — nothing has been snapshotted yet.\n"
                               "Run `tarvo --generate` and the first revision lands in\n" +
                               base_ + "/home/.tarvo/graphs/"));
  EXPECT_EQ(out_, "");

  // Points at the fixture's history directory, where this test records nothing, so the run gets as
  // far as the report that explains why.
  const std::string off = fmt::format("repo: {}\nhistory:\n  dir: {}\n  enabled: false\n", repo_, root_);
  struct Case {
    std::string config;  // where the configuration lives
    std::string arg;
    std::string edit;    // the file the report names
  };
  // The configuration sits in the repository, in a folder below it, and outside it.
  const std::vector<Case> cases = {
      {repo_ + "/skelda.yaml", repo_, repo_ + "/skelda.yaml"},
      {repo_ + "/conf/tarvo.yaml", repo_ + "/conf/tarvo.yaml", repo_ + "/conf/tarvo.yaml"},
      // A file outside the repository is not the one to edit.
      {base_ + "/elsewhere.yaml", base_ + "/elsewhere.yaml", repo_ + "/skelda.yaml"},
  };
  for (const auto& c : cases) {
    clearOutput();
    writeFile(c.config, off);
    EXPECT_EQ(r_.Log({c.arg}), 0) << c.config;
    EXPECT_EQ(err_, "No architecture history for " + repo_ + ".\n\nRecording is turned off in " + c.edit +
                        " (history.enabled: false).\n"
                        "Remove that line, or set it to true, and every snapshot after it becomes a revision.\n")
        << c.config;
  }
}

TEST(HistoryLineFormat, ShortDateInLocalTime) {
  // In a POSIX zone string the offset counts westward, so XST-2 is two hours ahead of UTC.
  ScopedEnv tz("TZ", "XST-2");
  EXPECT_EQ(shortDate("2026-08-01T10:00:00Z"), "2026-08-01 12:00");
  // 23:30:59 at -01:00 is 00:30:59 UTC on the next day, hence 02:30 local time; the seconds are
  // dropped, not rounded.
  EXPECT_EQ(shortDate("2026-08-01T23:30:59-01:00"), "2026-08-02 02:30");
  // Text that is not a time comes back unchanged.
  EXPECT_EQ(shortDate("yesterday"), "yesterday");
}

TEST(HistoryLineFormat, Decorations) {
  history::Entry bare;
  EXPECT_EQ(decorations(bare), "");

  history::Entry full;
  full.Git = facts::GitInfo{"main", kCommitA, false, ""};
  full.Refs = {"v1.2"};
  full.Origin = "laptop";
  EXPECT_EQ(decorations(full), "(a1b2c3d4e5f6, main, v1.2, from laptop)  ");

  history::Entry dirty;
  dirty.Git = facts::GitInfo{"", kCommitB, true, ""};
  dirty.Summary.Incomparable = true;
  // An empty commit drops the repository from the line, while a blank one is shown as (unknown).
  dirty.Repos = {{"api", kCommitA, false}, {"web", "", false}, {"ops", " ", false}};
  EXPECT_EQ(decorations(dirty), "(0f9e8d7c6b5a, dirty, incomparable, api@a1b2c3d4e5f6, ops@(unknown))  ");

  history::Entry unknown;
  // With no commit to print, the dirty mark is left out as well.
  unknown.Git = facts::GitInfo{"", "", true, ""};
  EXPECT_EQ(decorations(unknown), "((unknown))  ");
}

}  // namespace
}  // namespace tarvo::command
