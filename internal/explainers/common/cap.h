// Caps on result lists. Every current caller cuts at kDefaultCap.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarvo::explainers::common {

inline constexpr size_t kDefaultCap = 50;

// The list when it holds no more than limit items; otherwise its first limit
// items followed by overflow(number cut off).
template <class T, class Overflow>
std::vector<T> Cap(std::vector<T> items, size_t limit, Overflow&& overflow) {
  if (items.size() <= limit) return items;
  const size_t dropped = items.size() - limit;
  items.resize(limit);
  items.push_back(overflow(dropped));
  return items;
}

// The items in input order, each taken while its repository (repo_of(item))
// has fewer than limit taken, and the number dropped.
template <class T, class RepoOf>
std::pair<std::vector<T>, size_t> CapByRepo(std::vector<T> items, size_t limit, RepoOf&& repo_of) {
  std::unordered_map<std::string, size_t> taken;
  std::vector<T> kept;
  size_t dropped = 0;
  for (T& item : items) {
    size_t& n = taken[std::string(repo_of(item))];
    if (n < limit) {
      ++n;
      kept.push_back(std::move(item));
    } else {
      ++dropped;
    }
  }
  return {std::move(kept), dropped};
}

}  // namespace tarvo::explainers::common
