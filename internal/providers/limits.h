// How much a provider program may take: its time and its output. One place
// for every limit, so that a test can hand in small ones.
#pragma once

#include <chrono>
#include <cstddef>

namespace tarvo::providers {

struct Limits {
  // The version probe.
  std::chrono::nanoseconds probe_timeout = std::chrono::seconds(30);
  size_t probe_output = size_t{64} << 10;
  // The run that prints the facts; its standard error is never held whole.
  std::chrono::nanoseconds run_timeout = std::chrono::minutes(10);
  size_t run_output = size_t{1} << 30;
  // What a failed run's reason keeps of standard error: its end.
  size_t stderr_tail = size_t{2} << 10;
  // The longest line either stream may hold.
  size_t max_line = size_t{4} << 20;
  // From SIGTERM to SIGKILL when a run is ended.
  std::chrono::nanoseconds term_grace = std::chrono::seconds(2);
};

}  // namespace tarvo::providers
