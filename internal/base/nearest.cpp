/*
 * Finds the candidate closest to a mistyped name by counting single-byte edits. nearest_spelling
 * first asks nearest_name for a match within a few edits, and only if there is none accepts a name
 * that extends or shortens the wanted one at either end. Results are views into the candidates'
 * text, so that text must outlive them; an empty view means no match.
 */
#include "internal/base/nearest.h"

#include <algorithm>
#include <utility>

namespace tarvo::base {

int edit_distance(std::string_view a, std::string_view b) {
  std::vector<int> prev(b.size() + 1);
  std::vector<int> cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      const int substitute = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, substitute});
    }
    // Two rows suffice, as each cell needs only its left, upper and upper-left neighbours. After
    // the swap prev holds the finished row, also when a is empty and the loop never runs.
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

std::string_view nearest_name(std::string_view wanted, const std::vector<std::string_view>& candidates, int limit) {
  std::string_view best;
  for (std::string_view c : candidates) {
    const int d = edit_distance(wanted, c);
    // The strict comparison with a shrinking limit keeps the first of equally near candidates.
    if (d < limit) {
      best = c;
      limit = d;
    }
  }
  return best;
}

std::string_view nearest_spelling(std::string_view wanted, const std::vector<std::string_view>& candidates) {
  // A name all of whose bytes would change is no misspelling of it.
  const int limit = std::min<int>(3, static_cast<int>(wanted.size()));
  if (const std::string_view near = nearest_name(wanted, candidates, limit); !near.empty()) return near;
  std::string_view best;
  int best_distance = 0;
  for (std::string_view c : candidates) {
    const std::string_view shorter = c.size() < wanted.size() ? c : wanted;
    const std::string_view longer = c.size() < wanted.size() ? wanted : c;
    // For "json", "json_writer" is 7 edits away, too far for the first search, but passes here as
    // an extension; fragments under three bytes would match too much.
    if (shorter.size() < 3 || !(longer.starts_with(shorter) || longer.ends_with(shorter))) continue;
    const int distance = edit_distance(wanted, c);
    if (best.empty() || distance < best_distance) {
      best = c;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace tarvo::base
