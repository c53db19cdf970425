/*
 * Runs Show and Diff against small recorded histories and checks the exit status and the wording
 * on standard output and standard error. A test first records its revisions, often the three of
 * recordThree(), then calls a command and reads out_ and err_; clearOutput() between calls keeps
 * one command's text out of the next comparison. The last part adds a shared store, so that a side
 * comes from local contents, from the store or, after pruning, from neither.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pkg/command/history_cmd_fixture.h"
#include "pkg/history/share_fixture.h"

namespace tarvo::command {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::moduleLine;
using testing::symbolLine;

// 40 characters long, like a full commit hash; headings show the first twelve, so the repeated
// letter tells which revision was printed.
const std::string kShowCommitA(40, 'a');
const std::string kShowCommitB(40, 'b');
const std::string kShowCommitC(40, 'c');

// Three revisions: a and b, then symbol s added, then module b removed.
class ShowDiffTest : public testing::HistoryCommandTest {
 protected:
  // Each step changes one thing, so a neighbouring pair has either additions or removals and never
  // both; the tests can then require one section and forbid the other. The rising times fix which
  // entry is whose predecessor.
  void recordThree() {
    record(revision("3f2a1bc", "2026-08-01T10:00:00Z", kShowCommitA), std::vector{moduleLine("a"), moduleLine("b")});
    record(revision("9c0d4e1", "2026-08-01T10:05:00Z", kShowCommitB),
           std::vector{moduleLine("a"), moduleLine("b"), symbolLine("s")});
    record(revision("5555555", "2026-08-01T10:10:00Z", kShowCommitC), std::vector{moduleLine("a"), symbolLine("s")});
  }
};

TEST_F(ShowDiffTest, ShowDiffsAgainstThePredecessor) {
  recordThree();
  // With only the target given, the newest revision is shown against 9c0d4e1; the one change is
  // the loss of module b.
  EXPECT_EQ(r_.Show({repo_}), 0) << err_;
  EXPECT_THAT(out_, StartsWith("# revision 5555555 · 2026-08-01 10:10 · (cccccccccccc, main)\n\n# Architecture diff\n"));
  EXPECT_THAT(out_, HasSubstr("Facts removed"));
  EXPECT_THAT(out_, Not(HasSubstr("Facts added")));

  // The revision may stand before or after the target, and a path always
  // counts as the target.
  clearOutput();
  EXPECT_EQ(r_.Show({repo_, "9c0d4e1"}), 0) << err_;
  EXPECT_THAT(out_, StartsWith("# revision 9c0d4e1 · 2026-08-01 10:05 · (bbbbbbbbbbbb, main)\n\n"));
  EXPECT_THAT(out_, HasSubstr("Facts added"));

  // A word past the revision that names no path is a mistyped target,
  // never silently dropped.
  clearOutput();
  // No repository is given at all: the stray word is refused before a target is resolved, so none
  // is needed.
  EXPECT_EQ(r_.Show({"9c0d4e1", "../nowhere"}), 2);
  EXPECT_EQ(err_, "tarvo show: \"../nowhere\" is neither a directory (a repository) nor an existing file (a config)\n");
  EXPECT_EQ(out_, "");

  clearOutput();
  EXPECT_EQ(r_.Show({"--json", repo_}), 0) << err_;
  EXPECT_THAT(out_, StartsWith("{\n  \""));
  EXPECT_THAT(out_, EndsWith("}\n"));

  clearOutput();
  // The word nope names no path, so it passes as the revision and fails only when it is looked up
  // in the history.
  EXPECT_EQ(r_.Show({"nope", repo_}), 2);
  EXPECT_THAT(err_, StartsWith("tarvo show: "));
  EXPECT_EQ(out_, "");
}

TEST_F(ShowDiffTest, ShowOfTheFirstRevision) {
  // Set before recording, so that the snapshots carry them and the "built by" line appears.
  tarvo_version_ = "1.4.0";
  extractors_ = {"go", "typescript"};
  recordThree();
  // The focus does not apply to a revision with nothing before it.
  EXPECT_EQ(r_.Show({"--focus=zzz", "3f2a1bc", repo_}), 0) << err_;
  // The whole text is compared, which pins the alignment too: module is padded to 12 columns, one
  // blank follows, then its count of 2.
  EXPECT_EQ(out_,
            "# revision 3f2a1bc · 2026-08-01 10:00 · (aaaaaaaaaaaa, main)\n\n"
            "This is the FIRST recorded revision, so there is nothing before it to compare\n"
            "against. What follows is what the graph held at this point, not what changed.\n\n"
            "  facts     2\n"
            "    module       2\n"
            "  findings  0\n"
            "  built by  tarvo 1.4.0 · extractors go, typescript\n");

  clearOutput();
  EXPECT_EQ(r_.Show({"--json", "3f2a1bc", repo_}), 0) << err_;
  EXPECT_THAT(out_, StartsWith("{\n  \"at\": \"2026-08-01T10:00:00Z\",\n  \"facts\": 2,\n"
                               "  \"facts_by_kind\": {\n    \"module\": 2\n  },\n  \"findings\": 0,\n"
                               "  \"initial\": true,\n"
                               "  \"no_predecessor\": \"this is the first recorded revision, so there is no delta\",\n"
                               "  \"receipt\": {\n"));
  // JSON ends with the full ID, where the text heading has the short form.
  EXPECT_THAT(out_, EndsWith(",\n  \"revision\": \"" + testing::revisionID("3f2a1bc") + "\"\n}\n"));
}

TEST_F(ShowDiffTest, RevisionsWithoutContents) {
  auto first = revision("3f2a1bc", "2026-08-01T10:00:00Z", "");
  // Without Git data the entry has no commit, which selects the "tree it was taken over" wording
  // expected further down.
  first.Git.reset();
  record(first, std::nullopt);
  record(revision("9c0d4e1", "2026-08-01T10:05:00Z", kShowCommitB), std::nullopt);
  record(revision("5555555", "2026-08-01T10:10:00Z", kShowCommitC), std::vector{moduleLine("a")});

  const std::string older =
      " is no longer stored in full — only its summary line survives.\n"
      "Older revisions keep their header and drop their contents; re-snapshot ";
  // The newest revision itself is stored, but its predecessor is not. Both are rebuilt before
  // printing, so not even the heading comes out.
  EXPECT_EQ(r_.Show({repo_}), 2);
  EXPECT_EQ(err_, "tarvo show: the revision before 5555555" + older + kShowCommitB + " to replay it.\n");
  EXPECT_EQ(out_, "");

  clearOutput();
  // The first revision needs its contents too: the failure comes before the step that would print
  // its totals.
  EXPECT_EQ(r_.Show({"3f2a1bc", repo_}), 2);
  EXPECT_EQ(err_, "tarvo show: revision 3f2a1bc" + older + "the tree it was taken over to replay it.\n");

  clearOutput();
  // The left side is rebuilt first, so the message names the oldest revision, although the right
  // one has its contents.
  EXPECT_EQ(r_.Diff({"..", repo_}), 2);
  EXPECT_EQ(err_, "tarvo diff: revision 3f2a1bc" + older + "the tree it was taken over to replay it.\n");
}

TEST_F(ShowDiffTest, DiffRanges) {
  recordThree();
  // The heading shows how each range was resolved: 9c0d4e1.. runs to the newest, ..9c0d4e1 starts
  // at the oldest, and blanks on the left count as nothing. A range given newest first stays in
  // that order.
  struct Case {
    std::string range;
    std::string heading;
  };
  const std::vector<Case> cases = {
      // The bare range, never taken for the parent directory.
      {"..", "# 3f2a1bc..5555555 · 2026-08-01 10:00 → 2026-08-01 10:10\n\n"},
      {"9c0d4e1..", "# 9c0d4e1..5555555 · 2026-08-01 10:05 → 2026-08-01 10:10\n\n"},
      {"..9c0d4e1", "# 3f2a1bc..9c0d4e1 · 2026-08-01 10:00 → 2026-08-01 10:05\n\n"},
      {"  ..9c0d4e1", "# 3f2a1bc..9c0d4e1 · 2026-08-01 10:00 → 2026-08-01 10:05\n\n"},
      {"5555555..3f2a1bc", "# 5555555..3f2a1bc · 2026-08-01 10:10 → 2026-08-01 10:00\n\n"},
  };
  for (const auto& c : cases) {
    clearOutput();
    EXPECT_EQ(r_.Diff({c.range, repo_}), 0) << c.range << err_;
    EXPECT_THAT(out_, StartsWith(c.heading + "# Architecture diff\n")) << c.range;
  }

  // The reversed range lists what the newer revision gained as removed.
  clearOutput();
  ASSERT_EQ(r_.Diff({"9c0d4e1..3f2a1bc", repo_}), 0);
  EXPECT_THAT(out_, HasSubstr("Facts removed"));
  EXPECT_THAT(out_, Not(HasSubstr("Facts added")));

  clearOutput();
  EXPECT_EQ(r_.Diff({"9c0d4e1..9c0d4e1", repo_}), 0);
  EXPECT_EQ(out_, "# 9c0d4e1..9c0d4e1 · 2026-08-01 10:05 → 2026-08-01 10:05\n\nNo architectural change.\n");

  clearOutput();
  EXPECT_EQ(r_.Diff({"--json", "9c0d4e1..9c0d4e1", repo_}), 0);
  EXPECT_THAT(out_, StartsWith("{\n"));
  EXPECT_THAT(out_, Not(HasSubstr("facts_added")));

  clearOutput();
  EXPECT_EQ(r_.Diff({"--focus=s", "3f2a1bc..9c0d4e1", repo_}), 0);
  EXPECT_THAT(out_, HasSubstr("Facts added"));
  clearOutput();
  // The only change here is the loss of module b, which does not touch s, so the focus filters it
  // out.
  EXPECT_EQ(r_.Diff({"--focus=s", "9c0d4e1..5555555", repo_}), 0);
  EXPECT_THAT(out_, Not(HasSubstr("Facts removed")));
}

TEST_F(ShowDiffTest, DiffFailures) {
  recordThree();
  // The repository is appended to each list, so the empty one reaches Diff with a target but no
  // range. A flag error prints the usage text right after its own line.
  struct Case {
    std::vector<std::string> args;
    std::string want;  // the start of standard error
  };
  const std::vector<Case> cases = {
      {{"HEAD~1"}, "tarvo diff: \"HEAD~1\" is not a range — use <revA>..<revB> (either side may be empty)\n"},
      {{}, "tarvo diff: needs a revision range, e.g. `tarvo diff HEAD~5..HEAD`\n"},
      {{"nope.."}, "tarvo diff: left side: "},
      {{"..nope"}, "tarvo diff: right side: "},
      {{"--store=" + base_ + "/no-store", ".."}, "tarvo diff: "},
      {{"--bogus", ".."}, "flag provided but not defined: -bogus\nUsage: tarvo diff [flags] <revA>..<revB>"},
  };
  for (const auto& c : cases) {
    clearOutput();
    auto args = c.args;
    args.push_back(repo_);
    EXPECT_EQ(r_.Diff(args), 2) << ::testing::PrintToString(c.args);
    EXPECT_THAT(err_, StartsWith(c.want)) << ::testing::PrintToString(c.args);
    EXPECT_EQ(out_, "");
  }
}

TEST_F(ShowDiffTest, NoHistoryEndsQuietly) {
  // A missing history is no error: the notice goes to standard error and the status stays 0.
  EXPECT_EQ(r_.Show({repo_}), 0);
  EXPECT_THAT(err_, StartsWith("No architecture history for " + repo_ + ".\n"));
  clearOutput();
  EXPECT_EQ(r_.Diff({"..", repo_}), 0);
  EXPECT_THAT(err_, StartsWith("No architecture history for " + repo_ + ".\n"));
  EXPECT_EQ(out_, "");
}

TEST_F(ShowDiffTest, DiffOverAStoreNamesWhereEachSideCameFrom) {
  using history::testing::ShareTestPayload;
  // Of the four, a is local with contents, b is local as a summary with its contents in the store,
  // and the other two are in the store alone.
  const auto a = revision("3f2a1bc", "2026-08-01T10:00:00Z", kShowCommitA);
  const auto b = revision("9c0d4e1", "2026-08-01T10:05:00Z", kShowCommitB);
  const auto theirs = revision("7777777", "2026-08-01T10:20:00Z", kShowCommitC);
  const auto pruned = revision("8888888", "2026-08-01T10:30:00Z", kShowCommitC);
  record(a, std::vector{moduleLine("a"), moduleLine("b")});
  record(b, std::nullopt);  // its contents live only in the store
  history::testing::ShareStoreFixture store(base_ + "/store");
  // The store's copy of b has symbol s on top of what a holds, so a to b shows additions; the
  // payload of 7777777 keeps module a only, so going there shows removals.
  store.PushRevision("m1", ShareTestPayload(b.ID, "shop", {moduleLine("a"), moduleLine("b"), symbolLine("s")}), b.At,
                     b.Git);
  store.PushRevision("m2", ShareTestPayload(theirs.ID, "shop", {moduleLine("a")}), theirs.At, theirs.Git);
  store.PushRevision("m2", ShareTestPayload(pruned.ID, "shop", {}), pruned.At, pruned.Git);
  store.Prune("m2", {pruned.ID}, "2026-08-02T00:00:00Z", "keep-last 3");
  std::filesystem::remove(history::ShareEntryPath(store.dir(), pruned.ID));

  struct Case {
    std::string range;
    std::string heading;
    std::string section;  // a section the delta must hold
  };
  const std::vector<Case> cases = {
      {"3f2a1bc..9c0d4e1",
       "# 3f2a1bc..9c0d4e1 · 2026-08-01 10:00 → 2026-08-01 10:05 · left from local, right from store:m1\n\n",
       "Facts added"},
      {"9c0d4e1..7777777",
       "# 9c0d4e1..7777777 · 2026-08-01 10:05 → 2026-08-01 10:20 · left from store:m1, right from store:m2\n\n",
       "Facts removed"},
      {"..7777777",
       "# 3f2a1bc..7777777 · 2026-08-01 10:00 → 2026-08-01 10:20 · left from local, right from store:m2\n\n",
       "Facts removed"},
  };
  for (const auto& c : cases) {
    clearOutput();
    // The store directory exists, yet it is no candidate for the target: flag parsing takes it as
    // the value of --store before the remaining words are split.
    EXPECT_EQ(r_.Diff({"--store", store.dir(), c.range, repo_}), 0) << c.range << err_;
    EXPECT_THAT(out_, StartsWith(c.heading + "# Architecture diff\n")) << c.range;
    EXPECT_THAT(out_, HasSubstr(c.section)) << c.range;
  }

  // The newest side by default is the store's latest; its payload is gone by
  // retention, which is said rather than shown as damage.
  clearOutput();
  // The left side loads from the local history; the command fails on the right one and still
  // prints no heading.
  EXPECT_EQ(r_.Diff({"--store", store.dir(), "..", repo_}), 2);
  EXPECT_EQ(err_,
            "tarvo diff: reconstructing revision 8888888 from the shared store: revision 8888888 was pruned from the "
            "shared store by m2 on 2026-08-02T00:00:00Z (policy keep-last 3) — removed by retention, not missing\n");
  EXPECT_EQ(out_, "");

  // Without the store the local history alone cannot rebuild b.
  clearOutput();
  EXPECT_EQ(r_.Diff({"3f2a1bc..9c0d4e1", repo_}), 2);
  EXPECT_THAT(err_, HasSubstr("is no longer stored in full"));
}

}  // namespace
}  // namespace tarvo::command
