#include "internal/base/fs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "internal/base/io.h"
#include "internal/base/path.h"

namespace tarvo::base {

Result<std::string> read_file(const std::string& path) {
  auto src = FileSource::Open(path);
  if (!src) return src.error();
  std::string out;
  char buf[64 * 1024];
  for (;;) {
    auto n = src->Read(buf, sizeof buf);
    if (!n) return n.error();
    if (*n == 0) return out;
    out.append(buf, *n);
  }
}

Result<std::string> real_path(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return Error::from_errno("resolve", path, errno);
  return std::string(resolved.get());
}

Status make_dirs(const std::string& dir, mode_t mode) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Error::from_errno("mkdir", dir, ENOTDIR);
  }
  const std::string parent = path::dir(dir);
  if (parent != dir) {
    if (auto s = make_dirs(parent, mode); !s) return s;
  }
  if (::mkdir(dir.c_str(), mode) != 0) {
    const int e = errno;
    // Somebody else may have made it meanwhile.
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return Error::from_errno("mkdir", dir, e);
  }
  return {};
}

Result<std::string> home_dir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return Error::wrap("resolving home dir", Error("$HOME is not defined"));
  return std::string(home);
}

}  // namespace tarvo::base
