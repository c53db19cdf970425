/*
 * Turns strings, numbers, durations, times and Values into text, and reads RFC 3339 times back.
 * The string functions decode UTF-8 rune by rune and share append_escaped_rune, so quoted and
 * unquoted text use the same escapes. Both float functions start from shortest_digits and differ
 * in whether very large or small numbers switch to an exponent. format_duration builds its text
 * backwards, smallest unit first, and reverses it at the end. Nothing is kept between calls.
 */
#include "internal/base/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "internal/base/utf8.h"

namespace tarvo::base {
namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

// Writes exactly `digits` hex digits, highest first, with leading zeros; bits above that width are
// dropped. With v = 0xA and digits = 2 the shifts are 4 and 0, giving "0a".
void append_hex(std::string& out, std::uint32_t v, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kLowerHex[(v >> shift) & 0xF];
}

void append_escaped_rune(std::string& out, char32_t r, char32_t quote_mark = '"') {
  // Tested before is_printable, because the quote mark and the backslash are printable themselves
  // and would otherwise go out unescaped.
  if (r == quote_mark || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (is_printable(r)) {
    append_rune(out, r);
    return;
  }
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  // The remaining ASCII controls fit the two-digit form, so 0x1B becomes \x1b. Other runes take
  // four digits, or eight from 0x10000 up.
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    append_hex(out, r, 2);
  } else if (r < 0x10000) {
    out += "\\u";
    append_hex(out, r, 4);
  } else {
    out += "\\U";
    append_hex(out, r, 8);
  }
}

// Writes the fraction of v / 10^prec (".25") without trailing zeros, and
// nothing when it is zero; returns v / 10^prec.
std::uint64_t append_frac_reversed(std::string& rev, std::uint64_t v, int prec) {
  bool print = false;
  for (int i = 0; i < prec; i++) {
    const auto digit = v % 10;
    // The lowest digit comes first, so zeros are skipped until a non-zero digit has been seen. For
    // v = 1500 and prec = 3 the digits are 0, 0, 5: rev gains "5." and 1 is returned.
    print = print || digit != 0;
    if (print) rev += static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) rev += '.';
  return v;
}

void append_int_reversed(std::string& rev, std::uint64_t v) {
  // The body runs at least once, so 0 is written as "0" rather than as nothing.
  do {
    rev += static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Parses all of s as a decimal number within [lo, hi].
std::optional<int> parse_field(std::string_view s, int lo, int hi) {
  if (!all_digits(s)) return std::nullopt;
  int v = 0;
  // Callers here pass two or four characters, so v cannot overflow an int; a longer field would
  // need a check.
  for (char c : s) v = v * 10 + (c - '0');
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

}  // namespace

std::string printable_line(std::string_view s) {
  if (s.find('\n') == std::string_view::npos) return printable_text(s);
  std::string joined(s);
  // Newlines become spaces before escaping; printable_text would otherwise get them as control
  // characters.
  std::replace(joined.begin(), joined.end(), '\n', ' ');
  return printable_text(joined);
}

std::string clip(std::string_view s, size_t max_bytes) {
  // A cut text keeps at most max_bytes bytes of s, and the ellipsis adds three more. For "aé" and
  // a limit of 2, s[2] is the second byte of é, so the cut moves back to 1 and the result is "a…".
  if (s.size() <= max_bytes) return std::string(s);
  size_t cut = max_bytes;
  // Back to the start of the sequence the cut would split.
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80 && max_bytes - cut < 3) --cut;
  return std::string(s.substr(0, cut)) + "…";
}

// The limit counts bytes of the source, so the quotes and escapes added afterwards can make the
// result longer.
std::string quote_clipped(std::string_view s, size_t max_bytes) { return quote(clip(s, max_bytes)); }

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  while (!s.empty()) {
    const auto [r, width] = decode_rune(s);
    // A U+FFFD really present in the text is three bytes wide; width 1 marks an invalid byte,
    // which is written by its own value, such as \xff.
    if (width == 1 && r == kRuneError) {
      out += "\\x";
      append_hex(out, static_cast<unsigned char>(s[0]), 2);
    } else {
      append_escaped_rune(out, r);
    }
    s.remove_prefix(width);
  }
  out += '"';
  return out;
}

std::string printable_text(std::string_view s, bool keep_tabs) {
  // Measures the leading run of printable ASCII, which is copied as it is. Bytes from 0x80 up end
  // the run whether char is signed (they are below ' ') or unsigned (they are not below 0x7F).
  size_t plain = 0;
  while (plain < s.size() && s[plain] >= ' ' && s[plain] < 0x7F) ++plain;
  if (plain == s.size()) return std::string(s);
  std::string out(s.substr(0, plain));
  out.reserve(s.size() + 8);
  s.remove_prefix(plain);
  while (!s.empty()) {
    const auto [r, width] = decode_rune(s);
    // The result has no quotes around it, so quote marks and backslashes need no escape here.
    if (r == '"' || r == '\\' || (keep_tabs && r == '\t')) {
      out += static_cast<char>(r);
    } else {
      append_escaped_rune(out, r);  // an invalid byte decodes as U+FFFD, printable
    }
    s.remove_prefix(width);
  }
  return out;
}

std::string quote_rune(char32_t r) {
  // Surrogates and values past the last code point are no characters; they are shown as U+FFFD.
  if ((r >= 0xD800 && r <= 0xDFFF) || r > kMaxRune) r = kRuneError;
  std::string out = "'";
  append_escaped_rune(out, r, '\'');
  out += '\'';
  return out;
}

namespace {

// The shortest digits that read back as v (finite), without sign or point,
// and where the point goes: "1.5e+06" is "15" with 7 digits before the point.
struct ShortestDigits {
  bool negative = false;
  std::string digits;
  int point = 0;
};

// Without a precision, to_chars picks the shortest text that reads back as v. 1500000 gives
// "1.5e+06": digits "15", exponent 6, point 7. v must be finite, as "inf" and "nan" have no
// exponent to split at.
ShortestDigits shortest_digits(double v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  ShortestDigits out;
  out.negative = sci.front() == '-';
  if (out.negative) sci.remove_prefix(1);
  const auto e = sci.find('e');
  for (char c : sci.substr(0, e)) {
    if (c != '.') out.digits += c;
  }
  out.point = std::atoi(std::string(sci.substr(e + 1)).c_str()) + 1;
  return out;
}

// The digits around the point, padded with zeros on either side.
void append_plain(std::string& out, const ShortestDigits& d) {
  // Three cases by where the point falls: digits "15" with point -3 give 0.00015, with point 7
  // give 1500000, and "125" with point 2 gives 12.5.
  if (d.point <= 0) {
    out.append("0.").append(static_cast<std::size_t>(-d.point), '0').append(d.digits);
  } else if (static_cast<std::size_t>(d.point) >= d.digits.size()) {
    out.append(d.digits).append(static_cast<std::size_t>(d.point) - d.digits.size(), '0');
  } else {
    const auto point = static_cast<std::size_t>(d.point);
    out.append(d.digits, 0, point).append(".").append(d.digits, point);
  }
}

}  // namespace

std::string format_float_v(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  const ShortestDigits d = shortest_digits(v);
  std::string out = d.negative ? "-" : "";
  // The exponent is one less than the point, as scientific form keeps one digit before it. So
  // 999999 (exponent 5) and 0.0001 (-4) stay plain, while 1000000 becomes 1e+06 and 0.00001
  // becomes 1e-05.
  int exp = d.point - 1;
  if (exp < -4 || exp >= 6) {
    out += d.digits[0];
    if (d.digits.size() > 1) out.append(".").append(d.digits, 1);
    out += 'e';
    out += exp < 0 ? '-' : '+';
    if (exp < 0) exp = -exp;
    if (exp < 10) out += '0';
    out += std::to_string(exp);
    return out;
  }
  append_plain(out, d);
  return out;
}

std::string format_float_plain(double v) {
  if (!std::isfinite(v)) return format_float_v(v);
  // Shortest digits padded with zeros: 1e23 is a 1 and 23 zeros, not the
  // double's exact expansion.
  const ShortestDigits d = shortest_digits(v);
  std::string out = d.negative ? "-" : "";
  append_plain(out, d);
  return out;
}

std::string plural(int64_t n, std::string_view singular, std::string_view plural_word) {
  std::string out = std::to_string(n);
  out += ' ';
  // Only exactly 1 takes the singular; 0 and negative counts take the plural.
  out += n == 1 ? singular : plural_word;
  return out;
}

std::string format_duration(std::chrono::nanoseconds d) {
  const std::int64_t n = d.count();
  if (n == 0) return "0s";
  const bool neg = n < 0;
  // Unsigned negation also covers the most negative value.
  std::uint64_t u = neg ? ~static_cast<std::uint64_t>(n) + 1 : static_cast<std::uint64_t>(n);
  std::string rev;  // built from the end, as the units are peeled off
  // Below one second a single unit is used, with the rest as its fraction: 1500 ns is "1.5µs".
  // prec is the number of decimal digits between nanoseconds and that unit.
  if (u < 1'000'000'000) {
    int prec;
    if (u < 1'000) {
      rev = "sn";
      prec = 0;
    } else if (u < 1'000'000) {
      rev = "s\xb5\xc2";  // "µs" reversed byte by byte
      prec = 3;
    } else {
      rev = "sm";
      prec = 6;
    }
    u = append_frac_reversed(rev, u, prec);
    append_int_reversed(rev, u);
  } else {
    rev = "s";
    u = append_frac_reversed(rev, u, 9);
    // Once a larger unit is written, the smaller ones stay even when zero: 5400 s leaves 0
    // seconds, 30 minutes and 1 hour, so "1h30m0s". Hours are the largest unit, so three days read
    // "72h0m0s".
    append_int_reversed(rev, u % 60);
    u /= 60;
    if (u > 0) {
      rev += 'm';
      append_int_reversed(rev, u % 60);
      u /= 60;
      if (u > 0) {
        rev += 'h';
        append_int_reversed(rev, u);
      }
    }
  }
  if (neg) rev += '-';
  return std::string(rev.rbegin(), rev.rend());
}

std::string format_rfc3339_utc(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // Rounds down rather than towards zero, so that times before 1970 work: half a second before the
  // epoch is 1969-12-31T23:59:59Z, and the time of day never turns negative.
  const auto secs = floor<seconds>(t);
  const auto days = floor<std::chrono::days>(secs);
  const year_month_day ymd{days};
  const hh_mm_ss hms{secs - days};
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view s) {
  using namespace std::chrono;
  // Must come first: the fixed positions read below rely on this length.
  if (s.size() < 20) return std::nullopt;  // "2006-01-02T15:04:05" and a zone
  if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
  const auto yr = parse_field(s.substr(0, 4), 0, 9999);
  const auto mo = parse_field(s.substr(5, 2), 1, 12);
  const auto dy = parse_field(s.substr(8, 2), 1, 31);
  const auto hr = parse_field(s.substr(11, 2), 0, 23);
  const auto mi = parse_field(s.substr(14, 2), 0, 59);
  const auto se = parse_field(s.substr(17, 2), 0, 59);
  if (!yr || !mo || !dy || !hr || !mi || !se) return std::nullopt;
  const year_month_day ymd{year{*yr}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*dy)}};
  // The field ranges let day 31 through for every month; this refuses dates such as February 30,
  // or February 29 outside a leap year.
  if (!ymd.ok()) return std::nullopt;
  s.remove_prefix(19);

  std::int64_t nanos = 0;
  // A point without a digit after it is left in s and then fails as a zone.
  if (s.size() >= 2 && s[0] == '.' && s[1] >= '0' && s[1] <= '9') {
    std::size_t n = 1;
    std::int64_t scale = 100'000'000;
    for (; n < s.size() && s[n] >= '0' && s[n] <= '9'; n++) {
      // ".25" adds 2 * 100000000 and 5 * 10000000, giving 250000000 ns. After nine digits scale is
      // 0, so further digits are consumed without effect.
      nanos += (s[n] - '0') * scale;
      scale /= 10;
    }
    s.remove_prefix(n);
  }

  std::int64_t offset = 0;
  if (s != "Z") {
    if (s.size() != 6 || (s[0] != '+' && s[0] != '-') || s[3] != ':') return std::nullopt;
    const auto oh = parse_field(s.substr(1, 2), 0, 23);
    const auto om = parse_field(s.substr(4, 2), 0, 59);
    if (!oh || !om) return std::nullopt;
    // The written time is local to the zone, so the offset is subtracted below: 12:00 at +02:00
    // (7200 s) is 10:00 UTC.
    offset = (*oh * 60 + *om) * 60;
    if (s[0] == '-') offset = -offset;
  }

  const std::int64_t secs = sys_days(ymd).time_since_epoch().count() * 86400 + *hr * 3600 +
                            *mi * 60 + *se - offset;
  using Dur = system_clock::duration;
  const std::int64_t per_sec = duration_cast<Dur>(seconds(1)).count();
  constexpr auto kMax = std::numeric_limits<Dur::rep>::max();
  constexpr auto kMin = std::numeric_limits<Dur::rep>::min();
  // Checked before multiplying, since signed overflow is undefined. The upper bound also leaves a
  // whole second free for the fraction added on the next line.
  if (secs > (kMax - per_sec) / per_sec || secs < kMin / per_sec + 1) return std::nullopt;
  return system_clock::time_point(Dur(secs * per_sec + duration_cast<Dur>(nanoseconds(nanos)).count()));
}

// Strings go out without quotes or escapes, list elements are separated by spaces, and maps read
// like map[a:1 b:2] in the container's own order. Lists and maps recurse into the same buffer, so
// a nested list reads [1 [2 3]].
void append_value(std::string& out, const Value& v) {
  switch (v.type()) {
    case Value::Type::Null: out += "<nil>"; return;
    case Value::Type::Bool: out += *v.as_bool() ? "true" : "false"; return;
    case Value::Type::Int: out += std::to_string(*v.as_int()); return;
    case Value::Type::Float: out += format_float_v(*v.as_float()); return;
    case Value::Type::String: out += v.as_string()->view(); return;
    case Value::Type::StringList: {
      out += '[';
      bool first = true;
      for (const auto& s : *v.as_string_list()) {
        if (!first) out += ' ';
        first = false;
        out += s.view();
      }
      out += ']';
      return;
    }
    case Value::Type::List: {
      out += '[';
      bool first = true;
      for (const auto& e : *v.as_list()) {
        if (!first) out += ' ';
        first = false;
        append_value(out, e);
      }
      out += ']';
      return;
    }
    case Value::Type::StringMap: {
      out += "map[";
      bool first = true;
      for (const auto& [k, e] : *v.as_string_map()) {
        if (!first) out += ' ';
        first = false;
        out += k.view();
        out += ':';
        out += e.view();
      }
      out += ']';
      return;
    }
    case Value::Type::Map: {
      out += "map[";
      bool first = true;
      for (const auto& [k, e] : *v.as_map()) {
        if (!first) out += ' ';
        first = false;
        out += k.view();
        out += ':';
        append_value(out, e);
      }
      out += ']';
      return;
    }
  }
}

std::string format_value(const Value& v) {
  std::string out;
  append_value(out, v);
  return out;
}

}  // namespace tarvo::base
