// Temporary folders of repositories for tests.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include "internal/base/temp_tree_test.h"

namespace tarvo::workspace::testing {

// A fresh directory, removed with everything in it at the end of the test.
using TempTree = base::TempTree;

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
