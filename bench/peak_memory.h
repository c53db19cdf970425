// The peak memory a piece of work adds, for the benchmarks' counters.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "internal/base/heap.h"

namespace tarvo::bench {

// The highest resident set seen while fn runs, sampled every millisecond,
// less the resident set before it, in MiB.
template <class Fn>
double PeakAddedMiB(Fn&& fn) {
  base::ReleaseFreeHeap();
  const uint64_t before = base::ReadHeapFigures().resident;
  std::atomic<bool> done{false};
  std::atomic<uint64_t> peak{before};
  std::thread sampler([&] {
    while (!done.load()) {
      const uint64_t now = base::ReadHeapFigures().resident;
      if (now > peak.load()) peak.store(now);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  fn();
  done.store(true);
  sampler.join();
  return static_cast<double>(peak.load() - before) / (1024.0 * 1024.0);
}

}  // namespace tarvo::bench
