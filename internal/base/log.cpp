#include "internal/base/log.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>

#include "internal/base/format.h"

namespace tarvo::base {

std::string format_log_line(std::chrono::system_clock::time_point t, std::string_view message, bool keep_lines) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  std::string line = fmt::format("{:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d} ", tm.tm_year + 1900,
                                 tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // A message carries names from the repository (files, directories,
  // symbols): it stays on its line, and no control byte in it reaches the
  // terminal or the CI log, which would read a line of its own as a command.
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  if (!keep_lines) {
    line.append(printable_text(message));
  } else {
    for (size_t start = 0; start <= message.size();) {
      const size_t end = std::min(message.find('\n', start), message.size());
      if (start > 0) line += '\n';
      line.append(printable_text(message.substr(start, end - start)));
      start = end + 1;
    }
  }
  line += '\n';
  return line;
}

namespace {

void write_log(std::string_view message, bool keep_lines) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  // The time is taken under the lock, so lines appear in time order.
  const std::string line = format_log_line(std::chrono::system_clock::now(), message, keep_lines);
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report it
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void log_line(std::string_view message) { write_log(message, false); }

void log_text(std::string_view message) { write_log(message, true); }

}  // namespace tarvo::base
