// Cutting a UTF-8 text to a byte limit without splitting a character, for
// reports and labels that bound their length in bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarvo::base {

// s itself when it is at most n bytes long; otherwise its first n bytes,
// with n moved back while the byte at n continues a character (its top two
// bits are 10), so the cut falls on a character start. Bytes that are not
// valid UTF-8 are treated as they come: a stray continuation byte moves the
// cut back like any other.
inline std::string_view utf8_prefix(std::string_view s, std::size_t n) {
  if (s.size() <= n) return s;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// s itself when it is at most n bytes long; otherwise its last n bytes,
// with the start moved forward while it falls on a continuation byte, so
// the kept tail begins with a whole character.
inline std::string_view utf8_suffix(std::string_view s, std::size_t n) {
  if (s.size() <= n) return s;
  std::size_t start = s.size() - n;
  while (start < s.size() && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) ++start;
  return s.substr(start);
}

}  // namespace tarvo::base
