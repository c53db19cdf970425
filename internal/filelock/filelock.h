// An advisory lock that processes of the program take around a shared file
// (history stores, usage files, update state, the baseline pin).
//
// The lock is held on a sibling "<path>.lock", never on the guarded file, so
// the guarded file can be replaced by a rename while the lock is held. The
// lock file is created when missing (0644 before the umask) and is never
// written, truncated or removed: it stays on disk after release and is reused.
//
// The lock is exclusive per open file: two Locks on one path exclude each
// other between processes and within one process alike. The system drops it
// when the holder ends, so a crashed holder leaves no stale lock. It is
// advisory: programs that do not take it are not kept out.
#pragma once

#include <optional>
#include <string>

#include "internal/base/error.h"

namespace tarvo::filelock {

class Lock {
 public:
  Lock() = default;  // holds nothing
  Lock(Lock&& other) noexcept;
  Lock& operator=(Lock&& other) noexcept;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  ~Lock() { Release(); }

  // Gives the lock up and closes the lock file. Releasing a Lock that holds
  // nothing, or releasing twice, does nothing.
  void Release();

  bool held() const { return fd_ >= 0; }

 private:
  friend base::Result<Lock> Acquire(const std::string& path);
  friend base::Result<std::optional<Lock>> TryAcquire(const std::string& path);
  explicit Lock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The lock file of a guarded path: path + ".lock".
std::string LockPath(const std::string& path);

// Waits until the lock on path is held. The system's error is returned as it
// is ("open <path>.lock: no such file or directory", "flock: ..."); on an
// error nothing is held and no file stays open.
base::Result<Lock> Acquire(const std::string& path);

// Takes the lock without waiting: an empty optional when another holder has
// it (not an error), the Lock when taken, the system's error otherwise.
base::Result<std::optional<Lock>> TryAcquire(const std::string& path);

}  // namespace tarvo::filelock
