/*
 * Wraps raw descriptor writes and reads in loops that retry after an interrupted call, and hands
 * out one function-local static per standard stream, built on first use.
 */
#include "pkg/command/stdio.h"

#include <unistd.h>

#include <cerrno>

namespace tarvo::command {

base::Result<void> FdSink::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A zero return sets no errno, so EIO stands in and the loop cannot spin without progress.
    if (n <= 0) return base::Error::from_errno("write", n < 0 ? errno : EIO);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

base::Result<size_t> FdSource::Read(char* buf, size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return base::Error::from_errno("read", errno);
  }
}

base::ByteSink& Stdout() {
  static FdSink sink(STDOUT_FILENO);
  return sink;
}

base::ByteSink& Stderr() {
  static FdSink sink(STDERR_FILENO);
  return sink;
}

base::ByteSource& Stdin() {
  static FdSource source(STDIN_FILENO);
  return source;
}

}  // namespace tarvo::command
