// The applier walks every path from a descriptor of the root, one component
// at a time and never through a symbolic link: the scratch copy keeps links
// as the repository has them (absolute ones included), so resolving a path
// by name could write anywhere on the machine.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "internal/base/format.h"
#include "internal/base/path.h"
#include "pkg/plan/patch.h"

namespace tarvo::plan {
namespace {

class applyFd {
 public:
  applyFd() = default;
  explicit applyFd(int fd) : fd_(fd) {}
  applyFd(applyFd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  applyFd& operator=(applyFd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  applyFd(const applyFd&) = delete;
  applyFd& operator=(const applyFd&) = delete;
  ~applyFd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes now and reports what close said (a write can surface there).
  int close_checked() {
    const int r = ::close(fd_);
    fd_ = -1;
    return r;
  }

 private:
  int fd_ = -1;
};

// A section's target below the root: its cleaned components, the parent
// directory once reached, and what stopped the walk.
struct applyTarget {
  std::vector<std::string> parents;
  std::string name;
  applyFd dir;
  std::optional<base::Error> refused;  // through a symbolic link, or outside the root
  std::optional<base::Error> failed;   // a file-system error on the way
};

std::string applyPrefix(const std::vector<std::string>& parts, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

base::Error applyThroughLink(const PatchFile& f, std::string_view link) {
  return base::Error(fmt::format("the patch reaches {} through the symbolic link {} — does not apply", f.Path, link));
}

bool applyIsLink(int dirfd, const std::string& name) {
  struct stat st;
  return ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Walks the parents of f's path from rootfd. With create, missing parents
// are made (0755); without, the walk stops at the first missing one.
applyTarget applyWalk(int rootfd, const PatchFile& f, bool create) {
  applyTarget t;
  const std::string cleaned = base::path::clean(f.Path);
  if (cleaned == "." || cleaned == ".." || cleaned.starts_with("../") || cleaned.starts_with('/')) {
    t.refused = base::Error(fmt::format("the patch reaches {} outside the scratch copy — does not apply", f.Path));
    return t;
  }
  std::vector<std::string> parts;
  for (size_t at = 0;;) {
    const size_t slash = cleaned.find('/', at);
    parts.push_back(cleaned.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  t.name = parts.back();
  parts.pop_back();
  t.parents = parts;

  applyFd cur(::fcntl(rootfd, F_DUPFD_CLOEXEC, 0));
  if (!cur.valid()) {
    t.failed = base::Error::from_errno("open", ".", errno);
    return t;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    int fd = ::openat(cur.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
      if (::mkdirat(cur.get(), part.c_str(), 0755) != 0 && errno != EEXIST) {
        t.failed = base::Error::from_errno("mkdir", applyPrefix(parts, i + 1), errno);
        return t;
      }
      fd = ::openat(cur.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
      const int e = errno;
      // O_NOFOLLOW meets a link as ELOOP, or as ENOTDIR together with
      // O_DIRECTORY: ask which it was.
      if ((e == ELOOP || e == ENOTDIR) && applyIsLink(cur.get(), part)) {
        t.refused = applyThroughLink(f, applyPrefix(parts, i + 1));
      } else if (e == ENOENT) {
        t.failed = base::Error::from_errno("open", f.Path, e);
      } else {
        t.failed = base::Error::from_errno(create ? "mkdir" : "open", create ? applyPrefix(parts, i + 1) : f.Path, e);
      }
      return t;
    }
    cur = applyFd(fd);
  }
  t.dir = std::move(cur);
  return t;
}

// The whole content of the section's file, opened relative to its parent
// without following a link.
base::Result<std::string> applyRead(const applyTarget& t, const PatchFile& f) {
  applyFd fd(::openat(t.dir.get(), t.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return base::Error::from_errno("open", f.Path, errno);
  std::string out;
  struct stat st;
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Error::from_errno("read", f.Path, errno);
    }
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

base::Status applyWriteAll(int fd, std::string_view data, const PatchFile& f) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Error::from_errno("write", f.Path, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

base::Status applyWrite(const applyTarget& t, const PatchFile& f, std::string_view data, bool create) {
  const int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT | O_EXCL : O_TRUNC);
  applyFd fd(::openat(t.dir.get(), t.name.c_str(), flags, 0644));
  if (!fd.valid()) {
    const int e = errno;
    if (e == ELOOP || (create && e == EEXIST && applyIsLink(t.dir.get(), t.name))) {
      return applyThroughLink(f, base::path::clean(f.Path));
    }
    return base::Error::from_errno("open", f.Path, e);
  }
  if (auto s = applyWriteAll(fd.get(), data, f); !s) return s;
  if (fd.close_checked() != 0) return base::Error::from_errno("close", f.Path, errno);
  return {};
}

// A modify or delete reaches its file: through no link, its parents all
// directories, its content read.
base::Result<std::string> applyOpenExisting(int rootfd, const PatchFile& f, std::string_view verb, applyTarget& t) {
  t = applyWalk(rootfd, f, false);
  if (t.refused) return *t.refused;
  const auto unreadable = [&](const base::Error& e) {
    return base::Error::with_cause(fmt::format("the patch {} {}, but it cannot be read: {}", verb, f.Path, e.message()), e);
  };
  if (t.failed) return unreadable(*t.failed);
  if (applyIsLink(t.dir.get(), t.name)) return applyThroughLink(f, base::path::clean(f.Path));
  auto content = applyRead(t, f);
  if (!content) return unreadable(content.error());
  return content;
}

// Compares the lines a delete section expects with the file's.
base::Status matchLines(const PatchFile& f, const std::vector<std::string>& want, const std::vector<std::string>& have) {
  if (want.size() != have.size()) {
    return base::Error(fmt::format("the patch deletes {} as {} line(s), but the file has {} — does not apply", f.Path,
                                   want.size(), have.size()));
  }
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i] != have[i]) {
      return base::Error(fmt::format("the patch deletes {}, but line {} differs: expected {}, found {} — does not apply",
                                     f.Path, i + 1, base::quote(want[i]), base::quote(have[i])));
    }
  }
  return {};
}

base::Status applyCreate(int rootfd, const PatchFile& f) {
  {
    applyTarget probe = applyWalk(rootfd, f, false);
    if (probe.refused) return *probe.refused;
    struct stat st;
    if (!probe.failed && ::fstatat(probe.dir.get(), probe.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      return base::Error(fmt::format("the patch creates {}, but it already exists", f.Path));
    }
  }
  if (f.hunks.size() != 1 || f.hunks[0].oldCount != 0) {
    return base::Error(fmt::format("the patch creates {} but its hunk removes lines — does not apply", f.Path));
  }
  std::vector<std::string> added;
  for (const hunkLine& l : f.hunks[0].lines) {
    if (l.op != '+') {
      return base::Error(fmt::format("the patch creates {} but its hunk carries a {} line — does not apply", f.Path,
                                     base::quote(std::string_view(&l.op, 1))));
    }
    added.push_back(l.text);
  }
  applyTarget t = applyWalk(rootfd, f, true);
  if (t.refused) return *t.refused;
  if (t.failed) return *t.failed;
  return applyWrite(t, f, joinLines(added, !f.newNoNewline), true);
}

base::Status applyDelete(int rootfd, const PatchFile& f) {
  applyTarget t;
  auto content = applyOpenExisting(rootfd, f, "deletes", t);
  if (!content) return content.error();
  std::vector<std::string> want;
  for (const hunk& h : f.hunks) {
    for (const hunkLine& l : h.lines) {
      if (l.op == '+') return base::Error(fmt::format("the patch deletes {} but its hunk adds lines — does not apply", f.Path));
    }
  }
  for (const hunk& h : f.hunks) {
    for (const hunkLine& l : h.lines) want.push_back(l.text);
  }
  const fileLines have = splitLines(*content);
  if (auto s = matchLines(f, want, have.lines); !s) return s;
  if (have.finalNewline == f.oldNoNewline) {
    return base::Error(
        fmt::format("the patch deletes {}, but the file's trailing-newline state does not match — does not apply", f.Path));
  }
  if (::unlinkat(t.dir.get(), t.name.c_str(), 0) != 0) return base::Error::from_errno("remove", f.Path, errno);
  return {};
}

base::Status applyModify(int rootfd, const PatchFile& f) {
  applyTarget t;
  auto content = applyOpenExisting(rootfd, f, "modifies", t);
  if (!content) return content.error();
  fileLines file = splitLines(*content);
  content->clear();
  content->shrink_to_fit();
  if (f.oldNoNewline && file.finalNewline) {
    return base::Error(
        fmt::format("the patch expects {} to end without a newline, but it ends with one — does not apply", f.Path));
  }
  std::vector<std::string>& work = file.lines;
  int64_t offset = 0;
  bool offset_known = true;  // false once the counts' arithmetic left 64 bits
  int k = 0;
  for (const hunk& h : f.hunks) {
    ++k;
    // Counts come straight from the patch: arithmetic that leaves 64 bits
    // places the hunk nowhere in the file.
    int64_t pos = 0;
    const bool placed = offset_known && !__builtin_add_overflow(h.oldStart, offset, &pos) &&
                        !(h.oldCount != 0 && __builtin_sub_overflow(pos, int64_t{1}, &pos));
    if (!placed || pos < 0 || pos > static_cast<int64_t>(work.size())) {
      return base::Error(fmt::format("hunk {} of {} starts at line {}, beyond the file's {} lines — does not apply", k,
                                     f.Path, h.oldStart, work.size()));
    }
    size_t cursor = static_cast<size_t>(pos);
    std::vector<std::string> replacement;
    for (const hunkLine& l : h.lines) {
      if (l.op != '+') {
        if (cursor >= work.size()) {
          return base::Error(fmt::format("hunk {} of {} expects {} at line {}, but the file ends there — does not apply",
                                         k, f.Path, base::quote(l.text), cursor + 1));
        }
        if (work[cursor] != l.text) {
          return base::Error(fmt::format("hunk {} of {} does not apply at line {}: expected {}, found {}", k, f.Path,
                                         cursor + 1, base::quote(l.text), base::quote(work[cursor])));
        }
        ++cursor;
      }
      if (l.op != '-') replacement.push_back(l.text);
    }
    const auto first = work.begin() + static_cast<std::ptrdiff_t>(pos);
    const auto last = work.begin() + static_cast<std::ptrdiff_t>(cursor);
    const size_t removed = cursor - static_cast<size_t>(pos);
    // Overwrite in place what both sides share, then erase or insert the rest.
    const size_t shared = std::min(removed, replacement.size());
    std::move(replacement.begin(), replacement.begin() + static_cast<std::ptrdiff_t>(shared), first);
    if (removed > shared) {
      work.erase(first + static_cast<std::ptrdiff_t>(shared), last);
    } else {
      work.insert(first + static_cast<std::ptrdiff_t>(shared),
                  std::make_move_iterator(replacement.begin() + static_cast<std::ptrdiff_t>(shared)),
                  std::make_move_iterator(replacement.end()));
    }
    int64_t grow = 0;
    if (__builtin_sub_overflow(h.newCount, h.oldCount, &grow) || __builtin_add_overflow(offset, grow, &offset)) {
      offset_known = false;
    }
  }
  const bool final_newline = !f.newNoNewline && (file.finalNewline || f.oldNoNewline);
  return applyWrite(t, f, joinLines(work, final_newline), false);
}

}  // namespace

fileLines splitLines(std::string_view content) {
  fileLines out;
  if (content.empty()) return out;
  if (content.back() == '\n') {
    out.finalNewline = true;
    content.remove_suffix(1);
  }
  size_t at = 0;
  for (;;) {
    const size_t nl = content.find('\n', at);
    if (nl == std::string_view::npos) {
      out.lines.emplace_back(content.substr(at));
      return out;
    }
    out.lines.emplace_back(content.substr(at, nl - at));
    at = nl + 1;
  }
}

std::string joinLines(const std::vector<std::string>& lines, bool finalNewline) {
  if (lines.empty()) return "";
  size_t size = lines.size();
  for (const std::string& l : lines) size += l.size();
  std::string out;
  out.reserve(size);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  if (finalNewline) out += '\n';
  return out;
}

base::Status applyPatch(const std::string& root, const std::vector<PatchFile>& files) {
  applyFd rootfd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!rootfd.valid()) return base::Error::from_errno("open", root, errno);
  for (const PatchFile& f : files) {
    base::Status s;
    if (f.Op == "create") {
      s = applyCreate(rootfd.get(), f);
    } else if (f.Op == "delete") {
      s = applyDelete(rootfd.get(), f);
    } else {
      s = applyModify(rootfd.get(), f);
    }
    if (!s) return s;
  }
  return {};
}

}  // namespace tarvo::plan
