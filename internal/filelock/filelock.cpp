#include "internal/filelock/filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tarvo::filelock {
namespace {

base::Result<int> OpenLockFile(const std::string& path) {
  const std::string lock_path = LockPath(path);
  int fd;
  do {
    // A link in the lock file's place is not followed: the lock may lie in
    // a directory others write to, such as a shared history store.
    fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return base::Error::from_errno("open", lock_path, errno);
  return fd;
}

// flock with EINTR retried, so a signal never passes for a locking failure.
int FlockRetrying(int fd, int op) {
  int rc;
  do {
    rc = ::flock(fd, op);
  } while (rc < 0 && errno == EINTR);
  return rc < 0 ? errno : 0;
}

}  // namespace

std::string LockPath(const std::string& path) { return path + ".lock"; }

Lock::Lock(Lock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Lock& Lock::operator=(Lock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void Lock::Release() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);  // closing releases it as well; a failure changes nothing
  ::close(fd_);
  fd_ = -1;
}

base::Result<Lock> Acquire(const std::string& path) {
  auto fd = OpenLockFile(path);
  if (!fd) return fd.error();
  if (int err = FlockRetrying(*fd, LOCK_EX); err != 0) {
    ::close(*fd);
    return base::Error::from_errno("flock", err);
  }
  return Lock(*fd);
}

base::Result<std::optional<Lock>> TryAcquire(const std::string& path) {
  auto fd = OpenLockFile(path);
  if (!fd) return fd.error();
  int err = FlockRetrying(*fd, LOCK_EX | LOCK_NB);
  if (err == 0) return std::optional<Lock>(Lock(*fd));
  ::close(*fd);
  if (err == EWOULDBLOCK) return std::optional<Lock>();
  return base::Error::from_errno("flock", err);
}

}  // namespace tarvo::filelock
