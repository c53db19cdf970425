#include "internal/base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>

#include "internal/base/path.h"

namespace tarvo::base {
namespace {

std::uint32_t random_suffix() {
  thread_local std::mt19937 gen{std::random_device{}()};
  return static_cast<std::uint32_t>(gen());
}

// Closes fd (when open) and removes the temporary name, unless released.
struct TempFile {
  std::string name;
  int fd = -1;
  bool keep = false;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!keep && !name.empty()) ::unlink(name.c_str());
  }
};

// Writes bytes to a fresh temporary file beside path, synced, closed and
// given mode; tmp owns the name afterwards.
Status writeTempBeside(const std::string& path, std::string_view bytes, mode_t mode, TempFile& tmp) {
  std::string prefix = path::dir(path);
  if (prefix.back() != '/') prefix += '/';
  prefix.append(".").append(path::base(path)).append(".tmp-");

  for (int attempt = 0;; attempt++) {
    std::string name = prefix + std::to_string(random_suffix());
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      tmp.name = std::move(name);
      tmp.fd = fd;
      break;
    }
    // Another file took the name: draw again, a bounded number of times.
    const int e = errno;
    if (e != EEXIST || attempt >= 10000) return Error::from_errno("createtemp", prefix + "*", e);
  }

  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t n = ::write(tmp.fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno("write", tmp.name, errno);
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // Without this a crash soon after the rename could leave an empty file.
  if (::fsync(tmp.fd) != 0) return Error::from_errno("sync", tmp.name, errno);
  const int fd = tmp.fd;
  tmp.fd = -1;
  if (::close(fd) != 0) return Error::from_errno("close", tmp.name, errno);
  if (::chmod(tmp.name.c_str(), mode & 07777) != 0) return Error::from_errno("chmod", tmp.name, errno);
  return {};
}

}  // namespace

Status write_file_atomic(const std::string& path, std::string_view bytes, mode_t mode) {
  TempFile tmp;
  if (Status st = writeTempBeside(path, bytes, mode, tmp); !st.ok()) return st;
  if (::rename(tmp.name.c_str(), path.c_str()) != 0) {
    const int e = errno;
    return Error::from_errno("rename", tmp.name + " " + path, e);
  }
  tmp.keep = true;
  return {};
}

Status write_file_new(const std::string& path, std::string_view bytes, mode_t mode) {
  TempFile tmp;
  if (Status st = writeTempBeside(path, bytes, mode, tmp); !st.ok()) return st;
  // link() never replaces: it fails with EEXIST on anything at path,
  // a dangling symbolic link included, where rename would clobber it.
  if (::link(tmp.name.c_str(), path.c_str()) != 0) {
    const int e = errno;
    return Error::from_errno("link", tmp.name + " " + path, e);
  }
  // The file now has two names; TempFile drops the temporary one.
  return {};
}

}  // namespace tarvo::base
