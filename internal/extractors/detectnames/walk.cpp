/*
 * Lists the files of a repository by recursive descent. Walk checks the root, then WalkDir reads
 * and sorts one directory at a time and appends to a single shared list, so a directory's files
 * appear at its own place in the order.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/detectnames/detectnames.h"

namespace tarvo::detectnames {
namespace {

// Asked only about directories; a file such as .env is listed whatever its name.
bool Skipped(std::string_view name) {
  return name.starts_with('.') || name == "node_modules" || name == "vendor" || name == "testdata";
}

struct Entry {
  std::string name;
  bool dir = false;
};

// The entries of a directory in bytewise order of their names; false when it
// cannot be read. Links are reported as what they are, never followed.
bool ReadDir(const std::string& path, std::vector<Entry>& out) {
  DIR* d = opendir(path.c_str());
  if (d == nullptr) return false;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    Entry entry{std::string(name), false};
    if (e->d_type == DT_DIR) {
      entry.dir = true;
    } else if (e->d_type == DT_UNKNOWN) {
      // Some file systems report no entry type, so it is looked up; lstat keeps a link to a
      // directory from counting as one. If the lookup fails, the entry is listed as a file.
      struct stat st;
      std::string full = path + "/" + entry.name;
      entry.dir = lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back(std::move(entry));
  }
  closedir(d);
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return true;
}

void WalkDir(const std::string& full, const std::string& rel, std::vector<std::string>& files) {
  std::vector<Entry> entries;
  if (!ReadDir(full, entries)) return;
  for (const Entry& e : entries) {
    std::string child_rel = rel.empty() ? e.name : rel + "/" + e.name;
    if (!e.dir) {
      files.push_back(std::move(child_rel));
      continue;
    }
    if (Skipped(e.name)) continue;
    WalkDir(full + "/" + e.name, child_rel, files);
  }
}

}  // namespace

std::vector<std::string> Walk(const std::string& root) {
  std::vector<std::string> files;
  struct stat st;
  // An empty root means the current directory.
  if (lstat(root.empty() ? "." : root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return files;
  WalkDir(root.empty() ? "." : root, "", files);
  return files;
}

}  // namespace tarvo::detectnames
