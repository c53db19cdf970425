// Which names a stretch of Go source can hold as identifiers, told from its
// bytes alone, so that a walk looking only for identifiers of some names can
// pass over a body that holds none of them.
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/extractors/goextractor/walker.h"

namespace tarvo::goextractor {
namespace {

bool ntIsWordByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

bool ntIsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool ntIsNameStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

}  // namespace

goNameFilter::goNameFilter(const StringSet& names) : built_(true) {
  for (const std::string& name : names) {
    if (name.empty()) emptyName_ = true;
    if (name.empty()) continue;
    set(name);
    names_.insert(name);
  }
}

void goNameFilter::set(std::string_view name) {
  const size_t bit = bitOf(name);
  bits_[bit >> 6] |= uint64_t{1} << (bit & 63);
}

bool goNameFilter::has(std::string_view word) const {
  const size_t bit = bitOf(word);
  return ((bits_[bit >> 6] >> (bit & 63)) & 1) != 0 && names_.find(word) != names_.end();
}

bool goNameFilter::MayName(std::string_view text) const {
  if (!built_ || emptyName_) return true;
  if (names_.empty()) return false;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (!ntIsWordByte(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    size_t j = i;
    bool ascii = true;
    while (j < n && ntIsWordByte(static_cast<unsigned char>(text[j]))) {
      if (static_cast<unsigned char>(text[j]) >= 0x80) ascii = false;
      ++j;
    }
    // A letter outside ASCII may end a name or begin one where these bytes
    // cannot tell.
    if (!ascii) return true;
    const std::string_view word = text.substr(i, j - i);
    if (ntIsDigit(static_cast<unsigned char>(word[0]))) {
      // A number ends where its digits and letters stop making one ("0x1Fg"
      // is "0x1F" and "g"): a name may start at any letter of it.
      for (size_t k = 1; k < word.size(); ++k) {
        if (ntIsNameStart(static_cast<unsigned char>(word[k])) && has(word.substr(k))) return true;
      }
    } else if (has(word)) {
      return true;
    }
    i = j;
  }
  return false;
}

bool goNameFilter::MayName(TSNode node, std::string_view src) const {
  if (ts_node_is_null(node) || ts_node_has_error(node)) return true;
  return MayName(goText(node, src));
}

}  // namespace tarvo::goextractor
