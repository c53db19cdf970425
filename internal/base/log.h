// The program's log: lines on standard error, "YYYY/MM/DD HH:MM:SS message"
// in local time. Each line is one write, so lines of concurrent threads
// never interleave.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>

namespace tarvo::base {

// Writes one log line; a newline is added unless message ends with one.
void log_line(std::string_view message);

template <class... A>
void logf(fmt::format_string<A...> format, A&&... args) {
  log_line(fmt::format(format, std::forward<A>(args)...));
}

// The text log_line writes for a message at time t, newline included.
std::string format_log_line(std::chrono::system_clock::time_point t, std::string_view message);

}  // namespace tarvo::base
