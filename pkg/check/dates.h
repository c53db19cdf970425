// Calendar dates as declarations and suppressions write them: YYYY-MM-DD,
// standing for the first instant of that day in UTC.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace tarvo::check {

// The day a text written exactly YYYY-MM-DD names; none for any other text
// or a day the calendar does not have (2024-02-30).
std::optional<std::chrono::sys_days> ParseCalendarDate(std::string_view text);

}  // namespace tarvo::check
