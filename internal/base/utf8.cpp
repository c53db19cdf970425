/*
 * Decodes and encodes UTF-8 and builds trimming, field splitting and repair on top of it. Those
 * functions walk forward with decode_rune, advancing by the width it returns, and take
 * {kRuneError, 1} as an invalid byte rather than a character. The ASCII helpers work on single
 * bytes instead, which is sound because the bytes of a multibyte character are all 0x80 or above.
 */
#include "internal/base/utf8.h"

namespace tarvo::base {

DecodedRune decode_rune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c0 = b(0);
  if (c0 < 0x80) return {c0, 1};
  // The bounds test comes first, so a sequence cut off at the end of s fails here instead of
  // reading past it.
  const auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  // C0 and C1 are left out because they could only start overlong forms of ASCII. C3 A9 gives 3 <<
  // 6 | 0x29, which is 0xE9.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (!cont(1)) return {kRuneError, 1};
    return {static_cast<char32_t>(c0 & 0x1F) << 6 | (b(1) & 0x3F), 2};
  }
  if (c0 >= 0xE0 && c0 <= 0xEF) {
    // The second byte's range excludes overlong forms (E0) and surrogates (ED).
    const unsigned char lo = c0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = c0 == 0xED ? 0x9F : 0xBF;
    // The size test must stay ahead of b(1), which does no bounds check of its own.
    if (s.size() < 2 || b(1) < lo || b(1) > hi || !cont(2)) return {kRuneError, 1};
    return {static_cast<char32_t>(c0 & 0x0F) << 12 | static_cast<char32_t>(b(1) & 0x3F) << 6 |
                (b(2) & 0x3F),
            3};
  }
  if (c0 >= 0xF0 && c0 <= 0xF4) {
    // After F0 a second byte below 0x90 would be overlong; after F4 one above 0x8F would pass
    // U+10FFFF.
    const unsigned char lo = c0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c0 == 0xF4 ? 0x8F : 0xBF;
    if (s.size() < 2 || b(1) < lo || b(1) > hi || !cont(2) || !cont(3)) return {kRuneError, 1};
    return {static_cast<char32_t>(c0 & 0x07) << 18 | static_cast<char32_t>(b(1) & 0x3F) << 12 |
                static_cast<char32_t>(b(2) & 0x3F) << 6 | (b(3) & 0x3F),
            4};
  }
  // Stray continuation bytes, C0, C1 and F5 to FF end up here. The width of 1 keeps callers' loops
  // moving.
  return {kRuneError, 1};
}

void append_rune(std::string& out, char32_t r) {
  // Replaced before the width is chosen, so a surrogate is written as the three bytes of U+FFFD.
  if ((r >= 0xD800 && r <= 0xDFFF) || r > kMaxRune) r = kRuneError;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

bool is_space_rune(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string_view trim_space_start(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    const auto d = decode_rune(s.substr(begin));
    if (d.width == 1 && d.rune == kRuneError) break;
    if (!is_space_rune(d.rune)) break;
    begin += d.width;
  }
  return s.substr(begin);
}

// Scans forward, since runes are decoded from their first byte, and moves end past each rune that
// is not white space. For "a b " end goes to 1, then 3, and the last space leaves it there, giving
// "a b".
std::string_view trim_space(std::string_view s) {
  s = trim_space_start(s);
  size_t end = 0;  // one past the last byte that is not white space
  for (size_t at = 0; at < s.size();) {
    const auto d = decode_rune(s.substr(at));
    const bool invalid = d.width == 1 && d.rune == kRuneError;
    at += d.width;
    if (invalid || !is_space_rune(d.rune)) end = at;
  }
  return s.substr(0, end);
}

std::vector<std::string_view> split_space_fields(std::string_view s) {
  std::vector<std::string_view> fields;
  // npos means that no field is open; it is set again whenever white space closes one.
  size_t start = std::string_view::npos;  // where the current field began
  for (size_t at = 0; at < s.size();) {
    const auto d = decode_rune(s.substr(at));
    const bool space = !(d.width == 1 && d.rune == kRuneError) && is_space_rune(d.rune);
    if (space && start != std::string_view::npos) {
      fields.push_back(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
    at += d.width;
  }
  // A field that reaches the end of s has no white space after it to close it.
  if (start != std::string_view::npos) fields.push_back(s.substr(start));
  return fields;
}

std::string_view trim_ascii_space(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

namespace {
constexpr char lowerByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool is_screaming_snake(std::string_view s) {
  bool letter = false;
  for (const char c : s) {
    if (c >= 'A' && c <= 'Z') {
      letter = true;
    } else if (!(c >= '0' && c <= '9') && c != '_') {
      return false;
    }
  }
  // "_" and "123" pass the loop but hold no letter, and neither does an empty s.
  return letter;
}

size_t ascii_ifind(std::string_view haystack, std::string_view needle, size_t from) {
  // Checking from first keeps the subtraction from wrapping around, and the second test ensures
  // that last below does not wrap either.
  if (from > haystack.size() || needle.size() > haystack.size() - from) return std::string_view::npos;
  if (needle.empty()) return from;
  const char first = lowerByte(needle[0]);
  // For a first byte that is not a letter both values are equal, so it matches only itself.
  const char first_upper = first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
  // The last offset at which needle still fits, which keeps haystack[i + k] in bounds.
  const size_t last = haystack.size() - needle.size();
  for (size_t i = from; i <= last; ++i) {
    const char c = haystack[i];
    if (c != first && c != first_upper) continue;
    size_t k = 1;
    while (k < needle.size() && lowerByte(haystack[i + k]) == lowerByte(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

std::string valid_utf8(std::string_view s) {
  std::string out;
  // Only a first estimate: an invalid byte grows to the three bytes of U+FFFD.
  out.reserve(s.size());
  while (!s.empty()) {
    const DecodedRune d = decode_rune(s);
    if (d.rune == kRuneError && d.width == 1) {
      append_rune(out, kRuneError);
    } else {
      // An encoded U+FFFD has width 3, so it is copied here like other valid text.
      out.append(s.substr(0, d.width));
    }
    s.remove_prefix(d.width);
  }
  return out;
}

}  // namespace tarvo::base
