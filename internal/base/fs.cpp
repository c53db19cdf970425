/*
 * Wraps POSIX file calls for reading files, clearing leftovers, checking and making directories,
 * and resolving paths. Failures come back as errors, except in the cleanup, which passes over what
 * it cannot examine or remove. The bounded read relies on the checked open, and the resolver for
 * paths not yet made relies on the plain one. Nothing is remembered between calls.
 */
#include "internal/base/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "internal/base/format.h"
#include "internal/base/io.h"
#include "internal/base/path.h"
#include "internal/base/str.h"

namespace tarvo::base {

Result<std::string> read_file(const std::string& path) {
  auto src = FileSource::Open(path);
  if (!src) return src.error();
  std::string out;
  char buf[64 * 1024];
  // A read of zero bytes marks the end. There is no size bound here, so memory grows with the
  // file.
  for (;;) {
    auto n = src->Read(buf, sizeof buf);
    if (!n) return n.error();
    if (*n == 0) return out;
    out.append(buf, *n);
  }
}

Result<RegularFile> open_regular(const std::string& path) {
  // What is not a regular file is never opened: a device can act on its
  // open. Should one take the file's place after this look, O_NOFOLLOW and
  // O_NONBLOCK keep a link from being followed and a FIFO from being waited
  // on, and fstat refuses it.
  struct stat before;
  // A failed lstat is not reported here: the open below then fails too and gives its own error.
  if (::lstat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
    return Error::wrap("open " + path, Error(kErrNotRegular));
  }
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // With O_NOFOLLOW, open reports a link as the last component with ELOOP, so a link put there
    // after the lstat gets the same error as one seen by it.
    if (errno == ELOOP) return Error::wrap("open " + path, Error(kErrNotRegular));
    return Error::from_errno("open", path, errno);
  }
  FileSource source = FileSource::Adopt(fd, path);
  struct stat st;
  if (::fstat(fd, &st) != 0) return Error::from_errno("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return Error::wrap("open " + path, Error(kErrNotRegular));
  return RegularFile{std::move(source), static_cast<uint64_t>(st.st_size)};
}

Result<std::string> read_regular_file(const std::string& path, size_t max_bytes) {
  auto file = open_regular(path);
  if (!file) return file.error();
  if (file->size > max_bytes) return Error::wrap("read " + path, Error(kErrTooLarge));
  std::string out;
  // The size is at most max_bytes here, so the cast to size_t cannot lose bits.
  out.reserve(static_cast<size_t>(file->size));
  char buf[64 * 1024];
  for (;;) {
    auto n = file->source.Read(buf, sizeof buf);
    if (!n) return n.error();
    if (*n == 0) return out;
    // Tested before appending, so out never holds more than max_bytes. A file of 10 bytes that
    // grows to 11 under a bound of 10 ends here.
    if (out.size() + *n > max_bytes) return Error::wrap("read " + path, Error(kErrTooLarge));
    out.append(buf, *n);
  }
}

std::vector<std::string> remove_stale_entries(const std::string& dir,
                                              const std::function<bool(std::string_view)>& match,
                                              std::chrono::system_clock::time_point modified_before) {
  // Names are gathered first and removed afterwards, because what readdir returns for a directory
  // changed during the scan is unspecified.
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    // Without the two name tests, a match that accepts everything would select dir itself and its
    // parent for removal.
    if (name != "." && name != ".." && match(name)) names.emplace_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  std::vector<std::string> removed;
  for (const std::string& name : names) {
    const std::string p = path::join(dir, name);
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec) >= modified_before) {
      continue;
    }
    std::error_code ec;
    std::filesystem::remove_all(p, ec);  // a link itself, never what it names
    // A failed removal only leaves the name out of the result; part of a directory may already be
    // gone.
    if (!ec) removed.push_back(name);
  }
  return removed;
}

Status check_real_dirs(const std::string& root, std::string_view rel) {
  std::string at = root;
  // lstat follows links in all but the last component, so the walk must go from the top down: for
  // "a/b" it checks a, then a/b. The root itself is not checked.
  for (std::string_view part : split_views(rel, '/')) {
    if (part.empty() || part == ".") continue;
    at = path::join(at, part);
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0) {
      // Nothing can exist below a missing component, so the walk ends here.
      if (errno == ENOENT) return {};
      return Error::from_errno("stat", at, errno);
    }
    if (S_ISLNK(st.st_mode)) return Error(quote(at) + " is a symbolic link, not a directory");
    if (!S_ISDIR(st.st_mode)) return Error(quote(at) + " is not a directory");
  }
  return {};
}

Result<std::string> real_path(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, so it must be released with
  // free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return Error::from_errno("resolve", path, errno);
  return std::string(resolved.get());
}

Result<std::string> real_path_of_existing(const std::string& path) {
  std::string existing = path;
  struct stat st;
  // lstat counts a dangling link as existing, so the climb stops at it and real_path then fails,
  // instead of the link being passed over as missing.
  while (::lstat(existing.c_str(), &st) != 0) {
    const std::string parent = path::dir(existing);
    if (parent == existing) return Error::from_errno("resolve", path, ENOENT);
    existing = parent;
  }
  auto real = real_path(existing);
  if (!real) return real.error();
  if (existing == path) return real;
  // The offset skips the slash after the existing part: for "/a/b/c" with "/a" existing it is 3,
  // leaving "b/c". The root is itself the slash, so its offset is 1.
  return path::join(*real, std::string_view(path).substr(existing == "/" ? 1 : existing.size() + 1));
}

Status make_dirs(const std::string& dir, mode_t mode) {
  struct stat st;
  // stat follows links, so a link to a directory passes as one.
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Error::from_errno("mkdir", dir, ENOTDIR);
  }
  const std::string parent = path::dir(dir);
  // The root is its own parent, which ends the recursion.
  if (parent != dir) {
    if (auto s = make_dirs(parent, mode); !s) return s;
  }
  if (::mkdir(dir.c_str(), mode) != 0) {
    // Saved because the stat below may overwrite errno.
    const int e = errno;
    // Somebody else may have made it meanwhile.
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return Error::from_errno("mkdir", dir, e);
  }
  return {};
}

Result<std::string> home_dir() {
  const char* home = std::getenv("HOME");
  // An empty value counts as unset, or callers would receive an empty path as a success.
  if (home == nullptr || *home == '\0') return Error::wrap("resolving home dir", Error("$HOME is not defined"));
  return std::string(home);
}

}  // namespace tarvo::base
