// The UTF-8 byte-order mark that editors (Visual Studio by default) put at
// the start of a text file. It is no character of the text: a reader of a
// file's lines or patterns starts after it.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::base {

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// s without a byte-order mark at its start.
constexpr std::string_view without_bom(std::string_view s) {
  return s.starts_with(kUtf8Bom) ? s.substr(kUtf8Bom.size()) : s;
}

// Removes a byte-order mark from the start of s, in place.
inline void strip_bom(std::string& s) {
  if (s.starts_with(kUtf8Bom)) s.erase(0, kUtf8Bom.size());
}

}  // namespace tarvo::base
