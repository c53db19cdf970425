#include "internal/base/duration.h"

#include <cstdint>

namespace tarvo::base {
namespace {

constexpr uint64_t kDurationLimit = uint64_t{1} << 63;  // the magnitude of the most negative span

bool IsDurationDigit(char c) { return c >= '0' && c <= '9'; }

// The nanoseconds in one unit, 0 for an unknown unit.
uint64_t DurationUnit(std::string_view u) {
  if (u == "ns") return 1;
  if (u == "us" || u == "\u00b5s" || u == "\u03bcs") return 1'000;  // both micro signs
  if (u == "ms") return 1'000'000;
  if (u == "s") return 1'000'000'000;
  if (u == "m") return 60'000'000'000;
  if (u == "h") return 3'600'000'000'000;
  return 0;
}

// The leading integer of s, consumed; nullopt when it exceeds 2^63.
std::optional<uint64_t> LeadingDurationInt(std::string_view& s) {
  uint64_t x = 0;
  size_t i = 0;
  for (; i < s.size() && IsDurationDigit(s[i]); ++i) {
    if (x > kDurationLimit / 10) return std::nullopt;
    x = x * 10 + static_cast<uint64_t>(s[i] - '0');
    if (x > kDurationLimit) return std::nullopt;
  }
  s.remove_prefix(i);
  return x;
}

// The leading fraction digits of s as a value and its scale (10^digits
// kept), consumed; digits that would overflow are read and dropped.
struct DurationFraction {
  uint64_t value = 0;
  double scale = 1;
};
DurationFraction LeadingDurationFraction(std::string_view& s) {
  DurationFraction f;
  bool overflow = false;
  size_t i = 0;
  for (; i < s.size() && IsDurationDigit(s[i]); ++i) {
    if (overflow) continue;
    if (f.value > (kDurationLimit - 1) / 10) {
      overflow = true;
      continue;
    }
    const uint64_t y = f.value * 10 + static_cast<uint64_t>(s[i] - '0');
    if (y > kDurationLimit) {
      overflow = true;
      continue;
    }
    f.value = y;
    f.scale *= 10;
  }
  s.remove_prefix(i);
  return f;
}

// One "<number><unit>" term at the front of s, consumed, in nanoseconds.
std::optional<uint64_t> DurationTerm(std::string_view& s) {
  if (!(s.front() == '.' || IsDurationDigit(s.front()))) return std::nullopt;
  const size_t before_int = s.size();
  auto whole = LeadingDurationInt(s);
  if (!whole) return std::nullopt;
  const bool has_int = s.size() != before_int;
  DurationFraction frac;
  bool has_frac = false;
  if (!s.empty() && s.front() == '.') {
    s.remove_prefix(1);
    const size_t before_frac = s.size();
    frac = LeadingDurationFraction(s);
    has_frac = s.size() != before_frac;
  }
  if (!has_int && !has_frac) return std::nullopt;  // "." or ".s"

  size_t n = 0;
  while (n < s.size() && s[n] != '.' && !IsDurationDigit(s[n])) ++n;
  const uint64_t unit = DurationUnit(s.substr(0, n));
  if (unit == 0) return std::nullopt;  // missing or unknown unit
  s.remove_prefix(n);

  if (*whole > kDurationLimit / unit) return std::nullopt;
  uint64_t v = *whole * unit;
  if (frac.value > 0) {
    v += static_cast<uint64_t>(static_cast<double>(frac.value) * (static_cast<double>(unit) / frac.scale));
    if (v > kDurationLimit) return std::nullopt;
  }
  return v;
}

}  // namespace

std::optional<std::chrono::nanoseconds> parse_go_duration(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return std::nullopt;
  uint64_t total = 0;
  while (!s.empty()) {
    auto term = DurationTerm(s);
    if (!term) return std::nullopt;
    total += *term;  // both at most 2^63: no wrap-around in 64 bits
    if (total > kDurationLimit) return std::nullopt;
  }
  if (neg) return std::chrono::nanoseconds(static_cast<int64_t>(0 - total));
  if (total > kDurationLimit - 1) return std::nullopt;
  return std::chrono::nanoseconds(static_cast<int64_t>(total));
}

}  // namespace tarvo::base
