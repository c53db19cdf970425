// Temporary folders of repositories for tests.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tarvo::workspace::testing {

// A fresh directory, removed with everything in it at the end of the test.
class TempTree {
 public:
  TempTree() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvo-workspace-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempTree() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& path() const { return path_; }
  std::string At(const std::string& rel) const { return path_ + "/" + rel; }

  std::string Write(const std::string& rel, const std::string& content = "x") const {
    std::filesystem::path p = At(rel);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  std::string Mkdir(const std::string& rel) const {
    std::filesystem::create_directories(At(rel));
    return At(rel);
  }
  // A repository whose ".git" is a directory.
  std::string Repo(const std::string& rel) const {
    Mkdir(rel + "/.git");
    return At(rel);
  }
  void Link(const std::string& target, const std::string& rel) const {
    std::filesystem::create_directories(std::filesystem::path(At(rel)).parent_path());
    std::filesystem::create_symlink(target, At(rel));
  }

 private:
  std::string path_;
};

// While alive, no file of this process may grow past zero bytes: a write
// fails with EFBIG (the signal that would end the process is ignored). It
// lets a test see a failed write even where permissions do not bind (root).
class NoFileGrowth {
 public:
  NoFileGrowth() {
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    struct rlimit none = old_;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_FSIZE, &none);
  }
  ~NoFileGrowth() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }
  NoFileGrowth(const NoFileGrowth&) = delete;
  NoFileGrowth& operator=(const NoFileGrowth&) = delete;

 private:
  struct rlimit old_;
  sighandler_t old_handler_;
};

}  // namespace tarvo::workspace::testing
