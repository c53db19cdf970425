// Passes of the dead-code finder over many inputs, split into ranges on
// the workers, whose findings are taken in input order: what a pass gives
// is what one thread going through the inputs in turn would give.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "internal/parallel/map_files.h"

namespace tarvo::orphans {

// Calls find(begin, end, out) for ranges of at least minRange of [0, n),
// each with an out of its own, and returns the outs joined in input order.
// find must only read what no call writes. A pass of fewer than two ranges
// runs on the calling thread.
template <class T, class Find>
std::vector<T> findInOrder(size_t n, size_t minRange, const Find& find) {
  std::vector<T> out;
  minRange = std::max<size_t>(minRange, 1);
  if (n < 2 * minRange) {
    if (n > 0) find(size_t{0}, n, out);
    return out;
  }
  const size_t range = std::max(minRange, n / (parallel::Parallelism() * 4));
  std::vector<std::vector<T>> parts((n + range - 1) / range);
  parallel::ForEachChunk(n, range, [&](size_t begin, size_t end) {
    find(begin, end, parts[begin / range]);
  });
  size_t total = 0;
  for (const std::vector<T>& part : parts) total += part.size();
  out.reserve(total);
  for (std::vector<T>& part : parts) out.insert(out.end(), std::make_move_iterator(part.begin()),
                                                std::make_move_iterator(part.end()));
  return out;
}

}  // namespace tarvo::orphans
