#include "internal/history/write.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/history/writer_test_support.h"
#include "internal/history/writing.h"
#include "pkg/history/patch.h"
#include "pkg/history/read.h"
#include "pkg/history/root.h"

namespace tarvo::history {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using writertest::contentsFor;
using writertest::entryFor;
using writertest::factLine;
using writertest::gitAt;
using writertest::idsOf;
using writertest::readText;
using writertest::ScratchDir;

std::vector<int64_t> seqsOf(const std::vector<Entry>& entries) {
  std::vector<int64_t> out;
  for (const Entry& e : entries) out.push_back(e.Seq);
  return out;
}

std::vector<Entry> readLog(const std::string& root) {
  auto entries = Read(root);
  EXPECT_TRUE(entries.ok()) << entries.error().message();
  return entries ? *entries : std::vector<Entry>{};
}

bool appendPlain(const std::string& root, const Entry& e, const Options& opts = {}) {
  auto r = Append(root, e, opts, std::nullopt, 0);
  EXPECT_TRUE(r.ok()) << r.error().message();
  return r.ok() && *r;
}

TEST(Append, FirstAppendCreatesTheStore) {
  ScratchDir dir("first");
  const mode_t old_mask = ::umask(022);
  const std::string root = dir / "a/b/history";
  const Entry e = entryFor(1, gitAt("c1"));
  auto r = Append(root, e, {}, contentsFor(e, {factLine("a")}), 0);
  ::umask(old_mask);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_TRUE(*r);

  EXPECT_EQ(readText(FormatPath(root)), "1\n");
  EXPECT_EQ(writertest::modeOf(FormatPath(root)), 0644);
  EXPECT_EQ(writertest::modeOf(LogPath(root)), 0644);
  EXPECT_EQ(writertest::modeOf(root), 0755);
  auto entries = readLog(root);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Seq, 1);
  EXPECT_EQ(entries[0].Blob, (BlobRef{1, 1}));
  EXPECT_THAT(writertest::namesWithPrefix(root, ".tmp-"), IsEmpty());
}

TEST(Append, SkipsOnlyARepeatOfTheLastRevision) {
  struct Step {
    int id;
    std::optional<facts::GitInfo> git;
    bool appended;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  facts::GitInfo other_ref = gitAt("c1");
  other_ref.ref = "feature";
  const Case cases[] = {
      {"same clean commit", {{1, gitAt("c1"), true}, {1, gitAt("c1"), false}}},
      {"ref does not count", {{1, gitAt("c1"), true}, {1, other_ref, false}}},
      {"both without git", {{1, std::nullopt, true}, {1, std::nullopt, false}}},
      {"dirty flag changed", {{1, gitAt("c1"), true}, {1, gitAt("c1", true), true}}},
      {"git state appeared", {{1, std::nullopt, true}, {1, gitAt("c1"), true}}},
      {"after another entry", {{1, gitAt("c1"), true}, {2, gitAt("c1"), true}, {1, gitAt("c1"), true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("repeat");
    for (const Step& s : c.steps) EXPECT_EQ(appendPlain(dir.path(), entryFor(s.id, s.git)), s.appended);
  }
}

TEST(Append, NumbersAfterTheLargestSeqInTheLog) {
  ScratchDir dir("seq");
  Entry a = entryFor(1, gitAt("c1"));
  a.Seq = 7;
  Entry b = entryFor(2, gitAt("c2"));
  b.Seq = 3;
  ASSERT_TRUE(rewrite(LogPath(dir.path()), {a, b}).ok());
  ASSERT_TRUE(appendPlain(dir.path(), entryFor(3, gitAt("c3"))));
  EXPECT_THAT(seqsOf(readLog(dir.path())), ElementsAre(7, 3, 8));
}

TEST(Append, EvictsTheOldestWorkingRevisionsOfTheSameBaseCommit) {
  struct Case {
    const char* name;
    int64_t working_keep;
    std::optional<facts::GitInfo> git;  // of the new entry
    std::vector<int> want;              // ids left, the new one is 9
    bool rewritten;
  };
  const Case cases[] = {
      {"third of commit c", 2, gitAt("c", true), {1, 3, 4, 9}, true},
      {"working of commit d", 2, gitAt("d", true), {1, 2, 3, 4, 9}, false},
      {"committed never evicts", 1, gitAt("c"), {1, 2, 3, 4, 9}, false},
      {"negative keeps all", -1, gitAt("c", true), {1, 2, 3, 4, 9}, false},
      {"no git is its own base", 1, std::nullopt, {1, 2, 3, 9}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("evict");
    const Options keep_all{.WorkingKeep = -1};
    ASSERT_TRUE(appendPlain(dir.path(), entryFor(1, gitAt("c")), keep_all));
    ASSERT_TRUE(appendPlain(dir.path(), entryFor(2, gitAt("c", true)), keep_all));
    ASSERT_TRUE(appendPlain(dir.path(), entryFor(3, gitAt("c", true)), keep_all));
    ASSERT_TRUE(appendPlain(dir.path(), entryFor(4, std::nullopt), keep_all));
    ASSERT_TRUE(appendPlain(dir.path(), entryFor(9, c.git), {.WorkingKeep = c.working_keep}));
    std::vector<std::string> want;
    for (int id : c.want) want.push_back(writertest::snapshotID(id));
    EXPECT_EQ(idsOf(readLog(dir.path())), want);
    // Only a rewrite leaves the log owner-only.
    EXPECT_EQ(writertest::modeOf(LogPath(dir.path())) == 0600, c.rewritten);
  }
}

TEST(Append, CapsTheLogByRewriting) {
  struct Case {
    int64_t revision_keep;
    std::vector<int64_t> want;
  };
  const Case cases[] = {
      {3, {2, 3, 4}},
      {1, {4}},
      {4, {1, 2, 3, 4}},
      {-1, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.revision_keep);
    ScratchDir dir("cap");
    for (int i = 1; i <= 3; i++) ASSERT_TRUE(appendPlain(dir.path(), entryFor(i, gitAt(fmt::format("c{}", i)))));
    ASSERT_TRUE(appendPlain(dir.path(), entryFor(4, gitAt("c4")), {.RevisionKeep = c.revision_keep}));
    EXPECT_EQ(seqsOf(readLog(dir.path())), c.want);
  }
}

TEST(Append, RefusesAStoreItCannotReadOrLock) {
  struct Case {
    const char* name;
    std::function<void(const std::string& root)> spoil;
    std::string want;
  };
  const Case cases[] = {
      {"newer format",
       [](const std::string& root) {
         std::ofstream(FormatPath(root)) << "2\n";
       },
       "declares store format \"2\""},
      {"lock file blocked",
       [](const std::string& root) { std::filesystem::create_directories(LogPath(root) + ".lock"); },
       "locking"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("refuse");
    c.spoil(dir.path());
    const Entry e = entryFor(1, gitAt("c1"));
    auto r = Append(dir.path(), e, {}, contentsFor(e, {factLine("a")}), 0);
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error().message(), HasSubstr(c.want));
    EXPECT_FALSE(std::filesystem::exists(LogPath(dir.path())));
    EXPECT_FALSE(std::filesystem::exists(dir / "seg"));
  }
}

TEST(Append, ContentsThatCannotBeStoredStillRecordTheRevision) {
  ScratchDir dir("nocontents");
  std::ofstream(dir / "seg") << "in the way";
  const Entry e = entryFor(0xabcdef12, gitAt("c1"));
  ::testing::internal::CaptureStderr();
  auto r = Append(dir.path(), e, {}, contentsFor(e, {factLine("a")}), 0);
  const std::string logged = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_TRUE(*r);
  EXPECT_THAT(logged, HasSubstr("[history] warning: could not store the contents of revision abcdef1: "));
  auto entries = readLog(dir.path());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(entries[0].Blob.has_value());
}

TEST(Append, RecordsNoCredentials) {
  ScratchDir dir("creds");
  Entry e = entryFor(1, gitAt("c1"));
  e.Git->remote = "https://bob:s3cret@githost/team/app.git";
  ASSERT_TRUE(Append(dir.path(), e, {}, contentsFor(e, {factLine("a")}), 0).ok());
  // A rewrite writes every entry again.
  ASSERT_TRUE(Append(dir.path(), entryFor(2, gitAt("c2")), {.RevisionKeep = 2}, std::nullopt, 0).ok());

  EXPECT_THAT(readText(LogPath(dir.path())), Not(HasSubstr("s3cret")));
  auto entries = readLog(dir.path());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Git->remote, "https://githost/team/app.git");
  auto rev = ReadRevisionFile(RevisionPath(dir.path(), 1, 1));
  ASSERT_TRUE(rev.ok()) << rev.error().message();
  ASSERT_TRUE(rev->Receipt.git.has_value());
  EXPECT_EQ(rev->Receipt.git->remote, "https://githost/team/app.git");
}

void expectLoadableOrGone(const std::string& root);

TEST(Append, ATornTailIsReportedOnceAndRepairedWithoutReusingItsNumberOrContents) {
  ScratchDir dir("torn");
  auto appendStored = [&](int i) {
    const Entry e = entryFor(i, gitAt(fmt::format("c{}", i)));
    auto r = Append(dir.path(), e, {}, contentsFor(e, {factLine("a"), factLine(fmt::format("f{}", i))}), 0);
    ASSERT_TRUE(r.ok() && *r) << (r.ok() ? "not appended" : r.error().message());
  };
  for (int i = 1; i <= 2; i++) appendStored(i);
  const std::vector<Entry> whole = readLog(dir.path());
  ASSERT_TRUE(whole[1].Blob);
  const BlobRef torn_blob = *whole[1].Blob;
  const std::string torn_file = RevisionPath(dir.path(), torn_blob.Segment, torn_blob.Member);
  const std::string torn_bytes = readText(torn_file);

  // An interrupted append: the last line lost its end (its seq and blob
  // were written, its line feed was not).
  const std::string log = LogPath(dir.path());
  const auto log_size = std::filesystem::file_size(log);
  std::filesystem::resize_file(log, log_size - 10);
  const std::string torn_line_start = std::to_string(readText(log).rfind('\n') + 1);

  ::testing::internal::CaptureStderr();
  EXPECT_THAT(seqsOf(readLog(dir.path())), ElementsAre(1));
  EXPECT_THAT(seqsOf(readLog(dir.path())), ElementsAre(1));
  const std::string warned = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(warned, HasSubstr(log + ":2: the last record, from byte " + torn_line_start +
                                ", was cut off by an interrupted write and is ignored"));
  EXPECT_EQ(warned.find("cut off"), warned.rfind("cut off")) << "reported once: " << warned;

  appendStored(3);
  appendStored(4);
  const std::vector<Entry> after = readLog(dir.path());
  EXPECT_EQ(idsOf(after), (std::vector<std::string>{writertest::snapshotID(1), writertest::snapshotID(3),
                                                    writertest::snapshotID(4)}));
  EXPECT_THAT(seqsOf(after), ElementsAre(1, 3, 4));
  EXPECT_EQ(readText(torn_file), torn_bytes) << "the torn record's contents are never overwritten";
  for (const Entry& e : after) {
    ASSERT_TRUE(e.Blob);
    EXPECT_FALSE(e.Blob->Segment == torn_blob.Segment && e.Blob->Member == torn_blob.Member);
  }
  expectLoadableOrGone(dir.path());
}

TEST(RewriteSummary, ReplacesTheSummaryOfTheNamedRevision) {
  ScratchDir dir("summary");
  for (const std::string& root : {dir.path(), dir / "absent"}) {
    EXPECT_TRUE(RewriteSummary(root, writertest::snapshotID(1), 1, {}).error().is(kErrNoHistory)) << root;
  }
  for (int i = 1; i <= 2; i++) ASSERT_TRUE(appendPlain(dir.path(), entryFor(i, gitAt(fmt::format("c{}", i)))));

  Summary s;
  s.FactsAdded = 5;
  s.FactCount = 42;
  ASSERT_TRUE(RewriteSummary(dir.path(), writertest::snapshotID(2), 2, s).ok());
  auto entries = readLog(dir.path());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].Summary, s);
  EXPECT_EQ(entries[0].Summary, entryFor(1, gitAt("c1")).Summary);

  auto missing = RewriteSummary(dir.path(), writertest::snapshotID(0xabcdef12), 2, s);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "no revision abcdef1 (seq 2) to rewrite");
  auto wrong_seq = RewriteSummary(dir.path(), writertest::snapshotID(2), 9, s);
  ASSERT_FALSE(wrong_seq.ok());
  EXPECT_EQ(wrong_seq.error().message(), "no revision 0000000 (seq 9) to rewrite");
}

// Every entry of the log either rebuilds or says its contents are gone.
void expectLoadableOrGone(const std::string& root) {
  for (const Entry& e : readLog(root)) {
    auto snap = Load(root, e);
    if (!snap) {
      EXPECT_TRUE(snap.error().is(kErrContentsGone)) << e.Seq << ": " << snap.error().message();
    }
  }
}

class AppendCrash : public ::testing::TestWithParam<const char*> {};

TEST_P(AppendCrash, KilledWriterLeavesAReadableHistory) {
  const std::string point = GetParam();
  ScratchDir dir("crash");
  std::vector<std::string> lines;
  auto next = [&](int n) {
    lines.push_back(factLine(fmt::format("m{}", n)));
    Entry e = entryFor(n, gitAt(fmt::format("c{}", n)));
    return std::make_pair(e, contentsFor(e, lines));
  };
  for (int n = 1; n <= 2; n++) {
    auto [e, c] = next(n);
    ASSERT_TRUE(Append(dir.path(), e, {}, c, 0).ok());
  }
  // A cap of 2 makes the third append rewrite the log.
  const Options opts{.RevisionKeep = point == std::string_view("rewrite staged") ? 2 : 0};
  auto [e3, c3] = next(3);
  EXPECT_EXIT(
      {
        setCrashPointForTesting([&](std::string_view at) {
          if (at == point) ::raise(SIGKILL);
        });
        (void)Append(dir.path(), e3, opts, c3, 0);
        ::_exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");

  expectLoadableOrGone(dir.path());
  auto [e4, c4] = next(4);
  auto r = Append(dir.path(), e4, opts, c4, 0);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_TRUE(*r);
  auto entries = readLog(dir.path());
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().ID, e4.ID);
  auto snap = Load(dir.path(), entries.back());
  ASSERT_TRUE(snap.ok()) << snap.error().message();
  EXPECT_EQ((*snap)->facts->size(), 4u);
  expectLoadableOrGone(dir.path());
}

INSTANTIATE_TEST_SUITE_P(Points, AppendCrash,
                         ::testing::Values("revision staged", "revision renamed", "log line half written",
                                           "rewrite staged"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& ch : name) {
                             if (ch == ' ') ch = '_';
                           }
                           return name;
                         });

TEST(Append, TwoProcessesNumberEveryRevisionOnce) {
  ScratchDir dir("procs");
  constexpr int kEach = 50;
  auto writer = [&](int first) {
    for (int i = 0; i < kEach; i++) {
      const int n = first + i;
      Entry e = entryFor(static_cast<uint32_t>(n), gitAt(fmt::format("c{}", n)));
      auto r = Append(dir.path(), e, {}, contentsFor(e, {factLine(fmt::format("m{}", n))}), 0);
      if (!r || !*r) ::_exit(1);
    }
    ::_exit(0);
  };
  pid_t children[2];
  for (int k = 0; k < 2; k++) {
    children[k] = ::fork();
    ASSERT_GE(children[k], 0);
    if (children[k] == 0) writer(1 + k * 1000);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto entries = readLog(dir.path());
  ASSERT_EQ(entries.size(), 2u * kEach);
  std::set<int64_t> seqs;
  for (const Entry& e : entries) seqs.insert(e.Seq);
  EXPECT_EQ(seqs.size(), 2u * kEach);
  EXPECT_EQ(*seqs.begin(), 1);
  EXPECT_EQ(*seqs.rbegin(), 2 * kEach);
  expectLoadableOrGone(dir.path());
}

}  // namespace
}  // namespace tarvo::history
