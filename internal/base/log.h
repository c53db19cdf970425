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
// The message is written as printable_text (format.h), so every other line
// feed or control byte in it shows as an escape and it is valid UTF-8.
void log_line(std::string_view message);

// Writes a message of several lines that the program wrote whole, its own
// line feeds kept (every other control byte still escaped): for texts such
// as a help block, whose outside values are already quoted.
void log_text(std::string_view message);

template <class... A>
void logf(fmt::format_string<A...> format, A&&... args) {
  log_line(fmt::format(format, std::forward<A>(args)...));
}

// The text log_line writes for a message at time t, newline included;
// with keep_lines, the text log_text writes.
std::string format_log_line(std::chrono::system_clock::time_point t, std::string_view message,
                            bool keep_lines = false);

}  // namespace tarvo::base
