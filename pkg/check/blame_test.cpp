#include "pkg/check/blame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/base/fs.h"
#include "internal/base/git.h"
#include "internal/base/process.h"

namespace tarvo::check {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A scratch directory removed with the test.
class BlameTestDir {
 public:
  BlameTestDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-blame-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp " << pattern;
    dir_ = std::filesystem::canonical(pattern).string();
  }
  ~BlameTestDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& path() const { return dir_; }
  void write(const std::string& rel, const std::string& text) const {
    const std::filesystem::path p = std::filesystem::path(dir_) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  }

 private:
  std::string dir_;
};

// Runs git in dir, isolated from the machine's configuration, with the
// author and committer dates set to date when given.
void blameTestGit(const std::string& dir, std::vector<std::string> words, const std::string& date = "") {
  std::vector<std::string> argv{"git", "-c", "user.name=Ann", "-c", "user.email=ann@example.com", "-C", dir};
  argv.insert(argv.end(), words.begin(), words.end());
  std::vector<std::string> env{"GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null"};
  if (!date.empty()) {
    env.push_back("GIT_AUTHOR_DATE=" + date);
    env.push_back("GIT_COMMITTER_DATE=" + date);
  }
  auto run = base::run_process(argv, env);
  ASSERT_TRUE(run.ok()) << run.error().message();
  ASSERT_EQ(run->exit_code, 0) << "git " << words.front();
}

// The words of every git call a reader makes, in order.
struct BlameGitLog {
  std::vector<std::vector<std::string>> calls;
  GitRunner runner() {
    return [this](const std::string& dir, const std::vector<std::string>& words, const base::GitRead& read) {
      calls.push_back(words);
      return base::RunGitRaw(dir, words, read);
    };
  }
  int count(std::string_view verb) const {
    int n = 0;
    for (const auto& c : calls) n += !c.empty() && c[0] == verb;
    return n;
  }
};

Instant day(std::string_view text) { return *parseRuleDate(text); }

// src/a.ts: line 1 committed 2024-05-01, line 2 committed 2024-07-01 late
// in the day, line 3 never committed.
class BlameRepoTest : public ::testing::Test {
 protected:
  BlameRepoTest() {
    repo_ = dir_.path() + "/repo";
    out_ = repo_ + "/.tarvo";
    std::filesystem::create_directories(repo_);
    blameTestGit(repo_, {"init", "-q", "-b", "main"});
    dir_.write("repo/src/a.ts", "export const a = 1;\n");
    blameTestGit(repo_, {"add", "-A"});
    blameTestGit(repo_, {"commit", "-q", "-m", "one"}, "2024-05-01T12:00:00Z");
    dir_.write("repo/src/a.ts", "export const a = 1;\nexport const b = 2;\n");
    blameTestGit(repo_, {"commit", "-q", "-am", "two"}, "2024-07-01T23:30:00Z");
    dir_.write("repo/src/a.ts", "export const a = 1;\nexport const b = 2;\nexport const c = 3;\n");
  }

  BlameTestDir dir_;
  std::string repo_, out_;
};

TEST_F(BlameRepoTest, DatesEachLineByItsAuthorTime) {
  BlameGitLog log;
  BlameReader r = NewBlameReader(repo_, out_, log.runner());
  const Instant rule = day("2024-06-01");

  const LineAge first = r.Age("src/a.ts", 1, rule);
  EXPECT_EQ(first.Cause, "");
  EXPECT_EQ(ruleDateText(first.At), "2024-05-01");
  const LineAge second = r.Age("src/a.ts", 2, rule);
  EXPECT_EQ(second.Cause, "");
  EXPECT_EQ(ruleDateText(second.At), "2024-07-01");
  EXPECT_EQ(r.Age("src/a.ts", 3, rule).Cause, "uncommitted");
  EXPECT_EQ(r.Age("src/a.ts", 9, rule).Cause, "no_git");
  // A member label before the path: the second candidate is found.
  EXPECT_EQ(ruleDateText(r.Age("billing/src/a.ts", 1, rule).At), "2024-05-01");

  // Each probe once (the root commit's boundary mark asks the shallow one)
  // and one blame for the file, however many lines are asked.
  EXPECT_EQ(log.count("rev-parse"), 2);
  EXPECT_EQ(log.count("blame"), 1);
  EXPECT_EQ(log.count("hash-object"), 1);
  for (const auto& call : log.calls) {
    if (call[0] == "blame" || call[0] == "hash-object") {
      EXPECT_EQ(call[call.size() - 2], "--");
    }
  }
}

TEST_F(BlameRepoTest, PathsOutsideTheRepositoryNeverReachGit) {
  dir_.write("secret.ts", "outside\n");
  std::filesystem::create_symlink(dir_.path() + "/secret.ts", repo_ + "/src/link.ts");
  BlameGitLog log;
  BlameReader r = NewBlameReader(repo_, out_, log.runner());
  const std::vector<std::string> files{"../secret.ts", dir_.path() + "/secret.ts", "src/link.ts", "src", "", "src/none.ts"};
  for (const std::string& file : files) {
    EXPECT_EQ(r.Age(file, 1, day("2024-06-01")).Cause, "no_git") << file;
  }
  EXPECT_EQ(log.count("blame"), 0);
  EXPECT_EQ(log.count("hash-object"), 0);
}

// A FIFO git would open on the file's way (its directory's
// .gitattributes, the top level's .mailmap) leaves the lines undated at
// once; a file elsewhere is still blamed. The short limit only keeps a git
// that does start from holding the test.
TEST_F(BlameRepoTest, AFifoOnTheWayLeavesTheLinesUndatedWithoutWaiting) {
  dir_.write("repo/lib/b.ts", "export const b = 1;\n");
  blameTestGit(repo_, {"add", "-A"});
  blameTestGit(repo_, {"commit", "-q", "-m", "three"}, "2024-08-01T12:00:00Z");
  const base::ScopedGitTimeLimit guard(std::chrono::seconds(10));
  struct Case {
    std::string fifo, other_cause;  // the cause for lib/b.ts, off the FIFO's way but for the mailmap
  };
  const Case cases[] = {{"src/.gitattributes", ""}, {".mailmap", "no_git"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fifo);
    ASSERT_EQ(::mkfifo((repo_ + "/" + c.fifo).c_str(), 0644), 0);
    BlameReader r = NewBlameReader(repo_, dir_.path() + "/out-" + std::to_string(&c - cases));
    EXPECT_EQ(r.Age("src/a.ts", 1, day("2024-06-01")).Cause, "no_git");
    EXPECT_EQ(r.Age("lib/b.ts", 1, day("2024-06-01")).Cause, c.other_cause);
    std::filesystem::remove(repo_ + "/" + c.fifo);
  }
}

TEST_F(BlameRepoTest, TheCacheSparesBlameOnTheNextRun) {
  {
    BlameReader first = NewBlameReader(repo_, out_, {});
    ASSERT_EQ(first.Age("src/a.ts", 1, day("2024-06-01")).Cause, "");
    ASSERT_TRUE(first.Save().ok());
  }
  const std::string cache = out_ + "/blame_cache.json";
  struct stat st{};
  ASSERT_EQ(::stat(cache.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  const std::string bytes = *base::read_file(cache);
  EXPECT_THAT(bytes, HasSubstr(R"({"version":"1","files":{")"));
  EXPECT_THAT(bytes, HasSubstr(R"(,"uncommitted":true}}}})"));

  BlameGitLog log;
  BlameReader second = NewBlameReader(repo_, out_, log.runner());
  EXPECT_EQ(ruleDateText(second.Age("src/a.ts", 2, day("2024-06-01")).At), "2024-07-01");
  EXPECT_EQ(second.Age("src/a.ts", 3, day("2024-06-01")).Cause, "uncommitted");
  EXPECT_EQ(log.count("blame"), 0);
  EXPECT_EQ(log.count("hash-object"), 1);
  // Nothing new: the file is left as it was.
  const ino_t inode = st.st_ino;
  ASSERT_TRUE(second.Save().ok());
  ASSERT_EQ(::stat(cache.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, inode);

  // A changed content is blamed afresh and kept beside the old one.
  dir_.write("repo/src/a.ts", "export const a = 1;\n");
  BlameGitLog third_log;
  BlameReader third = NewBlameReader(repo_, out_, third_log.runner());
  EXPECT_EQ(third.Age("src/a.ts", 1, day("2024-06-01")).Cause, "");
  EXPECT_EQ(third_log.count("blame"), 1);
  ASSERT_TRUE(third.Save().ok());
  EXPECT_EQ(decodeBlameCache(*base::read_file(cache)).Files.size(), 2u);
}

TEST_F(BlameRepoTest, AnUnusableCacheIsEmptyAndReplacedOnceSomethingIsBlamed) {
  const std::string cache = out_ + "/blame_cache.json";
  for (const std::string_view bytes : {"{not json", R"({"version":"2","files":{}})", R"({"version":1})",
                                       R"({"version":"1","files":{"h":{"1":{"at":"x"}}}})"}) {
    EXPECT_THAT(decodeBlameCache(bytes).Files, IsEmpty()) << bytes;
  }
  EXPECT_THAT(decodeBlameCache(R"({"version":"1","files":null})").Files, IsEmpty());
  EXPECT_EQ(decodeBlameCache(R"({"version":"1","files":{"h":{"2":{"at":5,"boundary":true}}}})").Files["h"]["2"],
            (blameLine{5, true, false}));

  dir_.write("repo/.tarvo/blame_cache.json", R"({"version":"2","files":{"x":{}}})");
  BlameGitLog log;
  BlameReader r = NewBlameReader(repo_, out_, log.runner());
  EXPECT_EQ(r.Age("src/a.ts", 1, day("2024-06-01")).Cause, "");
  EXPECT_EQ(log.count("blame"), 1);
  ASSERT_TRUE(r.Save().ok());
  const blameCache written = decodeBlameCache(*base::read_file(cache));
  EXPECT_EQ(written.Version, "1");
  EXPECT_EQ(written.Files.size(), 1u);
  EXPECT_EQ(written.Files.count("x"), 0u);
}

// The gate's use: a breach of a rule dated 2024-06-01 whose witness line
// was committed before the date is reported; the one committed after it and
// the uncommitted one fail; the next run over the same files blames nothing.
TEST_F(BlameRepoTest, ApplyTimeExcusesOnlyWhatWasThereBeforeTheRule) {
  const auto failure = [](std::string title, int32_t line) {
    Insight f;
    f.title = std::move(title);
    f.source = "constraints";
    facts::Evidence since, witness;
    since.fact = "since: 2024-06-01";
    witness.file = "src/a.ts";
    witness.line = line;
    f.evidence = std::vector<facts::Evidence>{since, witness};
    return f;
  };
  for (int run = 0; run < 2; ++run) {
    BlameGitLog log;
    BlameReader r = NewBlameReader(repo_, out_, log.runner());
    Verdict v;
    v.Status = "regression";
    v.Failures = {failure("old route", 1), failure("new route", 2), failure("draft route", 3)};
    v = ApplyTime(std::move(v), nullptr, {}, r.AgeLookup());
    ASSERT_TRUE(r.Save().ok());
    ASSERT_EQ(v.Advisories.size(), 1u);
    EXPECT_EQ(v.Advisories[0].title, "old route");
    EXPECT_EQ(v.Advisories[0].description,
              " Last changed 2024-05-01 by git's author date, before the rule's date, so it is reported rather than "
              "graded.");
    ASSERT_EQ(v.Failures.size(), 2u);
    EXPECT_EQ(v.Failures[0].title, "new route");
    EXPECT_THAT(v.Failures[1].description, HasSubstr("(uncommitted)"));
    ASSERT_EQ(v.Descriptive.size(), 1u);
    EXPECT_EQ(v.Descriptive[0].title, "Rules dated 2024-06-01 could not be dated by git: the witness line is uncommitted");
    EXPECT_EQ(v.Status, "regression");
    EXPECT_EQ(log.count("blame"), run == 0 ? 1 : 0) << "run " << run;
    EXPECT_EQ(log.count("hash-object"), 1) << "run " << run;
  }
  EXPECT_TRUE(std::filesystem::exists(out_ + "/blame_cache.json"));
}

TEST_F(BlameRepoTest, PrimingHashesEveryWitnessFileInOneCall) {
  dir_.write("repo/src/b.ts", "export const d = 4;\n");
  blameTestGit(repo_, {"add", "-A"});
  blameTestGit(repo_, {"commit", "-q", "-m", "three"}, "2024-05-02T12:00:00Z");
  const auto at = [](std::string file, int32_t line) {
    Insight f;
    f.title = file;
    facts::Evidence e;
    e.file = file;
    e.line = line;
    f.evidence = std::vector<facts::Evidence>{e};
    return f;
  };
  Verdict v;
  v.Failures = {at("src/a.ts", 1), at("src/b.ts", 1), at("src/a.ts", 2), at("../outside.ts", 1)};
  BlameGitLog log;
  BlameReader r = NewBlameReader(repo_, out_, log.runner());
  r.PrimeHashes(v);
  ASSERT_EQ(log.count("hash-object"), 1);
  EXPECT_EQ(log.calls.back(), (std::vector<std::string>{"hash-object", "--no-filters", "--", "src/a.ts", "src/b.ts"}));

  const Instant rule = day("2024-06-01");
  EXPECT_EQ(ruleDateText(r.Age("src/a.ts", 1, rule).At), "2024-05-01");
  EXPECT_EQ(ruleDateText(r.Age("src/b.ts", 1, rule).At), "2024-05-02");
  EXPECT_EQ(log.count("hash-object"), 1) << "the primed hashes key the cache";
  ASSERT_TRUE(r.Save().ok());

  // The next run finds both files in the cache by the one call's hashes.
  BlameGitLog next;
  BlameReader again = NewBlameReader(repo_, out_, next.runner());
  again.PrimeHashes(v);
  EXPECT_EQ(ruleDateText(again.Age("src/b.ts", 1, rule).At), "2024-05-02");
  EXPECT_EQ(next.count("hash-object"), 1);
  EXPECT_EQ(next.count("blame"), 0);
}

TEST(BlameReaderTest, OutsideAWorkTreeEveryLineIsUndatedAndNothingIsWritten) {
  BlameTestDir dir;
  dir.write("src/a.ts", "export const a = 1;\n");
  BlameGitLog log;
  BlameReader r = NewBlameReader(dir.path(), dir.path() + "/.tarvo", log.runner());
  EXPECT_EQ(r.Age("src/a.ts", 1, day("2024-06-01")).Cause, "no_git");
  EXPECT_EQ(r.Age("src/a.ts", 1, day("2024-06-01")).Cause, "no_git");
  EXPECT_EQ(log.calls.size(), 1u);
  ASSERT_TRUE(r.Save().ok());
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/.tarvo"));
}

TEST(BlameReaderTest, AShallowBoundaryDatesOnlyWhatIsOlderThanTheRule) {
  BlameTestDir dir;
  const std::string origin = dir.path() + "/origin";
  std::filesystem::create_directories(origin);
  blameTestGit(origin, {"init", "-q", "-b", "main"});
  dir.write("origin/a.ts", "one\n");
  blameTestGit(origin, {"add", "-A"});
  blameTestGit(origin, {"commit", "-q", "-m", "one"}, "2024-01-10T00:00:00Z");
  dir.write("origin/a.ts", "one\ntwo\n");
  blameTestGit(origin, {"commit", "-q", "-am", "two"}, "2024-06-15T00:00:00Z");
  blameTestGit(dir.path(), {"clone", "-q", "--depth", "1", "file://" + origin, "clone"});

  BlameReader r = NewBlameReader(dir.path() + "/clone", dir.path() + "/out", {});
  // Both lines sit on the boundary commit of 2024-06-15.
  EXPECT_EQ(r.Age("a.ts", 1, day("2024-06-01")).Cause, "shallow");
  const LineAge later = r.Age("a.ts", 1, day("2024-07-01"));
  EXPECT_EQ(later.Cause, "");
  EXPECT_EQ(ruleDateText(later.At), "2024-06-15");

  // In the full history the boundary mark of the root commit means nothing.
  BlameReader full = NewBlameReader(origin, dir.path() + "/out2", {});
  EXPECT_EQ(ruleDateText(full.Age("a.ts", 1, day("2024-06-01")).At), "2024-01-10");
}

TEST(BlameReaderTest, SaveReportsAnOutputDirectoryItCannotMake) {
  BlameTestDir dir;
  dir.write("blocker", "a file where the directory should be\n");
  blameTestGit(dir.path(), {"init", "-q", "-b", "main"});
  dir.write("a.ts", "one\n");
  blameTestGit(dir.path(), {"add", "-A"});
  blameTestGit(dir.path(), {"commit", "-q", "-m", "one"}, "2024-01-10T00:00:00Z");
  BlameReader r = NewBlameReader(dir.path(), dir.path() + "/blocker/out", {});
  ASSERT_EQ(r.Age("a.ts", 1, day("2024-06-01")).Cause, "");
  EXPECT_FALSE(r.Save().ok());
}

TEST(BlamePorcelainTest, ReadsHeadersOnceAndSkipsWhatDoesNotRead) {
  const std::string a(40, 'a'), zero(40, '0');
  const std::string out = a + " 1 1 2\nauthor Ann\nauthor-time 1714564800\nboundary\n\tline one\n" +
                          a + " 2 2\n\tline two\n" +  // a known commit: no second author-time
                          a + " 3 x\nauthor-time 5\n" +  // a final line that is no number
                          zero + " 4 3 1\nauthor-time 1700000000\n\tline three\n" +
                          "author-time 9\n" +  // no commit is current after a content line
                          "A" + a.substr(1) + " 5 4 1\n\tnot a header\n";
  const auto table = parseBlamePorcelain(out);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table.at(1), (blameLine{1714564800, true, false}));
  EXPECT_EQ(table.at(2), (blameLine{1714564800, true, false}));
  EXPECT_EQ(table.at(3), (blameLine{1700000000, false, true}));
}

}  // namespace
}  // namespace tarvo::check
