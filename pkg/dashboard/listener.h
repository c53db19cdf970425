// The dashboard's own accept loop in front of the HTTP library's request
// handling: a loopback listener with a deep backlog, a bound on the
// connections served at once, and a deadline for a whole request head, so
// that clients that send their headers a byte at a time cannot hold every
// worker (the library's own loop waits on each read alone, as long as
// bytes keep coming). When the bound is reached the connection that has
// been reading its head the longest is dropped for the new one.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>

#include "internal/base/error.h"

namespace httplib {
class Server;
}

namespace tarvo::dashboard {

struct ListenerLimits {
  // From the accept to the end of the request head.
  std::chrono::milliseconds head_deadline{3000};
  // Each read or write of a connection waits at most this long.
  std::chrono::milliseconds io_timeout{5000};
  size_t max_connections = 32;
  int backlog = 64;
};

class Listener {
 public:
  explicit Listener(ListenerLimits limits = {});
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // The handlers and settings every request is answered with.
  httplib::Server& http();

  // Binds host:port (0: a port the system picks) with SO_REUSEADDR alone,
  // so that a second process cannot share a port another one holds.
  base::Status Bind(std::string_view host, int port);
  // The bound port, 0 before Bind.
  int Port() const;

  // Accepts and serves connections until Stop; false when the listening
  // socket failed rather than being stopped.
  bool Serve();
  // Ends Serve (also one not yet started); Serve returns once every
  // connection it served has ended.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarvo::dashboard
