// Keeping every operation inside the run's root. A repository can ship
// ".claude/settings.json" as a link to a file outside it, or a linked
// ".cursor/rules" directory; following either would read, copy or write
// files the repository has no business touching.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "internal/base/fs.h"
#include "internal/base/path.h"
#include "pkg/install/files.h"

namespace tarvo::install {
namespace {

// The target a link names, joined to the link's directory when relative.
std::string linkTarget(const std::string& link) {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
  if (n <= 0) return "";
  buf.resize(static_cast<size_t>(n));
  if (base::path::is_abs(buf)) return buf;
  return base::path::join(base::path::dir(link), buf);
}

}  // namespace

Files::Files(std::string root, bool dry_run, bool removing)
    : root_(std::move(root)), dry_run_(dry_run), removing_(removing) {}

const std::string& Files::realRoot() const {
  if (real_root_.empty()) {
    auto real = base::real_path(root_);
    if (real) {
      real_root_ = *real;
    } else {
      auto abs = base::path::abs(root_);
      real_root_ = abs ? *abs : base::path::clean(root_);
    }
  }
  return real_root_;
}

Files::Placement Files::place(const std::string& path) const {
  const std::string outside = fmt::format("a symbolic link leads outside {}; left untouched", root_);
  const std::string& root = realRoot();

  // The deepest parent that exists decides where the missing ones would be
  // made; resolving it resolves every link above it.
  for (std::string dir = base::path::dir(path);; dir = base::path::dir(dir)) {
    struct stat st;
    if (::lstat(dir.c_str(), &st) == 0) {
      auto real = base::real_path(dir);
      if (!real || !base::path::lies_within(*real, root)) return {"", outside};
      break;
    }
    if (base::path::dir(dir) == dir) break;
  }

  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {path, ""};
  if (S_ISREG(st.st_mode)) return {path, ""};
  if (!S_ISLNK(st.st_mode)) return {"", "not a regular file; left untouched"};

  // A link: followed only to a regular file, or to a name not taken yet,
  // inside the root.
  if (auto real = base::real_path(path); real) {
    struct stat target;
    if (!base::path::lies_within(*real, root) || ::stat(real->c_str(), &target) != 0) return {"", outside};
    if (!S_ISREG(target.st_mode)) return {"", "not a regular file; left untouched"};
    return {*real, ""};
  }
  const std::string target = linkTarget(path);
  if (target.empty()) return {"", outside};
  auto parent = base::real_path(base::path::dir(target));
  if (!parent || !base::path::lies_within(*parent, root)) return {"", outside};
  const std::string file = base::path::join(*parent, base::path::base(target));
  // A dangling link to another link would be followed again by the write.
  if (::lstat(file.c_str(), &st) == 0) return {"", outside};
  return {file, ""};
}

}  // namespace tarvo::install
