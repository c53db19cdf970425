#include "internal/base/git.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "internal/base/process.h"
#include "internal/base/temp_tree_test.h"

namespace tarvo::base {
namespace {

using ::testing::HasSubstr;

// git in dir as a user runs it: a fixed identity and no user or system
// configuration.
void Git(const std::string& dir, std::vector<std::string> words) {
  std::vector<std::string> argv = {"git", "-C", dir};
  argv.insert(argv.end(), words.begin(), words.end());
  auto r = run_process(argv, {"GIT_AUTHOR_NAME=t", "GIT_AUTHOR_EMAIL=t@example.com", "GIT_COMMITTER_NAME=t",
                              "GIT_COMMITTER_EMAIL=t@example.com", "GIT_CONFIG_GLOBAL=/dev/null",
                              "GIT_CONFIG_NOSYSTEM=1"});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->exit_code, 0) << words[0];
}

// Whether a live process names dir on its command line.
bool ProcessNames(const std::string& dir) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find(dir) != std::string::npos && entry.path().filename() != "self") return true;
  }
  return false;
}

class RunGitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = t_.Mkdir("repo");
    Git(repo_, {"init", "-q"});
    t_.Write("repo/f.txt", "a\n");
    t_.Write("repo/.gitattributes", "*.txt filter=probe diff=probe\n");
    Git(repo_, {"add", "."});
    Git(repo_, {"commit", "-qm", "x"});
  }

  TempTree t_;
  std::string repo_;
};

// A FIFO where git reads .gitignore holds git status forever: the time
// limit ends its group, the answer is an error, and no git is left.
TEST_F(RunGitTest, AStuckGitIsEndedAtItsTimeLimit) {
  ASSERT_EQ(::mkfifo((repo_ + "/.gitignore").c_str(), 0644), 0);
  const ScopedGitTimeLimit limit(std::chrono::milliseconds(300));
  auto status = RunGit(repo_, {"status", "--porcelain"});
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.error().message(), HasSubstr("git status --porcelain: timed out after 300ms"));
  EXPECT_FALSE(ProcessNames(repo_));
}

// A read that says it opens the work tree's files is not started while one
// of them is a FIFO: it fails at once, says why once, and the same read
// runs again once the file is regular. The short limit only keeps a git
// that does start from holding the test.
TEST_F(RunGitTest, AReadThatWouldOpenAFifoIsNotStarted) {
  ASSERT_EQ(::mkfifo((repo_ + "/.gitignore").c_str(), 0644), 0);
  const ScopedGitTimeLimit guard(std::chrono::seconds(10));
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 2; ++i) {
    auto status = RunGit(repo_, {"status", "--porcelain"}, {.opens = kGitOpensWorkTree});
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.error().is(kErrGitWouldBlock)) << status.error().message();
    EXPECT_EQ(status.error().message(),
              "git status (.gitignore (a FIFO)): git would block on a file that is not a regular file");
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("[git] git status not run in " + repo_ + ": it would open .gitignore (a FIFO)"),
            log.rfind("[git] git status not run"))
      << log;
  EXPECT_NE(log.find("[git] git status not run"), std::string::npos) << log;
  EXPECT_EQ(log.find("[git] ended git"), std::string::npos) << log;
  // A read that opens none of them is not held back.
  EXPECT_TRUE(RunGit(repo_, {"rev-parse", "HEAD"}, {.opens = kGitOpensCommits}).ok());

  std::filesystem::remove(repo_ + "/.gitignore");
  t_.Write("repo/.gitignore", "*.log\n");
  auto status = RunGit(repo_, {"status", "--porcelain"}, {.opens = kGitOpensWorkTree});
  ASSERT_TRUE(status.ok()) << status.error().message();
  EXPECT_EQ(*status, "?? .gitignore");
}

// A name-only read of the work tree starts none of the filter drivers the
// configuration names, and still names the changed file.
TEST_F(RunGitTest, ANameOnlyReadStartsNoFilterDriver) {
  const std::string marker = t_.path() + "/started";
  const std::string program = "sh -c 'echo x >> " + marker + "; cat'";
  Git(repo_, {"config", "filter.probe.clean", program});
  Git(repo_, {"config", "filter.probe.required", "true"});
  Git(repo_, {"config", "diff.probe.textconv", program});
  t_.Write("repo/f.txt", "b\n");
  const std::vector<std::string> words = {"diff", "--name-only", "--no-ext-diff", "--no-textconv", "HEAD"};
  auto names = RunGitRaw(repo_, words, {.no_filters = true});
  ASSERT_TRUE(names.ok()) << names.error().message();
  EXPECT_EQ(*names, "f.txt\n");
  EXPECT_FALSE(std::filesystem::exists(marker));
  // The same read with the filters is what the switch keeps out.
  ASSERT_TRUE(RunGitRaw(repo_, words).ok());
  EXPECT_TRUE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace tarvo::base
