/*
 * Recognises and converts the integer and float spellings of plain scalars. A string_view is
 * consumed from the front: sign, then radix prefix for integers, then digits, and whatever is left
 * over refuses the scalar. IsIntLiteral and IsFloatLiteral judge spelling alone, while ParseInt
 * and ParseFloat also need a value the result type can hold, so a text may be a literal and still
 * give nullopt. The functions keep no state between calls.
 */
#include "internal/yamlnode/scalars.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace tarvo::yamlnode {
namespace {

bool IsDigitIn(char c, int radix) {
  if (radix == 16) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  // The upper bound is exclusive: radix 8 gives '8', so '7' passes and '8' does not; radix 10
  // gives ':', the character right after '9'.
  return c >= '0' && c < static_cast<char>('0' + radix);
}

bool IsDecimal(char c) { return c >= '0' && c <= '9'; }

// Drops a leading sign and says whether it was a minus.
bool TakeSign(std::string_view& s) {
  if (s.empty() || (s[0] != '+' && s[0] != '-')) return false;
  const bool negative = s[0] == '-';
  s.remove_prefix(1);
  return negative;
}

// Drops a "0x" or "0o" prefix and returns the radix the digits are in.
int TakeRadix(std::string_view& s) {
  if (s.starts_with("0x")) {
    s.remove_prefix(2);
    return 16;
  }
  if (s.starts_with("0o")) {
    s.remove_prefix(2);
    return 8;
  }
  return 10;
}

size_t DecimalRun(std::string_view s, size_t from) {
  size_t i = from;
  while (i < s.size() && IsDecimal(s[i])) ++i;
  return i - from;
}

// ".inf", ".Inf" or ".INF" (spellings = {"inf", "Inf", "INF"}), and the same
// for nan: the only cases the core schema knows.
bool IsSpecialFloat(std::string_view s, const std::string_view (&spellings)[3]) {
  if (!s.starts_with('.')) return false;
  s.remove_prefix(1);
  return s == spellings[0] || s == spellings[1] || s == spellings[2];
}

constexpr std::string_view kInf[3] = {"inf", "Inf", "INF"};
constexpr std::string_view kNan[3] = {"nan", "NaN", "NAN"};

}  // namespace

bool IsIntLiteral(std::string_view s) {
  // The order matters: the sign stands before the radix prefix, so "-0x10" loses "-", then "0x",
  // and leaves "10" to be checked as hexadecimal. A bare "-" or "0x" leaves nothing and is refused
  // below.
  TakeSign(s);
  const int radix = TakeRadix(s);
  if (s.empty()) return false;
  for (char c : s) {
    if (!IsDigitIn(c, radix)) return false;
  }
  return true;
}

std::optional<int64_t> ParseInt(std::string_view s) {
  const bool negative = TakeSign(s);
  const int radix = TakeRadix(s);
  if (s.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  // Parsing into an unsigned type makes from_chars refuse a second minus, as in "--1". It also
  // stops at the first foreign character, which is why the end pointer is compared as well as the
  // error code.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, radix);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  constexpr uint64_t kMax = std::numeric_limits<int64_t>::max();
  if (negative) {
    // The negative side reaches one further: magnitude 9223372036854775808 equals kMax + 1 and is
    // accepted here, though not below.
    if (magnitude > kMax + 1) return std::nullopt;
    // Subtracting in unsigned arithmetic wraps instead of overflowing, so that magnitude becomes
    // the int64_t minimum; negating it as a signed value would be undefined.
    return static_cast<int64_t>(0 - magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

bool IsFloatLiteral(std::string_view s) {
  // Tested before the sign is dropped, so "-.nan" is refused while "-.inf" passes.
  if (IsSpecialFloat(s, kNan)) return true;
  TakeSign(s);
  if (IsSpecialFloat(s, kInf)) return true;
  size_t i = DecimalRun(s, 0);
  const size_t whole = i;
  size_t fraction = 0;
  if (i < s.size() && s[i] == '.') {
    fraction = DecimalRun(s, i + 1);
    // Steps over the point and its digits: "1." has whole 1 and fraction 0, so i becomes 2.
    i += 1 + fraction;
  }
  // Digits before the point, or at least one after it.
  if (whole == 0 && fraction == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t exponent = DecimalRun(s, i);
    if (exponent == 0) return false;
    i += exponent;
  }
  return i == s.size();
}

std::optional<double> ParseFloat(std::string_view s) {
  // The spelling check comes first because from_chars would itself accept words such as "inf" and
  // "nan".
  if (!IsFloatLiteral(s) || IsSpecialFloat(s, kNan)) return std::nullopt;
  const bool negative = TakeSign(s);
  if (IsSpecialFloat(s, kInf)) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  double v = 0;
  // The sign has to be gone by now, as from_chars takes no leading plus. A literal beyond the
  // range of double, such as "1e400", comes back as an error code.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return negative ? -v : v;
}

}  // namespace tarvo::yamlnode
