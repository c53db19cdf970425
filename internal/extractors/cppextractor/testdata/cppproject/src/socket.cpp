/*
 * Implements the socket without real I/O: open() stores a fixed descriptor and send() returns a
 * computed number.
 */
#include <algorithm>
#include <vector>

#include "app/socket.hpp"

namespace io {

int Socket::open() {
  fd_ = 3;
  log("open");
  return fd_;
}

// The parts add up to 6, and a non-null data adds 1: 7 with data, 6 without.
int Socket::send(const char *data) const {
  std::vector<int> parts{1, 2, 3};
  int total = 0;
  std::for_each(parts.begin(), parts.end(), [&](int p) { total += p; });
  return total + (data != nullptr);
}

// The caller owns the returned object and must delete it.
Socket *Socket::create() { return new Socket(); }

}  // namespace io
