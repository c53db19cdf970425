// Helpers for the bootstrap tests: a private HOME for the receipts a run
// writes, and an in-memory stream for the texts a mode prints.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "internal/engine/testutil.h"

namespace tarvo::bootstrap::testing {

// Points HOME at a directory of the test while it lives.
class ScopedHome {
 public:
  explicit ScopedHome(const std::string& dir) {
    if (const char* old = std::getenv("HOME")) old_ = old;
    ::setenv("HOME", dir.c_str(), 1);
  }
  ~ScopedHome() {
    if (old_) {
      ::setenv("HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

 private:
  std::optional<std::string> old_;
};

// A FILE* whose bytes the test reads back.
class MemFile {
 public:
  MemFile() : f_(::open_memstream(&buf_, &len_)) {}
  ~MemFile() {
    std::fclose(f_);
    std::free(buf_);
  }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;
  std::FILE* get() const { return f_; }
  std::string text() {
    std::fflush(f_);
    return std::string(buf_, len_);
  }

 private:
  char* buf_ = nullptr;
  size_t len_ = 0;
  std::FILE* f_;
};

}  // namespace tarvo::bootstrap::testing
