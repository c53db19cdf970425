#include "pkg/command/backfill.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/io.h"
#include "internal/base/process.h"
#include "internal/base/utf8.h"
#include "internal/engine/engine.h"
#include "internal/engine/gitinfo.h"
#include "internal/history/write.h"
#include "pkg/bootstrap/engine.h"
#include "pkg/command/engine_factory_test.h"
#include "pkg/command/history_cmd_fixture.h"
#include "pkg/history/blobs.h"
#include "pkg/history/read.h"

namespace tarvo::command {
namespace {

// The tar the tests' own PATH finds.
std::string backfillTestRealTar() {
  std::string_view path = ::getenv("PATH") ? ::getenv("PATH") : "/usr/bin:/bin";
  while (!path.empty()) {
    const size_t colon = path.find(':');
    const std::string candidate = std::string(path.substr(0, colon)) + "/tar";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return "/usr/bin/tar";
}

// A fixture git repository beside the history of HistoryCommandTest, with
// commits at fixed dates, a scratch TMPDIR and a runner whose engine factory
// builds the real engine and counts its calls.
class BackfillTest : public testing::HistoryCommandTest {
 protected:
  BackfillTest() {
    tmp_ = base_ + "/tmp";
    std::filesystem::create_directories(tmp_);
    tmpdir_.emplace("TMPDIR", tmp_);
    git({"init", "-q", "-b", "main"});
    writeFile(repo_ + "/.git/info/exclude", "skelda.yaml\n");
    r_.new_engine = testing::RealEngineFactory(&engines_, notes_);
  }
  ~BackfillTest() override {
    if (notes_) std::fclose(notes_);
  }

  std::string git(std::vector<std::string> words, const std::string& date = "2024-01-01T00:00:00+00:00") {
    std::vector<std::string> argv = {"git", "-C", repo_};
    argv.insert(argv.end(), words.begin(), words.end());
    auto r = base::run_process(
        argv, {"GIT_CONFIG_NOSYSTEM=1", "GIT_AUTHOR_NAME=t", "GIT_AUTHOR_EMAIL=t@example.com", "GIT_COMMITTER_NAME=t",
               "GIT_COMMITTER_EMAIL=t@example.com", "GIT_AUTHOR_DATE=" + date, "GIT_COMMITTER_DATE=" + date});
    EXPECT_TRUE(r.ok() && r->exit_code == 0) << "git " << words.front();
    return r.ok() ? std::string(base::trim_ascii_space(r->out)) : std::string();
  }
  // Commits the whole tree; the new commit's hash.
  std::string commit(const std::string& message, const std::string& date) {
    git({"add", "-A"});
    git({"commit", "-q", "--allow-empty", "-m", message}, date);
    return git({"rev-parse", "HEAD"});
  }
  void tsFile(const std::string& name, const std::string& body) { writeFile(repo_ + "/src/" + name, body); }

  int run(std::vector<std::string> args) {
    clearOutput();
    args.insert(args.begin(), "--backfill");
    args.push_back(repo_);
    return r_.Log(args);
  }
  std::vector<history::Entry> logEntries() const {
    auto read = history::Read(root_);
    return read ? *read : std::vector<history::Entry>{};
  }
  bool tmpEmpty() const { return std::filesystem::is_empty(tmp_); }

  std::string tmp_;
  std::optional<testing::ScopedEnv> tmpdir_;
  std::FILE* notes_ = std::tmpfile();
  int engines_ = 0;
};

// A history of three commits: a README only (plain text: a Markdown one
// would be parsed), then two TypeScript modules, then a third that imports
// them.
class BackfillRunTest : public BackfillTest {
 protected:
  BackfillRunTest() {
    writeFile(repo_ + "/README.txt", "shop\n");
    c_.push_back(commit("start\n\nwith a body", "2024-01-01T10:00:00+00:00"));
    tsFile("a.ts", "export function alpha(): number { return 1; }\n");
    tsFile("b.ts", "export function beta(): number { return 2; }\n");
    c_.push_back(commit("two modules", "2024-01-02T10:00:00+00:00"));
    tsFile("c.ts",
           "import { alpha } from './a';\nimport { beta } from './b';\nexport const gamma = alpha() + beta();\n");
    c_.push_back(commit("third", "2024-01-03T10:00:00+00:00"));
  }
  std::vector<std::string> c_;
};

TEST_F(BackfillRunTest, RecordsEachCommitAsACommittedRevisionAndResumesOnARerun) {
  ASSERT_EQ(run({}), 0) << err_;
  EXPECT_THAT(err_, ::testing::StartsWith("3 commit(s) selected, 0 already recorded, 3 to snapshot.\n"));
  EXPECT_THAT(err_, ::testing::HasSubstr(fmt::format("\r[3/3] {} {}", c_[2].substr(0, 12), std::string(20, ' '))));
  EXPECT_THAT(err_, ::testing::HasSubstr(fmt::format("\r{}\rBackfilled 3 revision(s) in ", std::string(60, ' '))));
  // The README-only commit parsed nothing.
  EXPECT_THAT(err_,
              ::testing::HasSubstr("1 revision(s) extracted thinly (parse errors, or no files parsed). Their graphs "
                                   "are\nsmaller than the code was; treat deltas around them with suspicion.\n"));
  EXPECT_THAT(err_, ::testing::EndsWith("Run `tarvo log` to read it.\n"));
  EXPECT_THAT(err_, ::testing::Not(::testing::HasSubstr("could not be snapshotted")));
  EXPECT_EQ(out_, "");
  EXPECT_EQ(engines_, 1);
  EXPECT_TRUE(tmpEmpty()) << "a scratch tree was left behind";

  const auto entries = logEntries();
  ASSERT_EQ(entries.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const history::Entry& e = entries[i];
    ASSERT_TRUE(e.Git.has_value());
    EXPECT_EQ(e.Git->commit, c_[i]);
    EXPECT_EQ(e.Git->ref, "backfill");
    EXPECT_FALSE(e.Git->dirty);
    EXPECT_EQ(e.Summary.Initial, i == 0);
    EXPECT_EQ(e.Repo, "repo");
    EXPECT_TRUE(e.Blob.has_value());
    EXPECT_EQ(e.Parents, i == 0 ? std::vector<std::string>{} : std::vector<std::string>{c_[i - 1]});
  }
  EXPECT_EQ(entries[1].At, "2024-01-02T10:00:00+00:00");
  EXPECT_GT(entries[1].Summary.FactsAdded, 0);
  EXPECT_GT(entries[2].Summary.FactCount, entries[1].Summary.FactCount);

  // The stored snapshot names the repository, not the scratch tree.
  auto stored = history::Load(root_, entries[2]);
  ASSERT_TRUE(stored.ok()) << stored.error().message();
  EXPECT_EQ((*stored)->meta.repo_path, repo_);
  EXPECT_EQ((*stored)->meta.Label(), "repo");

  ASSERT_EQ(run({}), 0) << err_;
  EXPECT_EQ(err_, "3 commit(s) selected, 3 already recorded, 0 to snapshot.\n");
  EXPECT_EQ(engines_, 1) << "a run with nothing to do built an engine";
  EXPECT_EQ(logEntries().size(), 3u);
}

TEST_F(BackfillRunTest, AFailedCommitIsCountedAndTheNextIsSummarisedAgainstTheLastGoodOne) {
  // A tar that refuses trees holding a file named "poison".
  const std::string bin = base_ + "/bin";
  writeFile(bin + "/tar", "#!/bin/sh\n" + backfillTestRealTar() +
                              " \"$@\" || exit $?\n"
                              "[ -e \"$3/src/poison\" ] && exit 2\nexit 0\n");
  ::chmod((bin + "/tar").c_str(), 0755);
  testing::ScopedEnv path("PATH", bin + ":" + ::getenv("PATH"));
  tsFile("poison", "x\n");
  const std::string bad = commit("poisoned", "2024-01-04T10:00:00+00:00");
  std::filesystem::remove(repo_ + "/src/poison");
  tsFile("d.ts", "export const delta = 4;\n");
  commit("cured", "2024-01-05T10:00:00+00:00");

  ASSERT_EQ(run({}), 0) << err_;
  EXPECT_THAT(err_, ::testing::HasSubstr(fmt::format("\r  {}: extracting the tree at {}: tar: exit status 2\n",
                                                     bad.substr(0, 12), bad.substr(0, 12))));
  EXPECT_THAT(err_, ::testing::HasSubstr("Backfilled 4 revision(s) in "));
  EXPECT_THAT(err_, ::testing::HasSubstr("\n1 commit(s) could not be snapshotted and were left out.\n"));
  EXPECT_TRUE(tmpEmpty());
  const auto entries = logEntries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_FALSE(entries[3].Summary.Initial);
  // Against the third commit: only d.ts's facts are new.
  EXPECT_GT(entries[3].Summary.FactsAdded, 0);
  EXPECT_EQ(entries[3].Summary.FactsRemoved, 0);
}

TEST_F(BackfillRunTest, OlderCommitsBackfilledLaterMoveTheStartOfTheHistory) {
  ASSERT_EQ(run({"-n", "1"}), 0) << err_;
  EXPECT_THAT(err_, ::testing::StartsWith("-n 1: keeping the newest 1 of 3 matching commits; the 2 older ones are NOT "
                                          "backfilled.\n1 commit(s) selected, 0 already recorded, 1 to snapshot.\n"));
  ASSERT_EQ(logEntries().size(), 1u);
  EXPECT_TRUE(logEntries()[0].Summary.Initial);

  ASSERT_EQ(run({}), 0) << err_;
  EXPECT_THAT(err_, ::testing::StartsWith("3 commit(s) selected, 1 already recorded, 2 to snapshot.\n"));
  // The walk stops at the last commit to snapshot: the recorded newest is
  // not visited.
  EXPECT_THAT(err_, ::testing::HasSubstr("\r[2/2] "));
  EXPECT_THAT(err_, ::testing::HasSubstr("Corrected 1 revision(s) that had claimed to be the start of the history.\n"));
  const auto entries = history::SortedByTime(logEntries());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_TRUE(entries[0].Summary.Initial);
  EXPECT_FALSE(entries[2].Summary.Initial);
  EXPECT_GT(entries[2].Summary.FactsAdded, 0);
  EXPECT_EQ(reconcileInitial(root_), 0) << "a second reconciliation found more to correct";
}

TEST_F(BackfillRunTest, AKilledBackfillLeavesWhatItAppendedAndTheRerunFinishes) {
  EXPECT_EXIT(
      {
        int renamed = 0;
        history::setCrashPointForTesting([&](std::string_view at) {
          if (at == "revision renamed" && ++renamed == 2) ::raise(SIGKILL);
        });
        (void)run({});
        ::_exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  ASSERT_EQ(logEntries().size(), 1u);

  ASSERT_EQ(run({}), 0) << err_;
  EXPECT_THAT(err_, ::testing::StartsWith("3 commit(s) selected, 1 already recorded, 2 to snapshot.\n"));
  const auto entries = logEntries();
  ASSERT_EQ(entries.size(), 3u);
  // The second is summarised against the first one's stored snapshot.
  EXPECT_TRUE(entries[0].Summary.Initial);
  EXPECT_FALSE(entries[1].Summary.Initial);
  EXPECT_EQ(entries[1].Git->commit, c_[1]);
  for (const auto& e : entries) EXPECT_TRUE(history::Load(root_, e).ok()) << e.ID;
}

TEST_F(BackfillRunTest, ACancelledRunStopsTheWalkAndLeavesNoTree) {
  const base::Context ctx = base::Context::background().child();
  ctx.cancel();
  EXPECT_EQ(r_.Log(ctx, {"--backfill", repo_}), 2);
  EXPECT_THAT(err_, ::testing::EndsWith("tarvo log: context canceled\n"));
  EXPECT_TRUE(logEntries().empty());
  EXPECT_TRUE(tmpEmpty());
}

TEST_F(BackfillRunTest, ConfiguredRetentionIsHonoured) {
  writeFile(repo_ + "/skelda.yaml", fmt::format("history:\n  dir: {}\n  revision_keep: 2\n  blobs: false\n", root_));
  ASSERT_EQ(run({}), 0) << err_;
  EXPECT_THAT(err_,
              ::testing::StartsWith("revision_keep 2: keeping the newest 2 of 3 matching commits; the 1 older ones are "
                                    "NOT backfilled.\n2 commit(s) selected, 0 already recorded, 2 to snapshot.\n"));
  const auto entries = logEntries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Git->commit, c_[1]);
  for (const auto& e : entries) EXPECT_FALSE(e.Blob.has_value()) << "contents stored with blobs: false";

  // A re-run does not redo what the cap left out.
  ASSERT_EQ(run({}), 0) << err_;
  EXPECT_THAT(err_, ::testing::EndsWith("2 commit(s) selected, 2 already recorded, 0 to snapshot.\n"));
}

TEST_F(BackfillRunTest, TheTreeIsNamedAfterTheLabelLiveRunsGive) {
  git({"remote", "add", "origin", "https://user:secret@githost.example/team/shop-app.git"});
  ASSERT_EQ(run({"-n", "1"}), 0) << err_;
  const auto entries = logEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Repo, "githost.example/team/shop-app");
  auto stored = history::Load(root_, entries[0]);
  ASSERT_TRUE(stored.ok()) << stored.error().message();
  // The facts carry the label the engine gives the tree's directory.
  const std::string label = engine::RepoLabelFor(repo_, "githost.example/team/shop-app");
  ASSERT_EQ(label, "shop-app");
  ASSERT_TRUE((*stored)->facts && !(*stored)->facts->empty());
  for (const facts::Fact& f : *(*stored)->facts) EXPECT_EQ(f.repo.view(), label) << f.name.view();
}

TEST_F(BackfillRunTest, DryRunListsWhatWouldBeSnapshottedCountingOnlyCleanRevisions) {
  // A dirty run on the first commit says nothing about its tree; a clean one
  // on the second does.
  auto recorded = [&](std::string_view short_id, const std::string& sha, bool dirty) {
    history::Entry e = revision(short_id, "2024-02-01T00:00:00Z", sha);
    e.Git->dirty = dirty;
    record(e, std::nullopt);
  };
  recorded("aaaaaaa", c_[0], true);
  recorded("bbbbbbb", c_[1], false);
  ASSERT_EQ(run({"--dry-run"}), 0) << err_;
  EXPECT_EQ(err_, fmt::format("3 commit(s) selected, 1 already recorded, 2 to snapshot.\n"
                              "  {}  2024-01-01T10:00:00+00:00  start\n"
                              "  {}  2024-01-03T10:00:00+00:00  third\n",
                              c_[0].substr(0, 12), c_[2].substr(0, 12)));
  EXPECT_EQ(engines_, 0);
  EXPECT_EQ(logEntries().size(), 2u);
}

TEST_F(BackfillTest, TheListingsDefaultCountIsNoCapOnTheWalk) {
  for (int i = 1; i <= 22; ++i) commit(fmt::format("c{}", i), fmt::format("2024-01-{:02}T10:00:00+00:00", i));
  ASSERT_EQ(run({"--dry-run"}), 0) << err_;
  EXPECT_THAT(err_, ::testing::StartsWith("22 commit(s) selected, 0 already recorded, 22 to snapshot.\n"));
  ASSERT_EQ(run({"--dry-run", "-n", "20"}), 0) << err_;
  EXPECT_THAT(err_, ::testing::StartsWith("-n 20: keeping the newest 20 of 22 matching commits; the 2 older ones are "
                                          "NOT backfilled.\n20 commit(s) selected"));
}

TEST_F(BackfillRunTest, EndsEarlyOnBadInput) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--since", "2099-01-01"}, 0, "No commits match. Try widening --since, or --sample=all.\n"},
      {{"--sample", "weekly"}, 2, "tarvo log: unknown --sample \"weekly\": expected all, merges, tags or daily\n"},
      {{"--sample", "tags"}, 0, "No commits match. Try widening --since, or --sample=all.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(run(c.args), c.status);
    EXPECT_EQ(err_, c.err);
  }
  std::filesystem::remove_all(repo_ + "/.git");
  EXPECT_EQ(run({}), 2);
  EXPECT_EQ(err_, fmt::format("tarvo log: {} is not a git repository, so there is no commit history to walk\n", repo_));
  EXPECT_EQ(engines_, 0);
}

// First-parent line: c1 (annotated tag v1), c2, m (merge of a side commit),
// c4 (lightweight tag v2); c2 and m on one date.
class BackfillSelectTest : public BackfillTest {
 protected:
  BackfillSelectTest() {
    c1_ = commit("one", "2024-01-01T10:00:00+00:00");
    git({"tag", "-a", "v1", "-m", "first release"});
    c2_ = commit("two", "2024-01-02T09:00:00+00:00");
    git({"checkout", "-q", "-b", "side"});
    side_ = commit("side", "2024-01-02T09:30:00+00:00");
    git({"checkout", "-q", "main"});
    git({"merge", "-q", "--no-ff", "-m", "merge side", "side"}, "2024-01-02T11:00:00+00:00");
    m_ = git({"rev-parse", "HEAD"});
    c4_ = commit("four\n\nbody", "2024-01-03T08:00:00+00:00");
    git({"tag", "v2"});
  }
  std::vector<std::string> shas(const std::vector<commitInfo>& commits) {
    std::vector<std::string> out;
    for (const auto& c : commits) out.push_back(c.SHA);
    return out;
  }
  std::string c1_, c2_, side_, m_, c4_;
};

TEST_F(BackfillSelectTest, SamplesPickFromTheFirstParentLine) {
  struct Case {
    std::string sample;
    std::string since;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"", "", {c1_, c2_, m_, c4_}}, {"all", "", {c1_, c2_, m_, c4_}}, {"merges", "", {m_}},
      {"tags", "", {c1_, c4_}},      {"daily", "", {c1_, m_, c4_}},    {"all", "2024-01-02T10:30:00+00:00", {m_, c4_}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample + " " + c.since);
    std::string notes;
    base::StringSink sink(notes);
    auto got = selectCommits(repo_, c.since, c.sample, 0, sink);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(shas(*got), c.want);
    EXPECT_EQ(notes, "");
  }

  std::string notes;
  base::StringSink sink(notes);
  auto merges = selectCommits(repo_, "", "merges", 0, sink);
  ASSERT_TRUE(merges.ok());
  EXPECT_EQ(merges->front().Parents, (std::vector<std::string>{c2_, side_}));
  EXPECT_EQ(merges->front().When, "2024-01-02T11:00:00+00:00");
  EXPECT_EQ(merges->front().Subject, "merge side");
  EXPECT_EQ(merges->front().Ref, "backfill");

  auto tags = selectCommits(repo_, "", "tags", 0, sink);
  ASSERT_TRUE(tags.ok());
  ASSERT_EQ(tags->size(), 2u);
  EXPECT_EQ((*tags)[0].Ref, "v1");
  EXPECT_EQ((*tags)[1].Ref, "v2");

  auto capped = selectCommits(repo_, "", "all", 2, sink);
  ASSERT_TRUE(capped.ok());
  EXPECT_EQ(shas(*capped), (std::vector<std::string>{m_, c4_}));
  EXPECT_EQ(notes, "-n 2: keeping the newest 2 of 4 matching commits; the 2 older ones are NOT backfilled.\n");
}

TEST_F(BackfillSelectTest, ErrorsNameTheirCause) {
  std::string notes;
  base::StringSink sink(notes);
  // The sample is checked before git runs: no repository is needed.
  auto bad = selectCommits(base_ + "/nowhere", "", "hourly", 0, sink);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "unknown --sample \"hourly\": expected all, merges, tags or daily");
  auto nowhere = selectCommits(base_ + "/nowhere", "", "all", 0, sink);
  ASSERT_FALSE(nowhere.ok());
  EXPECT_THAT(nowhere.error().message(), ::testing::StartsWith("listing commits: "));
}

TEST(BackfillPieces, TextHelpers) {
  EXPECT_EQ(extractionDir("/tmp/s", "/work/shop"), "/tmp/s/shop");
  EXPECT_EQ(extractionDir("/tmp/s", "/work/shop//"), "/tmp/s/shop");
  EXPECT_EQ(extractionDir("/tmp/s", "/work/shop/", "shop-app"), "/tmp/s/shop-app");
  for (std::string_view label : {"", ".", "..", "a/b", "../x"}) {
    EXPECT_EQ(extractionDir("/tmp/s", "/work/shop", label), "/tmp/s/shop") << label;
  }

  using Lines = std::vector<std::string>;
  EXPECT_EQ(splitFactLines(""), Lines{});
  EXPECT_EQ(splitFactLines("\n"), Lines{});
  EXPECT_EQ(splitFactLines("a\n"), Lines{"a"});
  EXPECT_EQ(splitFactLines("a\nb"), (Lines{"a", "b"}));
  EXPECT_EQ(splitFactLines("a\n\nb\n"), (Lines{"a", "", "b"}));

  EXPECT_EQ(firstLine("subject\n\nbody"), "subject");
  EXPECT_EQ(firstLine("only"), "only");

  EXPECT_TRUE(isObjectName(std::string(40, 'a')));
  EXPECT_TRUE(isObjectName(std::string(64, '0')));
  for (const std::string& bad : {std::string(40, 'A'), std::string(39, 'a'),
                                 std::string("--output=x") + std::string(30, 'a'), std::string("HEAD")}) {
    EXPECT_FALSE(isObjectName(bad)) << bad;
  }
}

using BackfillSummaryTest = testing::HistoryCommandTest;

TEST_F(BackfillSummaryTest, SummaryCountsTheDeltaAndNetsKinds) {
  const std::string edge =
      R"({"kind":"module","name":"b","file":"b.go","relations":[{"kind":"imports","target":"a"}]})";
  record(revision("1111111", "2024-01-01T00:00:00Z", "c1"),
         std::vector<std::string>{testing::moduleLine("a"), testing::symbolLine("s")});
  record(revision("2222222", "2024-01-02T00:00:00Z", "c2"),
         std::vector<std::string>{testing::moduleLine("a"), edge, testing::moduleLine("c")});
  auto entries = history::Read(root_);
  ASSERT_TRUE(entries.ok());
  auto before = history::Load(root_, (*entries)[0]);
  auto after = history::Load(root_, (*entries)[1]);
  ASSERT_TRUE(before.ok() && after.ok());

  history::Summary initial = summarizeAgainst(nullptr, **after);
  history::Summary want_initial;
  want_initial.Initial = true;
  want_initial.FactCount = 3;
  EXPECT_EQ(initial, want_initial);

  history::Summary s = summarizeAgainst(before->get(), **after);
  EXPECT_FALSE(s.Initial);
  EXPECT_EQ(s.FactCount, 3);
  EXPECT_EQ(s.FactsAdded, 2);
  EXPECT_EQ(s.FactsRemoved, 1);
  EXPECT_EQ(s.EdgesAdded, 1);
  EXPECT_EQ(s.EdgesRemoved, 0);
  // Two modules in, one symbol out; a kind that balances is dropped.
  EXPECT_EQ(s.ByKind, (std::map<std::string, int64_t, std::less<>>{{"module", 2}, {"symbol", -1}}));

  history::Summary same = summarizeAgainst(after->get(), **after);
  EXPECT_TRUE(same.ByKind.empty());
  EXPECT_TRUE(same.Empty());
}

}  // namespace
}  // namespace tarvo::command
