// Running a helper program (git) without a shell: an argument vector, an
// empty standard input, standard output captured, standard error discarded.
// And the liveness probe of another process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/base/error.h"

namespace tarvo::base {

struct ProcessOutput {
  std::string out;  // everything the program wrote to standard output
  int exit_code = 0;  // the exit status; 128+N when killed by signal N
};

// Runs argv[0] (looked up on PATH when it holds no slash) with argv, the
// current environment plus extra_env ("NAME=value" entries, which replace
// variables of the same name), and waits for it. Fails only when the
// program cannot be started or waited for; a non-zero exit is a result.
Result<ProcessOutput> run_process(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& extra_env = {});

// Whether a process with that id lives: above 0, within the range of
// process ids, and signal 0 reaches it. The probe has no side effect.
bool ProcessLive(int64_t pid);

}  // namespace tarvo::base
