// A diagnostic behind two hidden flags: a background sampler that keeps the
// peak of the live heap while a mode runs, optionally writes a heap profile
// at each new peak, and prints one summary line when the mode ends.
//
//   --memstats           start the watcher without profiles
//   --memprofile <path>  start it with profiles: <path> at each new peak,
//                        <path>.final in the steady state at the end
//
// The heap is sampled every 10 ms during the first 2 s, every 150 ms after.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/io.h"

namespace tarvo::bootstrap {

class MemWatch {
 public:
  // No watcher: Report does nothing, so callers report unconditionally.
  MemWatch();
  MemWatch(MemWatch&&) noexcept;
  MemWatch& operator=(MemWatch&&) noexcept;
  // Stops the sampler when Report was not called.
  ~MemWatch();

  bool active() const { return state_ != nullptr; }
  // The largest live heap seen so far, in bytes; 0 before the first sample.
  uint64_t peak() const;

  // Stops the sampler, returns freed memory to the system, writes the final
  // profile and writes
  //   "[memwatch] peakHeapMiB=%d steadyHeapMiB=%d sysMiB=%d totalAllocMiB=%d
  //    mallocs=%d facts=%d wallMs=%d\n" (one line)
  // and, with profiles, "[memwatch] wrote <path> (peak) and <path>.final
  // (steady state)\n". sysMiB is the resident set; the allocator keeps no
  // cumulative counts, so totalAllocMiB and mallocs are 0. Call it at most
  // once, from the thread that ends the mode.
  void Report(base::ByteSink& out, int64_t fact_count);

 private:
  friend MemWatch StartMemWatch(std::string profile_path);
  struct State;
  explicit MemWatch(std::unique_ptr<State> state);
  void Stop();
  std::unique_ptr<State> state_;
};

// Starts a watcher and its sampler; an empty path writes no profiles.
MemWatch StartMemWatch(std::string profile_path);

struct MemWatchArgs {
  std::vector<std::string> args;  // the arguments left, in order
  MemWatch watch;                 // inactive unless a flag asked for it
};

// The entry point's filter, applied to the arguments after the program
// name before anything else reads them: drops "--memstats", and
// "--memprofile" with the argument after it (the last path wins), and
// starts the watcher when either was present. A "--memprofile" without a
// following argument is the error "--memprofile needs a path, e.g.
// --memprofile heap.pb.gz", which ends the program.
base::Result<MemWatchArgs> StartMemWatchFromArgs(std::vector<std::string> args);

}  // namespace tarvo::bootstrap
