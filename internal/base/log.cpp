#include "internal/base/log.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>

namespace tarvo::base {

std::string format_log_line(std::chrono::system_clock::time_point t, std::string_view message) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  std::string line = fmt::format("{:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d} ", tm.tm_year + 1900,
                                 tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  line.append(message);
  if (message.empty() || message.back() != '\n') line += '\n';
  return line;
}

void log_line(std::string_view message) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  // The time is taken under the lock, so lines appear in time order.
  const std::string line = format_log_line(std::chrono::system_clock::now(), message);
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

}  // namespace tarvo::base
