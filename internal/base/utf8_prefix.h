// Cutting a UTF-8 text to a byte limit without splitting a character, for
// reports that bound their length in bytes.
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

}  // namespace tarvo::base
