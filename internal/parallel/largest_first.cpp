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
  std::string full(root);
  if (!full.empty() && full.back() != '/') full.push_back('/');
  const std::size_t prefix = full.size();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    full.resize(prefix);
    full += paths[i];
    struct stat st {};
    if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) sizes[i] = static_cast<std::size_t>(st.st_size);
  }
  return CostliestFirst(sizes);
}

}  // namespace tarvo::parallel
