// A throw-away repository directory for the tests of the association,
// reference and resolution passes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace tarvo::rubyextractor::resolvetest {

class TempRepo {
 public:
  TempRepo() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvo-rb-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
  }
  ~TempRepo() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempRepo(const TempRepo&) = delete;
  TempRepo& operator=(const TempRepo&) = delete;

  const std::string& root() const { return root_; }
  // Writes the file (repository-relative), making its directories.
  void Write(std::string_view rel, std::string_view content) const {
    std::filesystem::path p = std::filesystem::path(root_) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }

 private:
  std::string root_;
};

}  // namespace tarvo::rubyextractor::resolvetest
