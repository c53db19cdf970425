/*
 * Turns text into a sorted list of distinct token ids and scores two such lists by how much they
 * overlap. Ids are handed out in order of first sight and kept between calls, so only lists from
 * the same dictionary can be compared.
 */
#include "internal/linkers/crossrepo/signals/sharedcode/tokens.h"

#include <algorithm>

#include "internal/base/utf8.h"

namespace tarvo::signals::sharedcode {

size_t detail::RuneWidth(std::string_view s) {
  const base::DecodedRune r = base::decode_rune(s);
  // EachToken advances by this width, so a zero would keep it on the same byte.
  return r.width == 0 ? 1 : r.width;
}

std::vector<uint32_t> TokenDictionary::TokenSet(std::string_view text) {
  std::vector<uint32_t> ids;
  // The last token looked up, since runs of one punctuation mark are common.
  std::string_view last;
  uint32_t last_id = 0;
  EachToken(text, [&](std::string_view tok) {
    if (!ids.empty() && tok == last) return;
    auto it = ids_.find(tok);
    if (it == ids_.end()) it = ids_.emplace(std::string(tok), static_cast<uint32_t>(ids_.size())).first;
    last = tok;
    last_id = it->second;
    ids.push_back(last_id);
  });
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  ids.shrink_to_fit();
  return ids;
}

// One merge pass, which needs both lists sorted and distinct. {1,2,3} and {2,3,4} share 2 ids out
// of 3 + 3 - 2 = 4, giving 0.5.
double Jaccard(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.empty() || b.empty()) return 0;
  size_t both = 0;
  auto x = a.begin(), y = b.begin();
  while (x != a.end() && y != b.end()) {
    if (*x < *y) {
      ++x;
    } else if (*y < *x) {
      ++y;
    } else {
      ++both;
      ++x;
      ++y;
    }
  }
  const size_t either = a.size() + b.size() - both;
  return static_cast<double>(both) / static_cast<double>(either);
}

}  // namespace tarvo::signals::sharedcode
