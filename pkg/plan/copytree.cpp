// The scratch copy: the repository's directories, links and regular files,
// walked with an explicit stack and never through a link. Files go across
// in chunks (in the kernel where it can), so a large file is never held in
// memory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/fs.h"
#include "pkg/plan/patch.h"

namespace tarvo::plan {
namespace {

class copyFd {
 public:
  explicit copyFd(int fd) : fd_(fd) {}
  copyFd(const copyFd&) = delete;
  copyFd& operator=(const copyFd&) = delete;
  ~copyFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

enum class copyKind { dir, link, file, other };

struct copyEntry {
  std::string rel;  // slash path relative to the source; "" for the root
  copyKind kind = copyKind::other;
};

std::string copyJoin(const std::string& root, const std::string& rel) {
  return rel.empty() ? root : root + "/" + rel;
}

// The entries of the directory at fd, by name, with their kinds.
base::Result<std::vector<std::pair<std::string, copyKind>>> copyList(int dirfd, const std::string& shown) {
  const int fd = ::dup(dirfd);
  if (fd < 0) return base::Error::from_errno("open", shown, errno);
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    const int e = errno;
    ::close(fd);
    return base::Error::from_errno("open", shown, e);
  }
  std::vector<std::pair<std::string, copyKind>> out;
  for (;;) {
    errno = 0;
    const dirent* de = ::readdir(d);
    if (de == nullptr) {
      const int e = errno;
      ::closedir(d);
      if (e != 0) return base::Error::from_errno("readdirent", shown, e);
      break;
    }
    const std::string name = de->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = de->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int e = errno;
        ::closedir(d);
        return base::Error::from_errno("lstat", shown + "/" + name, e);
      }
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_FIFO;
    }
    const copyKind kind = type == DT_DIR   ? copyKind::dir
                          : type == DT_LNK ? copyKind::link
                          : type == DT_REG ? copyKind::file
                                           : copyKind::other;
    out.emplace_back(name, kind);
  }
  std::sort(out.begin(), out.end());
  return out;
}

base::Status copyLink(int srcfd, int dstfd, const std::string& rel, const std::string& src, const std::string& dst) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(srcfd, rel.c_str(), target.data(), target.size());
    if (n < 0) return base::Error::from_errno("readlink", copyJoin(src, rel), errno);
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      break;
    }
    target.resize(target.size() * 2);
  }
  if (::symlinkat(target.c_str(), dstfd, rel.c_str()) != 0) return base::Error::from_errno("symlink", copyJoin(dst, rel), errno);
  return {};
}

base::Status copyBytes(int in, int out, const std::string& from, const std::string& to) {
  constexpr size_t kCopyChunk = 16 << 20;
  bool in_kernel = true;
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kCopyChunk, 0);
    if (n > 0) continue;
    if (n == 0) return {};
    if (errno == EINTR) continue;
    // Across file systems, or where the kernel or the file system cannot:
    // go on by hand from where the offsets stand.
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
      in_kernel = false;
      break;
    }
    return base::Error::from_errno("copy", to, errno);
  }
  if (in_kernel) return {};
  std::vector<char> buf(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Error::from_errno("read", from, errno);
    }
    if (n == 0) return {};
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return base::Error::from_errno("write", to, errno);
      }
      done += w;
    }
  }
}

base::Status copyFile(int srcfd, int dstfd, const std::string& rel, const std::string& src, const std::string& dst) {
  const std::string from = copyJoin(src, rel);
  const std::string to = copyJoin(dst, rel);
  // O_NONBLOCK: should the entry have turned into a named pipe since it was
  // listed, opening it must not wait for a writer.
  copyFd in(::openat(srcfd, rel.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in.valid()) {
    if (errno == ELOOP) return {};  // replaced by a link meanwhile: not a regular file any more
    return base::Error::from_errno("open", from, errno);
  }
  struct stat st;
  if (::fstat(in.get(), &st) != 0) return base::Error::from_errno("stat", from, errno);
  if (!S_ISREG(st.st_mode)) return {};
  copyFd out(::openat(dstfd, rel.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.valid()) return base::Error::from_errno("open", to, errno);
  if (auto s = copyBytes(in.get(), out.get(), from, to); !s) return s;
  // Set after creation so that the umask does not strip them and a
  // read-only file can still be written first.
  if (::fchmod(out.get(), st.st_mode & 0777) != 0) return base::Error::from_errno("chmod", to, errno);
  if (::close(out.release()) != 0) return base::Error::from_errno("close", to, errno);
  return {};
}

}  // namespace

base::Status copyTree(const std::string& src, const std::string& dst, const std::set<std::string>& skip) {
  copyFd srcfd(::open(src.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!srcfd.valid()) return base::Error::from_errno("open", src, errno);
  if (auto s = base::make_dirs(dst, 0755); !s) return s;
  copyFd dstfd(::open(dst.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dstfd.valid()) return base::Error::from_errno("open", dst, errno);

  // Depth first in name order: each directory's entries are pushed in
  // reverse, so the first name comes off the stack first.
  std::vector<copyEntry> stack;
  stack.push_back({"", copyKind::dir});
  while (!stack.empty()) {
    copyEntry e = std::move(stack.back());
    stack.pop_back();
    switch (e.kind) {
      case copyKind::dir: {
        copyFd dir(e.rel.empty() ? ::dup(srcfd.get())
                                 : ::openat(srcfd.get(), e.rel.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir.valid()) return base::Error::from_errno("open", copyJoin(src, e.rel), errno);
        if (!e.rel.empty() && ::mkdirat(dstfd.get(), e.rel.c_str(), 0755) != 0 && errno != EEXIST) {
          return base::Error::from_errno("mkdir", copyJoin(dst, e.rel), errno);
        }
        auto entries = copyList(dir.get(), copyJoin(src, e.rel));
        if (!entries) return entries.error();
        for (auto it = entries->rbegin(); it != entries->rend(); ++it) {
          std::string rel = e.rel.empty() ? it->first : e.rel + "/" + it->first;
          if (it->second == copyKind::dir && (it->first == ".git" || skip.count(rel) > 0)) continue;
          if (it->second == copyKind::other) continue;
          stack.push_back({std::move(rel), it->second});
        }
        break;
      }
      case copyKind::link:
        if (auto s = copyLink(srcfd.get(), dstfd.get(), e.rel, src, dst); !s) return s;
        break;
      case copyKind::file:
        if (auto s = copyFile(srcfd.get(), dstfd.get(), e.rel, src, dst); !s) return s;
        break;
      case copyKind::other:
        break;
    }
  }
  return {};
}

}  // namespace tarvo::plan
