// Handing the largest files out first.
//
// MapFiles hands positions out in path order, so a file that takes far
// longer than the others (a generated file of megabytes) may be started
// when the rest are nearly done and run alone on one core at the end. Its
// time is the pass's floor only when it starts first: MapFilesLargestFirst
// starts the files in decreasing size and still returns the results in
// input order, so whatever is merged afterwards is the same as MapFiles'.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/parallel/map_files.h"

namespace tarvo::parallel {

// The positions 0..n-1 of items by cost, the costliest first and equal
// costs in input order: the workers then end on small items instead of one
// large one.
std::vector<std::size_t> CostliestFirst(const std::vector<std::size_t>& cost);

// The positions of paths (relative to root) in the order to start them:
// decreasing size on disk, equal sizes in input order. A path whose size
// cannot be read (gone, unreadable) counts as empty; links are not followed.
std::vector<std::size_t> LargestFirst(std::string_view root, const std::vector<std::string>& paths);

// MapFiles over paths, the files started in LargestFirst's order; results in
// input order. Cancellation and exceptions as MapFiles.
template <class F>
  requires std::invocable<F&, const std::string&>
auto MapFilesLargestFirst(const base::Context& ctx, std::string_view root, const std::vector<std::string>& paths,
                          F&& fn) {
  using R = std::remove_cvref_t<std::invoke_result_t<F&, const std::string&>>;
  static_assert(!std::is_same_v<R, bool>, "MapFiles results must not be bool; wrap the flag in a record");
  static_assert(std::is_default_constructible_v<R>, "MapFiles results need an empty value");
  std::vector<R> results(paths.size());
  if (paths.empty()) return results;
  const std::vector<std::size_t> order = LargestFirst(root, paths);
  detail::ForEachIndex(ctx, order.size(), [&](std::size_t k) {
    const std::size_t i = order[k];
    results[i] = std::invoke(fn, paths[i]);
  });
  return results;
}

}  // namespace tarvo::parallel
