// Scratch directories of tests. Each one is made by mkdtemp under the
// temporary directory (TMPDIR, else /tmp), so two test runs on one machine
// never share a name, and it is removed with everything in it when it goes
// out of scope, whether the test passed, failed or threw.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <system_error>
#include <utility>


namespace tarvo::base {

class TempTree {
 public:
  // The prefix names the directory for whoever finds it while a test runs.
  explicit TempTree(const std::string& prefix = "tarvo-test") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + tmpl);
    }
    path_ = std::move(tmpl);
  }
  // A tree holding the files, each a (relative path, content) pair.
  template <class Files>
  TempTree(const std::string& prefix, const Files& files) : TempTree(prefix) {
    for (const auto& [rel, content] : files) Write(rel, content);
  }
  // The same for files listed in place: TempTree("x", {{"a.txt", "a"}}).
  TempTree(const std::string& prefix, std::initializer_list<std::pair<std::string, std::string>> files)
      : TempTree(prefix) {
    for (const auto& [rel, content] : files) Write(rel, content);
  }
  // A helper that fills a tree may hand it back; the moved-from tree owns nothing.
  TempTree(TempTree&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  ~TempTree() {
    if (path_.empty()) return;
    std::error_code ec;
    // Give back the permissions a test took away, so that everything goes.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
    }
    ::chmod(path_.c_str(), 0755);
    std::filesystem::remove_all(path_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& path() const { return path_; }
  std::string At(const std::string& rel) const { return path_ + "/" + rel; }

  // Writes a file at the relative path, making its directories.
  std::string Write(const std::string& rel, const std::string& content = "x") const {
    const std::filesystem::path p = At(rel);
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

}  // namespace tarvo::base
