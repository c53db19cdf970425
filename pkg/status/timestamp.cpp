/*
 * Turns instants into RFC 3339 text and back. An instant is kept as a UTC time point plus the
 * offset it was written with: formatting adds the offset to get the wall-clock fields, parsing
 * subtracts it from them. An unset instant has its own fixed text. Parsing tells such an instant,
 * a filled optional with no time in it, apart from malformed text, which gives nullopt.
 */
#include "pkg/status/timestamp.h"

#include <time.h>

#include <cstdint>
#include <limits>

#include <fmt/format.h>

namespace tarvo::status {
namespace {

using std::chrono::days;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using std::chrono::sys_days;

constexpr std::string_view kZeroTime = "0001-01-01T00:00:00Z";

struct civilTime {
  std::chrono::year_month_day date;
  int64_t hour = 0, minute = 0, second = 0, nanos = 0;
};

// The wall-clock fields of t shifted by the offset.
civilTime civilOf(const Timestamp& t) {
  // Reads t.at unchecked: both formatters test set() first.
  const nanoseconds since = t.at->time_since_epoch() + seconds(t.offset_seconds);
  // Floor, not truncation, keeps times before 1970 right: -1 s falls on day -1 with 86,399 s left,
  // which is 23:59:59.
  const auto day = std::chrono::floor<days>(since);
  const nanoseconds in_day = since - day;
  civilTime c;
  c.date = std::chrono::year_month_day(sys_days(day));
  const int64_t secs = std::chrono::duration_cast<seconds>(in_day).count();
  c.hour = secs / 3600;
  c.minute = secs / 60 % 60;
  c.second = secs % 60;
  c.nanos = (in_day - seconds(secs)).count();
  return c;
}

// Reads exactly n decimal digits at s[pos].
bool digits(std::string_view s, size_t pos, size_t n, int64_t& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

Timestamp Timestamp::Local(Clock::time_point t) {
  Timestamp out;
  out.at = t;
  const time_t secs = Clock::to_time_t(t);
  struct tm local {};
  // tm_gmtoff is the offset in force at this instant, daylight saving included. If the conversion
  // fails, the offset stays 0 and the time prints as UTC.
  if (::localtime_r(&secs, &local) != nullptr) out.offset_seconds = static_cast<int>(local.tm_gmtoff);
  return out;
}

std::string FormatTimestamp(const Timestamp& t) {
  if (!t.set()) return std::string(kZeroTime);
  const civilTime c = civilOf(t);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(c.date.year()),
                                static_cast<unsigned>(c.date.month()), static_cast<unsigned>(c.date.day()), c.hour,
                                c.minute, c.second);
  if (c.nanos != 0) {
    // Padding to nine digits keeps leading zeros: 1 ns is 000000001, while 500,000,000 ns shorten
    // to 5. The loop ends because nanos is not 0.
    std::string frac = fmt::format("{:09}", c.nanos);
    while (frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  if (t.offset_seconds == 0) {
    out += 'Z';
  } else {
    // The sign is split off first: -19800 gives 19800, hence 05:30 after a minus.
    const int off = t.offset_seconds < 0 ? -t.offset_seconds : t.offset_seconds;
    out += fmt::format("{}{:02}:{:02}", t.offset_seconds < 0 ? '-' : '+', off / 3600, off / 60 % 60);
  }
  return out;
}

std::optional<Timestamp> ParseTimestamp(std::string_view s) {
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // 20 is the 19 characters of date and time plus at least one for the zone; the length test has
  // to precede the direct reads of s.
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day) || s[10] != 'T' || !digits(s, 11, 2, hour) || s[13] != ':' ||
      !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
    return std::nullopt;
  }
  size_t pos = 19;
  int64_t nanos = 0;
  if (s[pos] == '.') {
    ++pos;
    const size_t start = pos;
    int64_t scale = 100'000'000;
    // For .25 this adds 2 × 100,000,000 and 5 × 10,000,000, giving 250,000,000 ns.
    for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos) {
      nanos += (s[pos] - '0') * scale;  // digits past nanoseconds add 0
      scale /= 10;
    }
    if (pos == start) return std::nullopt;
  }
  int offset = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int64_t oh = 0, om = 0;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om) ||
        oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset = static_cast<int>((oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1));
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;

  const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(year)),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // The digit checks alone let 2025-02-30 through; ok() refuses it. A leap second written as 60 is
  // refused too.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;

  // Seconds since the epoch in 64 bits first: the zero time and other
  // instants outside the clock's nanosecond range read as unset.
  const int64_t epoch_secs = sys_days(date).time_since_epoch().count() * 86400 + hour * 3600 + minute * 60 +
                             second - offset;
  // This is 9,223,372,035 s; the second taken off leaves room for the fraction.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 1'000'000'000 - 1;
  Timestamp t;
  t.offset_seconds = offset;
  // The zero time lies at -62,135,596,800 s and leaves here: valid text, but unset, with its
  // offset kept.
  if (epoch_secs < -kLimit || epoch_secs > kLimit) return t;
  t.at = Timestamp::Clock::time_point(std::chrono::duration_cast<Timestamp::Clock::duration>(
      seconds(epoch_secs) + nanoseconds(nanos)));
  return t;
}

std::string FormatClockTime(const Timestamp& t) {
  if (!t.set()) return "0001-01-01 00:00:00";
  const civilTime c = civilOf(t);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(c.date.year()),
                     static_cast<unsigned>(c.date.month()), static_cast<unsigned>(c.date.day()), c.hour, c.minute,
                     c.second);
}

}  // namespace tarvo::status
