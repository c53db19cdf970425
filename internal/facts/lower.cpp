/*
 * Maps the case of UTF-8 text with one loop whose direction is fixed at compile time: ASCII
 * letters are shifted directly, other code points go through LowerRune or UpperRune and are
 * encoded again.
 */
#include "internal/facts/lower.h"

#include "internal/base/utf8.h"

namespace tarvo::facts {
namespace {

// ASCII is mapped in place, without the table look-up: most names are ASCII.
template <bool kToUpper>
void appendMappedCase(std::string& out, std::string_view s) {
  constexpr char from = kToUpper ? 'a' : 'A';
  constexpr char shift = kToUpper ? 'A' - 'a' : 'a' - 'A';
  out.reserve(out.size() + s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      const char b = static_cast<char>(c);
      // Shifting 'Q' (81) by 32 gives 'q' (113); ASCII outside the 26 letters passes unchanged.
      out += b >= from && b <= from + 25 ? static_cast<char>(b + shift) : b;
      i++;
      continue;
    }
    const auto [r, width] = base::decode_rune(s.substr(i));
    // Width 1 tells a bad byte from a real U+FFFD, which takes three bytes.
    if (width == 1 && r == base::kRuneError) {
      out += s[i];
    } else {
      base::append_rune(out, kToUpper ? UpperRune(r) : LowerRune(r));
    }
    i += width;
  }
}

}  // namespace

void AppendLower(std::string& out, std::string_view s) { appendMappedCase<false>(out, s); }

std::string ToLower(std::string_view s) {
  std::string out;
  AppendLower(out, s);
  return out;
}

std::string ToUpper(std::string_view s) {
  std::string out;
  appendMappedCase<true>(out, s);
  return out;
}

}  // namespace tarvo::facts
