// Ordering many texts by their bytes, for the writers and indexes that sort
// millions of lines or names.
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

}  // namespace tarvo::facts
