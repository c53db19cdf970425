// The ordered parallel file map that extractors spread their files over.
//
// MapFiles calls one per-file function for every path on a pool of worker
// threads started for the call, and returns the results in input order, so
// that whatever is merged afterwards comes out the same on every run. Paths
// are taken as given: neither sorted, deduplicated nor checked (a path listed
// twice is processed twice).
//
// Positions are handed out in increasing order, one at a time, to whichever
// worker is idle; work is not divided in advance. The calling thread only
// waits. The call returns after every worker has exited.
//
// The per-file function runs on several threads at once: whatever it shares
// must be read-only or guarded. It reports per-file failures inside its
// result; MapFiles itself has no error result.
//
// Cancellation: the context is tested once per file, just before the file
// is started. A file already started runs to its end; files not yet started
// when the context is done keep the empty (value-initialised) result.
// MapFiles does not report the cancellation: ask the context afterwards.
//
// An exception thrown by the per-file function stops workers from starting
// further files; once all have exited, the first such exception is rethrown
// to the caller.
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <iterator>
#include <ranges>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/base/cancel.h"

namespace tarvo::parallel {

// The number of threads that may run at once: the processors this process
// may run on (its CPU affinity), at least 1. Read once per process.
std::size_t Parallelism();

namespace detail {
// Calls body(i) for i = 0 .. n-1 on min(n, Parallelism()) worker threads,
// skipping each i that is reached after ctx is done.
void ForEachIndex(const base::Context& ctx, std::size_t n,
                  const std::function<void(std::size_t)>& body);
}  // namespace detail

template <std::ranges::random_access_range Paths, class F>
  requires std::ranges::sized_range<const Paths> &&
           std::invocable<F&, std::ranges::range_reference_t<const Paths>>
auto MapFiles(const base::Context& ctx, const Paths& paths, F&& fn) {
  using R = std::remove_cvref_t<std::invoke_result_t<F&, std::ranges::range_reference_t<const Paths>>>;
  // vector<bool> packs its slots into shared words, which workers could not
  // write independently.
  static_assert(!std::is_same_v<R, bool>, "MapFiles results must not be bool; wrap the flag in a record");
  static_assert(std::is_default_constructible_v<R>, "MapFiles results need an empty value");

  const std::size_t n = std::ranges::size(paths);
  std::vector<R> results(n);
  if (n == 0) return results;
  const auto first = std::ranges::begin(paths);
  detail::ForEachIndex(ctx, n, [&](std::size_t i) {
    results[i] = std::invoke(fn, first[static_cast<std::ranges::range_difference_t<const Paths>>(i)]);
  });
  return results;
}

// Calls body(begin, end) for the ranges [0, chunk), [chunk, 2 chunk), ...
// of [0, n) on the worker threads, and returns once all are done. For a
// pass whose items each change only their own slot and read what no item
// changes: its result is then that of one thread. Never cancelled (a pass
// started is finished).
void ForEachChunk(std::size_t n, std::size_t chunk,
                  const std::function<void(std::size_t begin, std::size_t end)>& body);

// Whether pred(i) holds for some i in [0, n), asked on the worker threads
// in ranges of chunk; once one holds, the ranges left are not asked. For a
// look over a whole store before a pass that has nothing to do without a
// match: the answer does not depend on the split.
bool AnyOf(std::size_t n, std::size_t chunk, const std::function<bool(std::size_t)>& pred);

// ForEachChunk over [0, n) in chunks of at least min_chunk items, about
// four per worker; a pass of fewer than two such chunks runs on the calling
// thread, where starting workers would cost more than it. For the
// cross-file passes over a repository's facts, each item writing only its
// own slots.
void ForEachRange(std::size_t n, std::size_t min_chunk,
                  const std::function<void(std::size_t begin, std::size_t end)>& body);

// The positions i in [0, n) where pred(i) holds, in increasing order,
// asked as ForEachRange asks: for a serial pass over a repository's facts
// that touches few of them, so that only the test of every fact runs on
// the workers and the pass itself keeps its one thread and its order. pred
// must only read.
std::vector<std::size_t> PositionsWhere(std::size_t n, std::size_t min_chunk,
                                        const std::function<bool(std::size_t)>& pred);

// Calls task(i) for i = 0 .. n-1, each on a thread of its own and all at
// once, and returns once all are done: for a few tasks of uneven cost
// (the stages of a run that need nothing of each other), where handing
// them out in turn could leave the longest for last. Results go into the
// task's own slots, so they are those of one thread. With one processor
// the tasks run on the calling thread, in order. An exception thrown by a
// task is rethrown once all are done (the first, by index). Each task's
// thread hands the heap back what it freed before it ends, so tasks run at
// once leave no more memory held than tasks run in turn.
void ForEachTask(std::size_t n, const std::function<void(std::size_t)>& task);

}  // namespace tarvo::parallel
