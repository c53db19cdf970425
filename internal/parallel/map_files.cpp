#include "internal/parallel/map_files.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "internal/base/heap.h"

namespace tarvo::parallel {
namespace {

std::size_t AffinityCount() {
  // The kernel refuses a mask smaller than its own, so grow until it fits.
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const int rc = sched_getaffinity(0, size, set);
    const int count = rc == 0 ? CPU_COUNT_S(size, set) : 0;
    const int err = errno;
    CPU_FREE(set);
    if (rc == 0) return static_cast<std::size_t>(std::max(count, 0));
    if (err != EINVAL) break;
  }
  return 0;
}

}  // namespace

std::size_t Parallelism() {
  static const std::size_t n = [] {
    std::size_t count = AffinityCount();
    if (count == 0) count = std::thread::hardware_concurrency();
    return std::max<std::size_t>(count, 1);
  }();
  return n;
}

namespace detail {

void ForEachIndex(const base::Context& ctx, std::size_t n,
                  const std::function<void(std::size_t)>& body) {
  if (n == 0) return;
  const std::size_t workers = std::min(n, Parallelism());

  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex error_mu;
  std::exception_ptr first_error;

  auto work = [&] {
    while (true) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= n) return;
      if (failed.load(std::memory_order_relaxed) || ctx.cancelled()) continue;
      try {
        body(i);
      } catch (...) {
        std::lock_guard lock(error_mu);
        if (!first_error) first_error = std::current_exception();
        failed.store(true, std::memory_order_relaxed);
      }
    }
  };

  {
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    try {
      for (std::size_t k = 0; k < workers; k++) threads.emplace_back(work);
    } catch (const std::system_error&) {
      // The system gave fewer threads than asked: the ones started share
      // the work; with none at all the calling thread does it.
      if (threads.empty()) work();
    }
  }  // joins every worker; their writes happen before the caller reads

  if (first_error) std::rethrow_exception(first_error);
}

}  // namespace detail

void ForEachChunk(std::size_t n, std::size_t chunk,
                  const std::function<void(std::size_t begin, std::size_t end)>& body) {
  if (n == 0) return;
  chunk = std::max<std::size_t>(chunk, 1);
  const std::size_t chunks = (n + chunk - 1) / chunk;
  detail::ForEachIndex(base::Context(), chunks, [&](std::size_t i) {
    const std::size_t begin = i * chunk;
    body(begin, std::min(begin + chunk, n));
  });
}

bool AnyOf(std::size_t n, std::size_t chunk, const std::function<bool(std::size_t)>& pred) {
  std::atomic<bool> found{false};
  ForEachChunk(n, chunk, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end && !found.load(std::memory_order_relaxed); ++i) {
      if (pred(i)) found.store(true, std::memory_order_relaxed);
    }
  });
  return found.load();
}

void ForEachRange(std::size_t n, std::size_t min_chunk,
                  const std::function<void(std::size_t begin, std::size_t end)>& body) {
  min_chunk = std::max<std::size_t>(min_chunk, 1);
  if (n < 2 * min_chunk) {
    if (n > 0) body(0, n);
    return;
  }
  ForEachChunk(n, std::max(min_chunk, n / (Parallelism() * 4)), body);
}

std::vector<std::size_t> PositionsWhere(std::size_t n, std::size_t min_chunk,
                                        const std::function<bool(std::size_t)>& pred) {
  std::vector<char> holds(n, 0);
  ForEachRange(n, min_chunk, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) holds[i] = pred(i) ? 1 : 0;
  });
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < n; ++i) {
    if (holds[i] != 0) out.push_back(i);
  }
  return out;
}

void ForEachTask(std::size_t n, const std::function<void(std::size_t)>& task) {
  std::vector<std::exception_ptr> errors(n);
  auto run = [&](std::size_t i) {
    try {
      task(i);
    } catch (...) {
      errors[i] = std::current_exception();
    }
  };
  if (Parallelism() < 2 || n < 2) {
    for (std::size_t i = 0; i < n; ++i) run(i);
  } else {
    std::vector<std::jthread> threads;
    threads.reserve(n);
    std::size_t started = 0;
    try {
      // A task's thread hands back what it freed before it ends: the heap
      // of an ended thread keeps its free pages, and tasks run at once
      // would otherwise add theirs to the process's peak.
      for (; started < n; ++started) {
        threads.emplace_back(
            [&run](std::size_t i) {
              run(i);
              base::ReleaseFreeHeap();
            },
            started);
      }
    } catch (const std::system_error&) {
      // The system gave fewer threads than asked: the calling thread runs
      // the rest.
      for (std::size_t i = started; i < n; ++i) run(i);
    }
  }  // joins every thread; their writes happen before the caller reads
  for (const std::exception_ptr& e : errors) {
    if (e) std::rethrow_exception(e);
  }
}

}  // namespace tarvo::parallel
