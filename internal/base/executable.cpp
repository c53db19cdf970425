#include "internal/base/executable.h"

#include <limits.h>
#include <unistd.h>

#include <string_view>

namespace tarvo::base {

Result<std::string> executable_path() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return Error("cannot find executable path");
  std::string path(buf, static_cast<size_t>(n));
  // The kernel marks an image whose file was replaced or removed.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  if (path.empty() || path.front() != '/') return Error("cannot find executable path");
  return path;
}

}  // namespace tarvo::base
