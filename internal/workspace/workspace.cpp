/*
 * Finds the git repositories directly below a folder, decides whether they would be indexed as
 * one, and writes the cluster file or words the warning for that case. ChildRepos is the base:
 * IsFolderOfRepos, Folded and Clusterable put their conditions on its sorted list. Callers hand
 * such a list to WriteClusterConfig, which renders the text first and then creates the file, or to
 * FoldWarning, which prints the names and the commands. No state is kept between calls; the file
 * system is looked at afresh each time.
 */
#include "internal/workspace/workspace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/path.h"
#include "internal/workspace/yaml_scalar.h"

namespace tarvo::workspace {
namespace {

constexpr size_t kMaxListedNames = 8;

// stat follows links, so a link to a directory passes; a dangling link or a failed lookup gives
// false.
bool IsDirectory(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Entry names of dir, without "." and "..", sorted bytewise; empty when the
// directory cannot be read.
std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  // opendir fails on an empty string, so an empty folder name means the current directory.
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return names;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    names.emplace_back(n);
  }
  ::closedir(d);
  // readdir promises no order. Sorting keeps the warning and the cluster file the same from one
  // run to the next.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ClusterPath(const std::string& folder) { return base::path::join(folder, kClusterFileName); }

}  // namespace

bool IsRepo(const std::string& folder) {
  struct stat st;
  return ::lstat(base::path::join(folder, ".git").c_str(), &st) == 0;
}

std::vector<std::string> ChildRepos(const std::string& folder) {
  std::vector<std::string> children;
  for (auto& name : ListDir(folder)) {
    if (name.front() == '.' || name == "node_modules") continue;
    std::string child = base::path::join(folder, name);
    // child was built from name before this, so the name can be moved out of the temporary list.
    if (IsDirectory(child) && IsRepo(child)) children.push_back(std::move(name));
  }
  return children;
}

// IsRepo comes first, so the folder is not listed at all when it is a repository.
bool IsFolderOfRepos(const std::string& folder) { return !IsRepo(folder) && ChildRepos(folder).size() > 1; }

std::vector<std::string> Folded(const std::string& folder, const std::string& config_path) {
  // Compares text, not files: "ws/" and "ws/./cluster.yaml" both give "ws" and match, but the same
  // folder reached through a link does not. The name of the configuration file plays no part.
  if (!config_path.empty() && base::path::dir(config_path) == base::path::clean(folder)) return {};
  auto children = ChildRepos(folder);
  if (children.size() > 1) return children;
  return {};
}

std::vector<std::string> Clusterable(const std::string& folder, const std::string& config_path) {
  if (IsRepo(folder)) return {};
  return Folded(folder, config_path);
}

base::Result<std::string> ClusterConfig(const std::vector<std::string>& names) {
  std::string text =
      "# Written by tarvo for this folder of repositories. Each entry is a git repository, relative to\n"
      "# this file. Pass this file to --generate to index them as one linked graph.\n"
      "repos:\n";
  for (const auto& name : names) {
    auto scalar = YamlScalar(name);
    // One name that cannot be written fails the whole text; no shorter list is returned.
    if (!scalar) return base::Error::wrap("cluster config", scalar.error());
    text += "  - ";
    text += *scalar;
    text += '\n';
  }
  return text;
}

WriteResult WriteClusterConfig(const std::string& folder, const std::vector<std::string>& names) {
  std::string path = ClusterPath(folder);
  // Rendered before the file is opened, so a bad name leaves nothing on disk.
  auto text = ClusterConfig(names);
  if (!text) return {"", text.error()};

  // O_EXCL makes the test for an existing entry and the creation one step, so two runs at once
  // cannot both succeed. It also refuses a link of that name, even a dangling one.
  int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return {path, base::Error::wrap(path, base::Error(ErrClusterConfigExists))};
    return {"", base::Error::from_errno("open", path, errno)};
  }
  // A view into text, which has to outlive the loop. write may take fewer bytes than offered, so
  // the loop goes on with what is left.
  std::string_view rest = *text;
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno is saved before close and unlink can change it. A return of 0 sets no errno, so EIO
      // stands in.
      int err = n < 0 ? errno : EIO;
      ::close(fd);
      // The file is ours (created just now), so a partial one goes again:
      // a later run must not take half a list for the cluster.
      ::unlink(path.c_str());
      return {"", base::Error::from_errno("write", path, err)};
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  // Some file systems report a failed write only on close, so this counts as a write failure and
  // the file is removed as well.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(path.c_str());
    return {"", base::Error::from_errno("close", path, err)};
  }
  return {path, std::nullopt};
}

base::Result<EnsuredClusterConfig> EnsureClusterConfig(const std::string& folder,
                                                      const std::vector<std::string>& names) {
  auto written = WriteClusterConfig(folder, names);
  if (written.ok()) return EnsuredClusterConfig{written.path, false};
  // Relies on the refused write keeping its path.
  if (written.error->is(ErrClusterConfigExists)) return EnsuredClusterConfig{written.path, true};
  return *written.error;
}

std::string Names(const std::vector<std::string>& names) {
  std::string out;
  size_t shown = std::min(names.size(), kMaxListedNames);
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0) out += ", ";
    out += base::printable_text(names[i]);
  }
  // With 12 names, 8 are listed and " and 4 more" follows; with exactly 8 nothing is added.
  if (names.size() > kMaxListedNames) out += fmt::format(" and {} more", names.size() - kMaxListedNames);
  return out;
}

std::string ShellArg(std::string_view path) {
  if (path.find_first_of(" \t'\"$`\\") == std::string_view::npos) return std::string(path);
  return base::quote(path);
}

std::string Remedy(std::string_view program, const std::string& folder) {
  std::string file = ClusterPath(folder);
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return fmt::format("{} cluster init {}", program, ShellArg(folder));
  return fmt::format("{} --generate {}", program, ShellArg(file));
}

std::string FoldWarning(std::string_view program, const std::string& folder,
                        const std::vector<std::string>& names) {
  std::string out = fmt::format("\nwarning: {} holds {} git repositories: {}\n", folder, names.size(), Names(names));
  out += "  They are indexed as ONE repository: no service nodes and no edges between them.\n";
  std::string file = ClusterPath(folder);
  struct stat st;
  // The same test as in Remedy, so heading and command agree. Without the file, Remedy gives the
  // init command and the --generate line is added here; with it, Remedy already is the --generate
  // command.
  if (::stat(file.c_str(), &st) != 0) {
    out += fmt::format("  To index them as a cluster:\n    {}\n    {} --generate {}\n", Remedy(program, folder),
                       program, ShellArg(file));
  } else {
    out += fmt::format("  A cluster config is already there. To use it:\n    {}\n", Remedy(program, folder));
  }
  out += fmt::format("  See {}\n\n", kClusterDocs);
  return out;
}

}  // namespace tarvo::workspace
