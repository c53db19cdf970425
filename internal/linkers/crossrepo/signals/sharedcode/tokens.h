// The token sets by which two source files are compared: every ASCII
// identifier and every other single code point that is neither white space
// nor an ASCII letter, digit or underscore. Digits that do not continue an
// identifier are no tokens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarvo::signals::sharedcode {

// Calls fn with each token of text, in order, as a view into text. A byte
// that is not valid UTF-8 is a token of its own.
template <class F>
void EachToken(std::string_view text, F&& fn);

// Token texts to small integers, so that a file's token set is a sorted
// list of ids.
class TokenDictionary {
 public:
  // The sorted, distinct ids of the tokens of text.
  std::vector<uint32_t> TokenSet(std::string_view text);

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>> ids_;
};

// |a ∩ b| / |a ∪ b| of two sorted id sets; 0 when either is empty.
double Jaccard(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);

// ---- implementation ----

namespace detail {
inline bool IsIdentStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
inline bool IsIdentChar(unsigned char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
// The pattern's white space: tab, line feed, form feed, carriage return, space.
inline bool IsSpace(unsigned char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
// The width of the UTF-8 sequence at the start of s; 1 for an invalid one.
size_t RuneWidth(std::string_view s);
}  // namespace detail

template <class F>
void EachToken(std::string_view text, F&& fn) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (detail::IsIdentStart(c)) {
      size_t j = i + 1;
      while (j < n && detail::IsIdentChar(static_cast<unsigned char>(text[j]))) ++j;
      fn(text.substr(i, j - i));
      i = j;
    } else if (c < 0x80) {
      if (!detail::IsSpace(c) && !(c >= '0' && c <= '9')) fn(text.substr(i, 1));
      ++i;
    } else {
      const size_t w = detail::RuneWidth(text.substr(i));
      fn(text.substr(i, w));
      i += w;
    }
  }
}

}  // namespace tarvo::signals::sharedcode
