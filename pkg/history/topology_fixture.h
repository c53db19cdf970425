// Temporary directories and git repositories for the history's tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/base/process.h"
#include "internal/base/temp_tree_test.h"
#include "internal/base/utf8.h"

namespace tarvo::history::testing {

// A fresh directory, removed with everything in it at the end of the test.
class HistoryTempDir : public base::TempTree {
 public:
  HistoryTempDir() : TempTree("tarvo-history") {}

  // Writes a file at an absolute path, creating its directories.
  static std::string WriteAt(const std::string& path, const std::string& content) {
    const std::filesystem::path p(path);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return path;
  }
};

// A git repository with a fixed identity and clock, so that tests never
// depend on the machine's git configuration.
class HistoryGitRepo {
 public:
  explicit HistoryGitRepo(std::string dir) : dir_(std::move(dir)) { Run({"init", "-q", "-b", "main"}); }

  const std::string& dir() const { return dir_; }

  // git's trimmed standard output; a failed command fails the test.
  std::string Run(const std::vector<std::string>& words) const {
    std::vector<std::string> argv = {"git", "-C", dir_};
    argv.insert(argv.end(), words.begin(), words.end());
    auto r = base::run_process(
        argv, {"GIT_AUTHOR_NAME=t", "GIT_AUTHOR_EMAIL=t@example.com", "GIT_COMMITTER_NAME=t",
               "GIT_COMMITTER_EMAIL=t@example.com", "GIT_AUTHOR_DATE=2024-05-01T10:00:00Z",
               "GIT_COMMITTER_DATE=2024-05-01T10:00:00Z", "GIT_CONFIG_GLOBAL=/dev/null", "GIT_CONFIG_NOSYSTEM=1"});
    EXPECT_TRUE(r.ok());
    if (!r.ok()) return "";
    EXPECT_EQ(r->exit_code, 0) << words.front();
    return std::string(base::trim_ascii_space(r->out));
  }
  // An empty commit on the current branch; its id.
  std::string Commit(const std::string& message) const {
    Run({"commit", "-q", "--allow-empty", "-m", message});
    return Run({"rev-parse", "HEAD"});
  }

 private:
  std::string dir_;
};

}  // namespace tarvo::history::testing
