// For the status tests: a home directory of their own, so that usage and
// instance files never touch the user's.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "internal/base/scoped_env.h"

namespace tarvo::status::testing {

// A fresh directory that HOME points at for the fixture's life; removed
// with everything in it afterwards.
class TempHome : public ::testing::Test {
 protected:
  TempHome() : dir_(makeDir()), home_("HOME", dir_.c_str()) {}
  ~TempHome() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  const std::string& home() const { return dir_; }
  std::string usageDir() const { return dir_ + "/.tarvo/usage"; }
  std::string instancesDir() const { return dir_ + "/.tarvo/instances"; }

  // Writes a file below home, creating its directories.
  std::string Write(const std::string& rel, const std::string& content) const {
    const std::filesystem::path p = std::filesystem::path(dir_) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }

  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  static std::string makeDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvo-status-XXXXXX").string();
    return ::mkdtemp(tmpl.data());
  }

  std::string dir_;
  base::ScopedEnv home_;
};

// A child process that only waits, to stand for another live server; it is
// killed and reaped at the end of the scope.
class PausedChild {
 public:
  // name, when given, becomes the child's command name (at most 15 bytes).
  explicit PausedChild(const char* name = nullptr) {
    pid_ = ::fork();
    if (pid_ == 0) {
      if (name != nullptr) ::prctl(PR_SET_NAME, name);
      for (;;) ::pause();
    }
  }
  ~PausedChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  PausedChild(const PausedChild&) = delete;
  PausedChild& operator=(const PausedChild&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace tarvo::status::testing
