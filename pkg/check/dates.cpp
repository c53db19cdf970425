/*
 * Reads a date from fixed positions, digit by digit, and leaves it to the calendar type to refuse
 * days that do not exist.
 */
#include "pkg/check/dates.h"

namespace tarvo::check {

std::optional<std::chrono::sys_days> ParseCalendarDate(std::string_view text) {
  // The length is checked first, which keeps the fixed index reads in bounds.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  constexpr size_t kStart[3] = {0, 5, 8};
  constexpr size_t kWidth[3] = {4, 2, 2};
  for (int i = 0; i < 3; ++i) {
    for (size_t k = 0; k < kWidth[i]; ++k) {
      const char c = text[kStart[i] + k];
      if (c < '0' || c > '9') return std::nullopt;
      parts[i] = parts[i] * 10 + (c - '0');
    }
  }
  const std::chrono::year_month_day day{std::chrono::year(parts[0]),
                                        std::chrono::month(static_cast<unsigned>(parts[1])),
                                        std::chrono::day(static_cast<unsigned>(parts[2]))};
  // 2024-02-30 passes the digit checks and is refused here.
  if (!day.ok()) return std::nullopt;
  return std::chrono::sys_days(day);
}

}  // namespace tarvo::check
