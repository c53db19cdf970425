// What the gate's tests share: golden files and a scratch working directory
// (source frames and host paths look at the working directory).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "internal/base/fs.h"
#include "internal/base/golden_test.h"

namespace tarvo::check::testing {

// Compares got with testdata/<rel>; with TARVO_UPDATE_GOLDEN=1 the file is
// rewritten instead and the test is skipped.
inline void ExpectGolden(const std::string& rel, const std::string& got) {
  base::testing::ExpectGoldenFile(std::string(TARVO_TESTDATA) + "/" + rel, got);
}

// A fresh temporary directory that is the working directory while it lives.
class ScopedWorkDir {
 public:
  ScopedWorkDir() : old_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-check-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp " << pattern;
    dir_ = std::filesystem::canonical(pattern);
    std::filesystem::current_path(dir_);
  }
  ~ScopedWorkDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  ScopedWorkDir(const ScopedWorkDir&) = delete;
  ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;

  const std::filesystem::path& path() const { return dir_; }
  // Writes content to rel under the directory, creating its parents.
  void Write(const std::string& rel, const std::string& content) const {
    const std::filesystem::path p = dir_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
  }

 private:
  std::filesystem::path old_;
  std::filesystem::path dir_;
};

}  // namespace tarvo::check::testing
