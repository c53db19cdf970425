// Splitting a pass over many facts or relations into ranges that run on
// threads of their own. Each range's result is kept apart and merged in range
// order afterwards, so the outcome is the same whatever the thread count.
#pragma once

#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace tarvo::facts {

// The first position of range c of chunks equal ranges over [0, n).
inline size_t ChunkStart(size_t n, size_t chunks, size_t c) { return n * c / chunks; }

// Calls fn(c, begin, end) for each of chunks ranges of [0, n), one thread
// each (the calling thread takes the first), and returns when all are done.
// The first exception thrown, by range order, is rethrown then.
template <class Fn>
void ForEachChunk(size_t n, size_t chunks, const Fn& fn) {
  if (chunks <= 1) {
    fn(size_t{0}, size_t{0}, n);
    return;
  }
  std::vector<std::exception_ptr> errors(chunks);
  auto run = [&](size_t c) {
    try {
      fn(c, ChunkStart(n, chunks, c), ChunkStart(n, chunks, c + 1));
    } catch (...) {
      errors[c] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(chunks - 1);
  for (size_t c = 1; c < chunks; ++c) threads.emplace_back(run, c);
  run(0);
  for (auto& t : threads) t.join();
  for (auto& e : errors) {
    if (e) std::rethrow_exception(e);
  }
}

}  // namespace tarvo::facts
