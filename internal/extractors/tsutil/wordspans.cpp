/*
 * Collects a word's offsets in ascending order, so each node test is one binary search.
 */
#include "internal/extractors/tsutil/wordspans.h"

#include <algorithm>

namespace tarvo::tsutil {

WordSpans::WordSpans(std::string_view src, std::string_view word) : len_(static_cast<uint32_t>(word.size())) {
  if (word.empty()) return;
  for (size_t at = src.find(word); at != std::string_view::npos; at = src.find(word, at + 1)) {
    at_.push_back(static_cast<uint32_t>(at));
  }
}

bool WordSpans::In(TSNode node) const {
  if (ts_node_is_null(node) || at_.empty()) return false;
  const uint32_t start = ts_node_start_byte(node), end = ts_node_end_byte(node);
  auto it = std::lower_bound(at_.begin(), at_.end(), start);
  // The earliest occurrence from start on also ends first, so if it overruns end, all later ones
  // do.
  return it != at_.end() && *it + len_ <= end;
}

}  // namespace tarvo::tsutil
