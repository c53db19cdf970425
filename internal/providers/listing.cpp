// The listing of the files a per-file provider run is handed.
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "internal/base/path.h"
#include "internal/providers/protocol.h"

namespace tarvo::providers {
namespace {

constexpr std::string_view kListingSuffix = ".txt";
constexpr size_t kListingBuffer = 4096;

// $TMPDIR when set, else /tmp; a TMPDIR that does not exist fails the
// listing rather than sending it elsewhere.
std::string TempDir() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("/tmp");
}

// Writes all of bytes; false with errno set on a failure.
bool WriteAllTo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

FileListing& FileListing::operator=(FileListing&& o) noexcept {
  if (this != &o) {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_ = std::move(o.path_);
    o.path_.clear();
  }
  return *this;
}

FileListing::~FileListing() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

base::Result<FileListing> writeFileListing(const std::vector<std::string>& paths) {
  const std::string pattern = base::path::join(TempDir(), "tarvo-provider-files-*.txt");
  std::string name = base::path::join(TempDir(), "tarvo-provider-files-XXXXXX") + std::string(kListingSuffix);
  // mkstemps makes the file 0600 and names it without a race.
  const int fd = ::mkstemps(name.data(), static_cast<int>(kListingSuffix.size()));
  if (fd < 0) return base::Error::from_errno("createtemp", pattern, errno);
  FileListing listing(name);  // removed on every way out from here

  std::string buf;
  buf.reserve(kListingBuffer);
  bool ok = true;
  for (const std::string& p : paths) {
    if (buf.size() + p.size() + 1 > kListingBuffer && !buf.empty()) {
      ok = WriteAllTo(fd, buf);
      buf.clear();
      if (!ok) break;
    }
    if (p.size() + 1 > kListingBuffer) {
      ok = WriteAllTo(fd, p) && WriteAllTo(fd, "\n");
      if (!ok) break;
      continue;
    }
    buf.append(p).push_back('\n');
  }
  if (ok && !buf.empty()) ok = WriteAllTo(fd, buf);
  const int write_errno = errno;
  if (!ok) {
    ::close(fd);
    return base::Error::from_errno("write", name, write_errno);
  }
  if (::close(fd) != 0) return base::Error::from_errno("close", name, errno);
  return listing;
}

}  // namespace tarvo::providers
