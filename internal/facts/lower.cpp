#include "internal/facts/lower.h"

#include "internal/base/utf8.h"

namespace tarvo::facts {

void AppendLower(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : static_cast<char>(c);
      i++;
      continue;
    }
    const auto [r, width] = base::decode_rune(s.substr(i));
    if (width == 1 && r == base::kRuneError) {
      out += s[i];
    } else {
      base::append_rune(out, LowerRune(r));
    }
    i += width;
  }
}

std::string ToLower(std::string_view s) {
  std::string out;
  AppendLower(out, s);
  return out;
}

}  // namespace tarvo::facts
