// Running a helper program (git) without a shell: an argument vector, an
// empty standard input, standard output captured, standard error discarded.
// And the liveness probe of another process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/base/cancel.h"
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

struct PipelineOutput {
  int producer_exit = 0;  // as ProcessOutput::exit_code; 127 when it could not start
  int consumer_exit = 0;
  std::string producer_start_error;  // why the producer could not start; empty when it did
};

// Runs "producer | consumer" without a shell: the consumer is started first
// with its standard input reading the producer's standard output, then the
// producer (standard input empty); both standard errors and the consumer's
// standard output are discarded, both get the environment run_process
// gives. Waits for both. Fails when the consumer cannot be started, and
// when ctx is cancelled: then both are killed and reaped first.
Result<PipelineOutput> run_pipeline(const std::vector<std::string>& producer, const std::vector<std::string>& consumer,
                                    const std::vector<std::string>& extra_env = {},
                                    const Context& ctx = Context::background());

// Whether a process with that id lives: above 0, within the range of
// process ids, and signal 0 reaches it. The probe has no side effect.
bool ProcessLive(int64_t pid);

}  // namespace tarvo::base
