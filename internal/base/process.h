// Running a helper program without a shell: an argument vector, an empty
// standard input, standard output captured, standard error discarded (git),
// or, with options, under a context, a time limit and a cap on its output,
// both streams read as they arrive (providers, bundler). And the liveness
// probe of another process.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/error.h"

namespace tarvo::base {

struct ProcessOutput {
  std::string out;  // everything the program wrote to standard output
  int exit_code = 0;  // the exit status; 128+N when killed by signal N
  int signal = 0;     // the signal that ended it; 0 when it exited
  // Set when the runner ended the program itself: the context's error when
  // it was cancelled, "timed out after 30s" (kind DeadlineExceeded), or
  // "standard output exceeded 64 KiB".
  std::optional<Error> stopped;

  // How the program ended, as a failure reads: "exit status 3",
  // "signal: killed"; "exit status 0" for a clean exit.
  std::string status_text() const;
};

// Runs argv[0] (looked up on PATH when it holds no slash) with argv, the
// current environment plus extra_env ("NAME=value" entries, which replace
// variables of the same name), and waits for it. Fails only when the
// program cannot be started or waited for; a non-zero exit is a result.
Result<ProcessOutput> run_process(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& extra_env = {});

// What a run may take and where its output goes. The program runs in a
// process group of its own; when the context is cancelled, the time limit
// passes or standard output goes over its cap, the whole group gets
// SIGTERM and, term_grace later, SIGKILL. Once the program has exited, its
// pipes are read for at most `drain` more and closed, so that a child it
// left behind cannot hold the run.
struct ProcessOptions {
  Context ctx;                          // cancellation
  std::vector<std::string> extra_env;   // as run_process above
  std::string dir;                      // working directory; empty: ours
  std::chrono::nanoseconds timeout{0};  // 0: no limit
  size_t max_stdout = 0;                // bytes; 0: no cap
  // Standard output chunk by chunk as it arrives, in place of
  // ProcessOutput::out; bytes over the cap are not handed on.
  std::function<void(std::string_view)> on_stdout;
  // Standard error chunk by chunk; discarded when unset.
  std::function<void(std::string_view)> on_stderr;
  std::chrono::nanoseconds term_grace = std::chrono::seconds(2);
  std::chrono::nanoseconds drain = std::chrono::milliseconds(250);
};

// Runs argv as above under the options. Fails only when the program cannot
// be started (kind NotFound when there is no such program); a non-zero
// exit, a time-out, a cap or a cancellation is a result (see stopped).
Result<ProcessOutput> run_process(const std::vector<std::string>& argv, const ProcessOptions& options);

// Starts argv[0] (looked up on PATH when it holds no slash) with standard
// input, output and error on /dev/null, in a session of its own when
// new_session, and returns without waiting; its exit is collected on a
// thread of its own, so it leaves no zombie behind. An empty argv or a
// program that cannot start fails with "<verb> <program>: <cause>".
Status spawn_detached(const std::vector<std::string>& argv, bool new_session, std::string_view verb);

// "64 KiB", "16 MiB", "1 GiB" for whole binary units, else "1000 bytes".
std::string format_byte_size(uint64_t bytes);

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
