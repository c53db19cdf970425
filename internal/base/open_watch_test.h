// For tests: whether anything opened the files watched, told by the
// kernel's file events (inotify), so that a test can say a FIFO or a device
// was never opened, not only never waited on.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tarvo::base {

class OpenWatch {
 public:
  // Watches each path for opens from now on; ok() is false when the
  // system gives no watch.
  explicit OpenWatch(const std::vector<std::string>& paths) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const std::string& p : paths) {
      if (fd_ >= 0 && ::inotify_add_watch(fd_, p.c_str(), IN_OPEN) < 0) {
        ::close(fd_);
        fd_ = -1;
      }
    }
  }
  ~OpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  bool ok() const { return fd_ >= 0; }
  // Whether any watched path was opened since the watch began: the events
  // of opens that completed are queued by then.
  bool Opened() const {
    alignas(inotify_event) char buf[4096];
    return fd_ >= 0 && ::read(fd_, buf, sizeof buf) > 0;
  }

 private:
  int fd_;
};

}  // namespace tarvo::base
