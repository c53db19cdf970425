// The git the program starts on a hostile repository: a FIFO where git
// reads .gitignore holds `git status` forever, so a terminate signal must
// end the run and that git with it, leaving nothing behind.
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

TEST(GitChildrenEndToEnd, ATerminateSignalEndsTheRunAndTheGitItWaitsOn) {
  TempDir t;
  const std::string repo = t.Mkdir("repo");
  t.Write("repo/src/main.ts", "export const x = 1;\n");
  Git(repo, {"init", "-q", "-b", "main"});
  Git(repo, {"add", "."});
  Git(repo, {"commit", "-qm", "x"});
  ASSERT_EQ(::mkfifo((repo + "/.gitignore").c_str(), 0644), 0);

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with("HOME=")) env.emplace_back(*e);
  }
  env.push_back("HOME=" + t.Mkdir("home"));
  env.push_back("CI=1");
  std::vector<char*> envp;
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
  if (const int fd = ::open((repo + "/.gitignore").c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
}

}  // namespace
}  // namespace tarvo::cmd
