/*
 * Publishes a file by writing its bytes under a temporary name and renaming that over the target.
 * stageFile runs the steps in order: create, write, fsync, mode, close, rename. A StagedTemp
 * carries the name and descriptor between them, so an early return at any step cleans up through
 * its destructor. Each failure passes through stagingFailure, which adds the caller's context for
 * that step. scrubRemote stands apart and edits a git record in memory.
 */
#include "internal/history/writing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>

#include <fmt/format.h>

#include "internal/base/url.h"
#include "internal/history/write.h"

namespace tarvo::history {
namespace {

std::uint32_t stagingSuffix() {
  // One generator per thread needs no lock. Two threads or processes may still draw the same
  // number, which createStaged settles.
  thread_local std::mt19937 gen{std::random_device{}()};
  return static_cast<std::uint32_t>(gen());
}

// The staged file: closed and removed on the way out unless published.
struct StagedTemp {
  std::string name;
  int fd = -1;
  bool published = false;
  StagedTemp() = default;
  StagedTemp(const StagedTemp&) = delete;
  StagedTemp& operator=(const StagedTemp&) = delete;
  ~StagedTemp() {
    if (fd >= 0) ::close(fd);
    if (!published && !name.empty()) ::unlink(name.c_str());
  }
};

base::Error stagingFailure(std::string_view context, base::Error cause) {
  if (context.empty()) return cause;
  return base::Error::wrap(context, std::move(cause));
}

base::Status createStaged(StagedTemp& tmp, const std::string& dir, std::string_view prefix) {
  std::string base = dir;
  // "a/b" and "a/b/" both become "a/b/" before the prefix is appended.
  if (base.empty() || base.back() != '/') base += '/';
  base.append(prefix);
  for (int attempt = 0;; attempt++) {
    std::string name = base + std::to_string(stagingSuffix());
    // O_EXCL makes an existing name fail with EEXIST instead of opening another writer's file.
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      tmp.name = std::move(name);
      tmp.fd = fd;
      return {};
    }
    // errno is saved first because building the message strings below may change it.
    const int e = errno;
    // Another file took the name: draw again, a bounded number of times.
    if (e != EEXIST || attempt >= 10000) return base::Error::from_errno("open", base + "*", e);
  }
}

base::Status writeAllTo(int fd, std::string_view bytes, const std::string& name) {
  // A write may take only part of the bytes, so the view shrinks by n until it is empty.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Error::from_errno("write", name, errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

base::Status stageFile(const std::string& dir, std::string_view prefix, const std::string& path,
                       std::string_view bytes, mode_t mode, const StageMessages& messages,
                       std::string_view crash_point) {
  StagedTemp tmp;
  if (auto s = createStaged(tmp, dir, prefix); !s) {
    // messages.staging is a format string whose {} receives dir; the other contexts are used as
    // they stand.
    return stagingFailure(fmt::format(fmt::runtime(messages.staging), dir), s.error());
  }
  if (auto s = writeAllTo(tmp.fd, bytes, tmp.name); !s) return stagingFailure(messages.writing, s.error());
  // Without the flush a crash soon after the rename could leave an empty file.
  if (::fsync(tmp.fd) != 0) {
    return stagingFailure(messages.writing, base::Error::from_errno("sync", tmp.name, errno));
  }
  if ((mode & 07777) != 0600 && ::fchmod(tmp.fd, mode & 07777) != 0) {
    return stagingFailure(messages.writing, base::Error::from_errno("chmod", tmp.name, errno));
  }
  // The descriptor leaves tmp before the close, so the destructor can't close the same number
  // again after a failed close, when another thread may already own it.
  const int fd = tmp.fd;
  tmp.fd = -1;
  if (::close(fd) != 0) {
    return stagingFailure(messages.closing, base::Error::from_errno("close", tmp.name, errno));
  }
  if (!crash_point.empty()) crashPoint(crash_point);
  // rename can't cross file systems, so dir and path must lie on the same one.
  if (::rename(tmp.name.c_str(), path.c_str()) != 0) {
    const int e = errno;
    return stagingFailure(messages.publishing, base::Error::from_errno("rename", tmp.name + " " + path, e));
  }
  // From here the temporary name is no longer ours, and the destructor must not unlink it.
  tmp.published = true;
  return {};
}

void scrubRemote(std::optional<facts::GitInfo>& git) {
  if (git) git->remote = base::url::RemoteWithoutSecrets(git->remote);
}

}  // namespace tarvo::history
