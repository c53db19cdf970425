// Grouping and counting helpers that several tools share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "internal/facts/graph.h"

namespace tarvo::server {

// The module a traversal node belongs to, for grouping: its file's
// directory ("." at the top), else its name up to the last ".".
std::string ModuleOf(const facts::TraversalNode& node);

// The keys of a name -> count map by count, highest first, ties by key in
// byte order; at most n of them.
template <class Map>
std::vector<std::string> TopCounts(const Map& counts, size_t n) {
  std::vector<std::pair<std::string, int64_t>> items;
  items.reserve(counts.size());
  for (const auto& [k, v] : counts) items.emplace_back(std::string(k), static_cast<int64_t>(v));
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return a.first < b.first;
  });
  if (items.size() > n) items.resize(n);
  std::vector<std::string> keys;
  keys.reserve(items.size());
  for (auto& item : items) keys.push_back(std::move(item.first));
  return keys;
}

}  // namespace tarvo::server
