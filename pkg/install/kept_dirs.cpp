// The record of the user's own empty directories, so that an uninstall
// removes only directories the install made.
#include <dirent.h>
#include <unistd.h>

#include <fmt/format.h>

#include "internal/base/fs.h"
#include "internal/base/path.h"
#include "pkg/install/files.h"

namespace tarvo::install {
namespace {

bool isEmptyDirectory(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  bool empty = true;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  ::closedir(d);
  return empty;
}

}  // namespace

void Files::noteEmptyParents(const std::string& file) const {
  const std::string root = base::path::clean(root_);
  for (std::string dir = base::path::dir(base::path::clean(file)); dir.starts_with(root + "/");
       dir = base::path::dir(dir)) {
    if (isEmptyDirectory(dir)) found_.insert(dir);
  }
}

const std::set<std::string>& Files::keptDirs() const {
  if (!kept_) {
    kept_.emplace(found_);
    if (auto text = base::read_file(base::path::join(root_, kKeptDirsFile))) {
      std::string_view rest = *text;
      while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        // Only paths strictly below the root count, whatever the file says.
        if (!line.empty() && !base::path::is_abs(line) && !line.starts_with("..")) {
          kept_->insert(base::path::join(root_, line));
        }
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
      }
    }
  }
  return *kept_;
}

base::Status Files::SaveKeptDirs() const {
  if (dry_run_ || found_.empty()) return {};
  const std::string record = base::path::join(root_, kKeptDirsFile);
  std::set<std::string> all = keptDirs();
  // The record's own directory may be one of the user's empty ones too.
  noteEmptyParents(record);
  all.insert(found_.begin(), found_.end());
  std::string text;
  for (const std::string& dir : all) {
    auto rel = base::path::rel(root_, dir);
    if (rel && !rel->starts_with("..")) text += *rel + "\n";
  }
  if (auto old = base::read_file(record); old && *old == text) return {};
  if (auto st = atomicWrite(record, text, 0644); !st) return st.error();
  kept_ = std::move(all);
  return {};
}

void Files::DropKeptDirs() const {
  if (dry_run_) return;
  const std::string record = base::path::join(root_, kKeptDirsFile);
  const std::set<std::string> kept = keptDirs();
  if (::unlink(record.c_str()) != 0) return;
  pruneEmptyDirs(base::path::dir(record), root_, [&](const std::string& dir) { return kept.contains(dir); });
}

}  // namespace tarvo::install
