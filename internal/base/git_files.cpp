#include "internal/base/git_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

#include "internal/base/fs.h"
#include "internal/base/path.h"
#include "internal/base/str.h"
#include "internal/base/utf8.h"

namespace tarvo::base {
namespace {

// What makes a file one git waits on or reads without end; none for the
// others (a regular file, a directory git reads as empty, a socket whose
// open fails at once).
const char* Irregular(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return nullptr;
}

// Keeps the least of the irregular files found.
class Finding {
 public:
  // The file at abs, shown as shown, by its own type (follow: of what a
  // link points to).
  void Check(const std::string& abs, std::string shown, bool follow) {
    struct stat st {};
    if ((follow ? ::stat(abs.c_str(), &st) : ::lstat(abs.c_str(), &st)) != 0) return;
    if (const char* what = Irregular(st.st_mode)) Add(std::move(shown), what);
  }
  void Add(std::string shown, const char* what) {
    if (least_ && *least_ <= shown) return;
    least_ = std::move(shown);
    what_ = what;
  }
  std::optional<std::string> Result() const {
    if (!least_) return std::nullopt;
    return *least_ + " (" + what_ + ")";
  }

 private:
  std::optional<std::string> least_;
  const char* what_ = "";
};

// The nearest directory from dir upwards that holds a ".git".
std::optional<std::string> TopLevel(const std::string& dir) {
  std::string at = dir;
  for (;;) {
    struct stat st {};
    if (::lstat(path::join(at, ".git").c_str(), &st) == 0) return at;
    if (at == "/" || at.empty()) return std::nullopt;
    at = path::dir(at);
  }
}

// The first line of a small regular file, trimmed; none when there is no
// such file.
std::optional<std::string> FirstLine(const std::string& file) {
  auto text = read_regular_file(file, 4096);
  if (!text.ok()) return std::nullopt;
  std::string_view line = *text;
  line = line.substr(0, line.find('\n'));
  return std::string(trim_ascii_space(line));
}

// The directory that holds info/: the git directory of a worktree of
// another's ("gitdir: …" in a .git file) defers to that one's through its
// commondir. None when it cannot be told without git.
std::optional<std::string> CommonGitDir(const std::string& top) {
  const std::string dot_git = path::join(top, ".git");
  struct stat st {};
  if (::stat(dot_git.c_str(), &st) != 0) return std::nullopt;
  std::string git_dir = dot_git;
  if (!S_ISDIR(st.st_mode)) {
    auto line = FirstLine(dot_git);
    if (!line || !line->starts_with("gitdir:")) return std::nullopt;
    const std::string named(trim_ascii_space(std::string_view(*line).substr(7)));
    git_dir = path::is_abs(named) ? path::clean(named) : path::join(top, named);
  }
  if (auto common = FirstLine(path::join(git_dir, "commondir")); common && !common->empty()) {
    return path::is_abs(*common) ? path::clean(*common) : path::join(git_dir, *common);
  }
  return git_dir;
}

// Every .gitignore and .gitattributes at and below rel (relative to top,
// "" for the top itself), .git entries left out. Only directories are
// opened, and only as directories; an entry's type comes from the listing,
// a path is made only for what is looked at further.
void ScanWorkTree(const std::string& top, const std::string& rel, Finding& found) {
  std::vector<std::string> pending = {rel};
  while (!pending.empty()) {
    const std::string at = std::move(pending.back());
    pending.pop_back();
    const std::string abs = at.empty() ? top : path::join(top, at);
    DIR* d = ::opendir(abs.c_str());
    if (d == nullptr) continue;  // git cannot read it either
    auto child = [&](std::string_view name) { return at.empty() ? std::string(name) : at + "/" + std::string(name); };
    while (dirent* e = ::readdir(d)) {
      const std::string_view name(e->d_name);
      if (name == "." || name == ".." || name == ".git") continue;
      unsigned char type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::lstat(path::join(abs, name).c_str(), &st) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISFIFO(st.st_mode) ? DT_FIFO : S_ISCHR(st.st_mode) ? DT_CHR
             : S_ISBLK(st.st_mode)                                                      ? DT_BLK
                                                                                        : DT_REG;
      }
      if (type == DT_DIR) {
        pending.push_back(child(name));
      } else if ((type == DT_FIFO || type == DT_CHR || type == DT_BLK) &&
                 (name == ".gitignore" || name == ".gitattributes")) {
        found.Add(child(name), type == DT_FIFO ? "a FIFO" : "a device");
      }
    }
    ::closedir(d);
  }
}

}  // namespace

std::optional<std::string> IrregularGitFile(const std::string& dir, const GitOpens& opens, std::string_view path) {
  if (!opens.any()) return std::nullopt;
  auto abs_dir = path::abs(dir);
  if (!abs_dir.ok()) return std::nullopt;
  const auto top = TopLevel(*abs_dir);
  if (!top) return std::nullopt;
  // dir below the top level, "" when it is the top level.
  std::string below;
  if (auto rel = path::rel(*top, *abs_dir); rel.ok() && *rel != ".") below = *rel;

  Finding found;
  if (opens.modules) found.Check(path::join(*top, ".gitmodules"), ".gitmodules", true);
  if (opens.mailmap) found.Check(path::join(*top, ".mailmap"), ".mailmap", false);
  if (opens.info_attributes || opens.work_tree) {
    if (const auto common = CommonGitDir(*top)) {
      if (opens.info_attributes) found.Check(path::join(*common, "info/attributes"), ".git/info/attributes", true);
      if (opens.work_tree) found.Check(path::join(*common, "info/exclude"), ".git/info/exclude", true);
    }
  }
  // The directories whose files git reads on the way to what it reads:
  // from the top level down to dir for a work tree read, to the path's
  // directory for one path.
  std::string upto = below;
  if (opens.path_attributes && !opens.work_tree && !path.empty()) {
    const std::string inside = path::clean(below.empty() ? std::string(path) : below + "/" + std::string(path));
    if (inside != ".." && !inside.starts_with("../") && !path::is_abs(inside)) {
      const std::string parent = path::dir(inside);
      upto = parent == "." ? "" : parent;
    }
  }
  if (opens.path_attributes || opens.work_tree) {
    std::string at;
    for (;;) {
      for (const char* name : {".gitattributes", ".gitignore"}) {
        if (!opens.work_tree && std::string_view(name) == ".gitignore") continue;
        const std::string shown = at.empty() ? name : at + "/" + name;
        found.Check(path::join(*top, shown), shown, false);
      }
      if (at == upto) break;
      const size_t next = upto.find('/', at.empty() ? 0 : at.size() + 1);
      at = upto.substr(0, next);
    }
  }
  if (opens.work_tree) ScanWorkTree(*top, below, found);
  return found.Result();
}

}  // namespace tarvo::base
