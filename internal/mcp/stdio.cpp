// Standard input and output for the stdio transport.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "internal/mcp/mcp.h"

namespace tarvo::mcp {

namespace {
// How often a quiet input looks at the context again.
constexpr int kPollMillis = 100;
}  // namespace

base::Result<size_t> StdinSource::Read(char* buf, size_t n) {
  for (;;) {
    // Checked on each round; since poll waits at most 100 ms, a cancelled context ends even a read
    // on a silent input.
    if (auto err = ctx_.err()) return *err;
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, kPollMillis);
    if (r < 0) {
      if (errno == EINTR) continue;
      return base::Error::from_errno("poll", "standard input", errno);
    }
    if (r == 0) continue;
    ssize_t k = ::read(fd_, buf, n);
    if (k < 0) {
      // Readiness can be gone by the time of the read, so EAGAIN goes back to poll.
      if (errno == EINTR || errno == EAGAIN) continue;
      return base::Error::from_errno("read", "standard input", errno);
    }
    // At the end of the input k is 0, which is returned as a size, not as an error.
    return static_cast<size_t>(k);
  }
}

base::Result<void> StdoutSink::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t k = ::write(fd_, bytes.data(), bytes.size());
    if (k < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        // Waits up to 100 ms for room, then tries the write again whatever poll said.
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, kPollMillis);
        continue;
      }
      return base::Error::from_errno("write", "standard output", errno);
    }
    // A write may take only part of the bytes; the rest goes out in the next round.
    bytes.remove_prefix(static_cast<size_t>(k));
  }
  return {};
}

}  // namespace tarvo::mcp
