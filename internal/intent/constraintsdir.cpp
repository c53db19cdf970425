#include "internal/intent/constraintsdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "internal/factpath/factpath.h"
#include "internal/intent/decode.h"
#include "internal/intent/rubysurface.h"

namespace tarvo::intent {
namespace {

constexpr std::string_view kLoadConstraintsDir = "tarvo/constraints";

bool isConstraintsFileName(std::string_view name) { return name.ends_with(".yaml") || name.ends_with(".rb"); }

// The declared content of one file, or nullopt when it has problems (which
// are appended to problems).
std::optional<ConstraintsFile> decodeConstraintsFileAt(std::string_view label, std::string_view name,
                                                       std::string_view bytes, std::vector<std::string>& problems) {
  if (name.ends_with(".rb")) {
    RubySurface surface = ParseRubySurface(bytes, label);
    if (!surface.problems.empty()) {
      std::move(surface.problems.begin(), surface.problems.end(), std::back_inserter(problems));
      return std::nullopt;
    }
    return std::move(surface.file);
  }
  auto decoded = DecodeConstraintsFile(bytes);
  if (!decoded.ok()) {
    problems.push_back(fmt::format("{}: not parseable as YAML: {}", label, decoded.error()));
    return std::nullopt;
  }
  return std::move(*decoded);
}

}  // namespace

base::Result<ConstraintsLoad> LoadConstraintsDir(std::string_view root) {
  const std::string dir = factpath::Join(root, kLoadConstraintsDir);
  // The directory is checked as a fact's path is: one that leads out of the
  // repository through a link is refused, not listed and not taken for
  // absent.
  auto resolved = factpath::InRoot(root, kLoadConstraintsDir);
  base::Result<std::vector<std::string>> names = resolved.ok()
                                                     ? declarationFileNames(*resolved, &isConstraintsFileName)
                                                     : base::Result<std::vector<std::string>>(resolved.error());
  if (!names.ok()) {
    if (dirAbsent(names.error())) return ConstraintsLoad{};
    return base::Error::wrap(fmt::format("reading {}", dir), names.error());
  }

  ConstraintsLoad load;
  for (const std::string& name : *names) {
    const std::string label = fmt::format("{}/{}", kLoadConstraintsDir, name);
    auto bytes = factpath::ReadInRoot(root, label);
    if (!bytes.ok()) return base::Error::wrap(fmt::format("reading {}/{}", dir, name), bytes.error());
    std::optional<ConstraintsFile> file = decodeConstraintsFileAt(label, name, *bytes, load.problems);
    if (!file) continue;
    file->Normalize();
    file->path = label;
    for (ConstraintComponent& component : file->components) component.source_file = label;
    for (ConstraintRule& rule : file->rules) rule.source_file = label;
    load.files.push_back(std::move(*file));
  }
  return load;
}

// A symbolic link stays in the list whatever it points at: reading it
// through factpath refuses one that leads to a directory or out of the
// repository, instead of following it.
base::Result<std::vector<std::string>> declarationFileNames(const std::string& dir,
                                                            bool (*keep)(std::string_view name)) {
  std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), &::closedir);
  if (!handle) return base::Error::from_errno("open", dir, errno);
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(handle.get());
    if (entry == nullptr) {
      if (errno != 0) return base::Error::from_errno("readdir", dir, errno);
      break;
    }
    std::string name = entry->d_name;
    if (!keep(name)) continue;
    bool is_dir = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st;
      is_dir = ::fstatat(::dirfd(handle.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (!is_dir) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool dirAbsent(const base::Error& error) {
  const int errnum = error.sys_errno();
  return errnum == ENOENT || errnum == ENOTDIR || error.is(base::ErrorKind::NotFound) ||
         error.is(base::ErrorKind::NotDir);
}

}  // namespace tarvo::intent
