#include "internal/parallel/largest_first.h"

#include <sys/stat.h>

#include <algorithm>
#include <numeric>

namespace tarvo::parallel {

std::vector<std::size_t> CostliestFirst(const std::vector<std::size_t>& cost) {
  std::vector<std::size_t> order(cost.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return cost[a] > cost[b]; });
  return order;
}

std::vector<std::size_t> LargestFirst(std::string_view root, const std::vector<std::string>& paths) {
  std::vector<std::size_t> sizes(paths.size(), 0);
  std::string base(root);
  if (!base.empty() && base.back() != '/') base.push_back('/');
  // A repository of thousands of files waits on one lstat after another;
  // each file's size goes into its own slot, so the ranges may run at once.
  ForEachRange(paths.size(), 512, [&](std::size_t begin, std::size_t end) {
    std::string full = base;
    for (std::size_t i = begin; i < end; ++i) {
      full.resize(base.size());
      full += paths[i];
      struct stat st {};
      if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) sizes[i] = static_cast<std::size_t>(st.st_size);
    }
  });
  return CostliestFirst(sizes);
}

}  // namespace tarvo::parallel
