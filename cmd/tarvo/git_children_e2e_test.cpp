// The git the program starts on a hostile repository: files git opens on
// its own (.gitignore, .gitattributes, .mailmap, the git directory's info/
// files) that are FIFOs cost the run no wait, since no read that would open
// one starts git; and a git that waits all the same (on a FIFO the user's
// own configuration names) is ended with the run by a terminate signal,
// leaving nothing behind.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cmd/tarvo/e2e_util.h"
#include "internal/engine/testutil.h"

extern char** environ;

namespace tarvo::cmd {
namespace {

using engine::testing::Git;
using engine::testing::TempDir;

// Whether a live process other than this one has every word on its
// command line.
bool ProcessRuns(const std::vector<std::string>& words) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos || name == std::to_string(::getpid())) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    bool all = !text.str().empty();
    for (const std::string& w : words) all = all && text.str().find(w) != std::string::npos;
    if (all) return true;
  }
  return false;
}

// t's "repo", one TypeScript file committed.
std::string CommittedRepo(const TempDir& t) {
  const std::string repo = t.Mkdir("repo");
  t.Write("repo/src/main.ts", "export const x = 1;\n");
  Git(repo, {"init", "-q", "-b", "main"});
  Git(repo, {"add", "."});
  Git(repo, {"commit", "-qm", "x"});
  return repo;
}

// Every command that asks git about the work tree, its history or a
// commit's tree answers at once. A stuck git would cost a minute before
// its limit ends it; the shell's limit only keeps such a fault from
// holding the test.
TEST(GitChildrenEndToEnd, FilesGitWouldWaitOnCostNoWait) {
  TempDir t;
  const std::string repo = CommittedRepo(t);
  t.Write("repo/src/main.ts", "export const x = 2;\n");
  Git(repo, {"commit", "-qam", "y"});
  std::filesystem::remove(repo + "/.git/info/exclude");
  for (const char* rel : {".gitignore", "src/.gitattributes", ".mailmap", ".git/info/exclude", ".git/info/attributes"}) {
    ASSERT_EQ(::mkfifo((repo + "/" + rel).c_str(), 0644), 0) << rel;
  }
  const std::string home = t.path() + "/home";
  auto tarvo = [&](const std::string& args) {
    return e2e::RunTarvoScript("cd \"$1\" && exec timeout 30 \"$0\" " + args + " 2>\"$TARVO_E2E_STDERR\"", {repo},
                               home);
  };
  const e2e::Generated generated = tarvo("--generate .");
  EXPECT_EQ(generated.exit_code, 0) << generated.log;
  EXPECT_EQ(e2e::Count(generated.log, "[git] git status not run in " + repo +
                                          ": it would open .git/info/attributes (a FIFO)"),
            1u)
      << generated.log;
  // The older commit's tree is not read while git would wait reading it.
  const e2e::Generated backfilled = tarvo("log --backfill .");
  EXPECT_EQ(e2e::Count(backfilled.log, "[git] git archive not run in " + repo), 1u) << backfilled.log;
  EXPECT_NE(backfilled.log.find("1 commit(s) could not be snapshotted"), std::string::npos) << backfilled.log;
  ASSERT_EQ(tarvo("baseline pin .").exit_code, 0);
  t.Write("repo/src/main.ts", "export const x = 2;\nexport const y = 2;\n");
  const e2e::Generated checked = tarvo("check --reviewers");
  EXPECT_EQ(checked.exit_code, 0) << checked.log;
  // The authors are read without the mailmap git would wait on.
  EXPECT_NE(checked.out.find("Reviewers for this change (1)"), std::string::npos) << checked.out;
  for (const e2e::Generated* run : {&generated, &backfilled, &checked}) {
    EXPECT_EQ(run->log.find("[git] ended git"), std::string::npos) << run->log;
  }
  EXPECT_FALSE(ProcessRuns({"git", repo}));
}

TEST(GitChildrenEndToEnd, ATerminateSignalEndsTheRunAndTheGitItWaitsOn) {
  TempDir t;
  const std::string repo = CommittedRepo(t);
  // The user's own excludes file is no file of the repository's: git
  // status opens it, and waits.
  const std::string fifo = t.path() + "/excludes";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string config = t.Write("gitconfig", "[core]\n\texcludesFile = " + fifo + "\n");

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view v(*e);
    if (!v.starts_with("HOME=") && !v.starts_with("GIT_CONFIG_GLOBAL=")) env.emplace_back(*e);
  }
  env.push_back("HOME=" + t.Mkdir("home"));
  env.push_back("GIT_CONFIG_GLOBAL=" + config);
  env.push_back("CI=1");  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string bin = TARVO_BIN, generate = "--generate", repo_arg = repo;
  char* argv[] = {bin.data(), generate.data(), repo_arg.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, (t.path() + "/log").c_str(), O_WRONLY | O_CREAT, 0644);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);

  // Once the run's git status waits on the FIFO, the program is told to end.
  bool waiting = false;
  for (int i = 0; i < 600 && !waiting; ++i) {
    waiting = ProcessRuns({"git", repo, "status"});
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(waiting) << "the run never started git status";
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << engine::testing::Slurp(t.path() + "/log");
  EXPECT_FALSE(ProcessRuns({"git", repo}));
  // A git left waiting would be let go: a writer opening the FIFO ends its wait.
  if (const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
}

}  // namespace
}  // namespace tarvo::cmd
