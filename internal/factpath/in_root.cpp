#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "internal/base/bom.h"
#include "internal/base/format.h"
#include "internal/base/fs.h"
#include "internal/base/log.h"
#include "internal/factpath/factpath.h"

namespace tarvo::factpath {
namespace {

base::Error Refused(std::string_view file, const base::ErrorTag& why) {
  return base::Error::wrap(fmt::format("file {}", base::quote(file)), base::Error(why));
}

}  // namespace

base::Result<std::string> InRoot(std::string_view root, std::string_view file) {
  if (base::path::is_abs(file)) return Refused(file, kErrOutsideRoot);
  std::string rel = base::path::clean(file);
  if (rel == ".." || rel.starts_with("../")) return Refused(file, kErrOutsideRoot);
  auto real_root = base::real_path(root.empty() ? std::string(".") : std::string(root));
  if (!real_root.ok()) return real_root.error();
  auto real = base::real_path(rel == "." ? *real_root : *real_root + "/" + rel);
  if (!real.ok()) return real.error();
  if (!base::path::lies_within(*real, *real_root)) return Refused(file, kErrOutsideRoot);
  return real;
}

namespace {

// The regular file under root, opened for reading; with its size.
struct openedRegular {
  int fd = -1;
  std::string path;
  uint64_t size = 0;
};

// The flags every read of a fact's file opens it with. O_NOFOLLOW and
// O_NONBLOCK guard the moment between the checks and the open: a link or a
// FIFO swapped in meanwhile is neither followed nor waited on, and fstat
// refuses what is not a regular file.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

// Cleared once the kernel (or a sandbox) turns openat2 down.
std::atomic<bool> openat2_works{true};

// The path opened with flags only if no name on its way is a symbolic
// link, or -1.
int OpenWithoutLinks(const std::string& path, uint64_t flags) {
#ifdef SYS_openat2
  if (!openat2_works.load(std::memory_order_relaxed)) return -1;
  open_how how{};
  how.flags = flags;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  if (fd < 0 && (errno == ENOSYS || errno == EPERM)) openat2_works.store(false, std::memory_order_relaxed);
  return fd < 0 ? -1 : static_cast<int>(fd);
#else
  (void)path;
  (void)flags;
  return -1;
#endif
}

// The regular file at path below the real root when no name on its way is
// a symbolic link: that path is then the one realpath gives, and the file
// is found without reading every name on the way as a link. Anything else
// (a link, a missing name, a kernel without openat2) is nullopt and left to
// the checks that resolve the path. What is not a regular file is looked at
// through a path descriptor only, never opened for reading.
std::optional<base::Result<openedRegular>> OpenRegularWithoutLinks(std::string path, std::string_view file) {
  const int at = OpenWithoutLinks(path, O_PATH | O_CLOEXEC | O_NOFOLLOW);
  if (at < 0) return std::nullopt;
  struct stat st;
  const bool regular = ::fstat(at, &st) == 0 && S_ISREG(st.st_mode);
  ::close(at);
  if (!regular) return std::nullopt;
  const int fd = OpenWithoutLinks(path, kReadFlags);
  if (fd < 0) return std::nullopt;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return base::Result<openedRegular>(Refused(file, kErrNotRegular));
  }
  return base::Result<openedRegular>(openedRegular{fd, std::move(path), static_cast<uint64_t>(st.st_size)});
}

base::Result<openedRegular> OpenRegularInRoot(std::string_view root, std::string_view file) {
  if (!base::path::is_abs(file)) {
    const std::string rel = base::path::clean(file);
    if (rel != "." && rel != ".." && !rel.starts_with("../")) {
      auto real_root = base::real_path(root.empty() ? std::string(".") : std::string(root));
      if (!real_root.ok()) return real_root.error();
      std::string path = std::move(*real_root);
      if (path != "/") path.push_back('/');
      path += rel;
      if (auto opened = OpenRegularWithoutLinks(std::move(path), file)) return std::move(*opened);
    }
  }
  auto path = InRoot(root, file);
  if (!path.ok()) return path.error();
  struct stat st;
  if (stat(path->c_str(), &st) != 0) return base::Error::from_errno("stat", *path, errno);
  if (!S_ISREG(st.st_mode)) return Refused(file, kErrNotRegular);
  int fd = open(path->c_str(), kReadFlags);
  if (fd < 0) return base::Error::from_errno("open", *path, errno);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Refused(file, kErrNotRegular);
  }
  return openedRegular{fd, std::move(*path), static_cast<uint64_t>(st.st_size)};
}

// The bytes of the regular file, up to limit of them, less a byte-order mark
// at its start; a file of more than refuse_over bytes is refused unread.
base::Result<std::string> ReadRegularInRoot(std::string_view root, std::string_view file, size_t limit,
                                            size_t refuse_over = std::numeric_limits<size_t>::max()) {
  auto opened = OpenRegularInRoot(root, file);
  if (!opened.ok()) return opened.error();
  const int fd = opened->fd;
  if (opened->size > refuse_over) {
    close(fd);
    return Refused(file, kErrTooLarge);
  }
  // Room for the whole file at once (it may still grow while it is read).
  std::string out;
  out.reserve(static_cast<size_t>(std::min<uint64_t>(opened->size, limit)));
  char buf[65536];
  while (out.size() < limit) {
    ssize_t n = read(fd, buf, std::min(sizeof buf, limit - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      close(fd);
      return base::Error::from_errno("read", opened->path, e);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  base::strip_bom(out);
  return out;
}

}  // namespace

base::Result<std::string> ReadInRoot(std::string_view root, std::string_view file) {
  return ReadRegularInRoot(root, file, std::numeric_limits<size_t>::max());
}

base::Result<base::FileSource> OpenInRoot(std::string_view root, std::string_view file) {
  auto opened = OpenRegularInRoot(root, file);
  if (!opened.ok()) return opened.error();
  return base::FileSource::Adopt(opened->fd, std::move(opened->path));
}

base::Result<std::string> ReadPrefixInRoot(std::string_view root, std::string_view file, size_t max_bytes) {
  return ReadRegularInRoot(root, file, max_bytes);
}

base::Result<std::string> ReadInRootAtMost(std::string_view root, std::string_view file, size_t max_bytes) {
  return ReadRegularInRoot(root, file, std::numeric_limits<size_t>::max(), max_bytes);
}

base::Result<std::string> ReadConfigInRoot(std::string_view root, std::string_view file, std::string_view reader) {
  auto text = ReadInRootAtMost(root, file, kConfigFileLimit);
  if (text.ok() || text.error().is(base::ErrorKind::NotFound)) return text;
  static std::mutex mu;
  static std::set<std::string, std::less<>> logged;
  std::string key(root);
  key.push_back('\0');
  key.append(file);
  {
    std::lock_guard lock(mu);
    if (!logged.insert(std::move(key)).second) return text;
  }
  base::logf("[{}] skipping {}", reader, text.error());
  return text;
}

}  // namespace tarvo::factpath
