#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/detectnames/detectnames.h"

namespace tarvo::detectnames {
namespace {

struct SkipWalkEntry {
  std::string name;
  bool dir = false;
  bool regular = false;
};

// The entries of a directory in bytewise order of their names; false when it
// cannot be read. Each entry is judged by lstat, so a link is neither a
// directory nor a regular file.
bool ReadSkipWalkDir(const std::string& path, std::vector<SkipWalkEntry>& out) {
  DIR* d = opendir(path.c_str());
  if (d == nullptr) return false;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    SkipWalkEntry entry{std::string(name)};
    if (e->d_type == DT_DIR) {
      entry.dir = true;
    } else if (e->d_type == DT_REG) {
      entry.regular = true;
    } else if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      std::string full = path + "/" + entry.name;
      if (lstat(full.c_str(), &st) == 0) {
        entry.dir = S_ISDIR(st.st_mode);
        entry.regular = S_ISREG(st.st_mode);
      }
    }
    out.push_back(std::move(entry));
  }
  closedir(d);
  std::sort(out.begin(), out.end(),
            [](const SkipWalkEntry& a, const SkipWalkEntry& b) { return a.name < b.name; });
  return true;
}

// One directory on the walk's stack: its entries and the next one to visit.
struct SkipWalkFrame {
  std::string full, rel;
  std::vector<SkipWalkEntry> entries;
  size_t next = 0;
};

}  // namespace

std::vector<std::string> WalkSkipping(const std::string& root, const SkipDirFn& skip) {
  std::vector<std::string> files;
  const std::string start = root.empty() ? "." : root;
  struct stat st;
  if (lstat(start.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return files;
  std::vector<SkipWalkFrame> stack;
  stack.push_back({start, "", {}, 0});
  if (!ReadSkipWalkDir(start, stack.back().entries)) return files;
  while (!stack.empty()) {
    SkipWalkFrame& top = stack.back();
    if (top.next == top.entries.size()) {
      stack.pop_back();
      continue;
    }
    const SkipWalkEntry& e = top.entries[top.next++];
    std::string rel = top.rel.empty() ? e.name : top.rel + "/" + e.name;
    if (e.regular) {
      files.push_back(std::move(rel));
      continue;
    }
    if (!e.dir || (skip && skip(e.name, rel))) continue;
    SkipWalkFrame child{top.full + "/" + e.name, std::move(rel), {}, 0};
    // An unreadable directory is passed over; the walk goes on.
    if (!ReadSkipWalkDir(child.full, child.entries)) continue;
    stack.push_back(std::move(child));  // `top` is not used past this point
  }
  return files;
}

std::vector<std::string> WalkSkipping(const std::string& root, std::span<const std::string_view> skip_names) {
  return WalkSkipping(root, [skip_names](std::string_view name, std::string_view) {
    return std::find(skip_names.begin(), skip_names.end(), name) != skip_names.end();
  });
}

}  // namespace tarvo::detectnames
