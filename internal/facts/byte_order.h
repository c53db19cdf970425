// Ordering many texts by their bytes, for the writers and indexes that sort
// millions of lines or names, and many items by an integer key, for the
// joins that turn random look-ups into passes in key order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tarvo::facts {

// The indexes of texts in ascending byte order (a text that is a prefix of
// another comes first); equal texts come in no particular order.
std::vector<uint32_t> OrderByBytes(std::span<const std::string_view> texts);
// The same order spread over up to threads threads (equal texts may come in
// another order).
std::vector<uint32_t> OrderByBytes(std::span<const std::string_view> texts, size_t threads);

// An item's key and its index among the items.
struct KeyedIndex {
  uint64_t key;
  uint32_t index;
};
// Sorts items ascending by key; items with equal keys keep their order.
void SortByKey(std::span<KeyedIndex> items);

}  // namespace tarvo::facts
