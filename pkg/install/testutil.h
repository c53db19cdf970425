// What the install tests share: a temporary tree and its files.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "internal/base/fs.h"
#include "internal/workspace/testtree.h"
#include "pkg/install/install.h"

namespace tarvo::install::testing {

using workspace::testing::TempTree;

// A failed read, whatever its cause, comes back as the missing text, so a comparison fails with
// something readable. An empty file gives "" and stays distinct from "<missing>".
inline std::string ReadOr(const std::string& path, const std::string& missing = "<missing>") {
  auto text = base::read_file(path);
  return text ? *text : missing;
}

// stat follows links, so a link reports its target's mode. The mask drops the file type and keeps
// the permission, set-ID and sticky bits: 0100644 gives 0644. A failed stat also gives 0.
inline unsigned ModeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Every file below root (links listed as "-> target"), relative, sorted.
inline std::vector<std::string> FilesBelow(const std::string& root) {
  std::vector<std::string> out;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::string rel = std::filesystem::relative(it->path(), root).string();
    // Tested before is_directory, which follows links: a link to a directory would otherwise drop
    // out of the list.
    if (it->is_symlink()) {
      out.push_back(rel + " -> " + std::filesystem::read_symlink(it->path()).string());
    } else if (!it->is_directory()) {
      out.push_back(rel);
    }
  }
  // Directory iteration has no specified order; sorting makes the list comparable.
  std::sort(out.begin(), out.end());
  return out;
}

// The Results with root written as "<root>", one per line as the plan
// shows them.
inline std::string PlanText(const std::vector<Result>& results, const std::string& root,
                            const std::string& label = "<root>") {
  std::string out;
  for (const Result& r : results) {
    std::string path = r.path;
    // Keeps expected texts independent of the temporary directory: with root "/tmp/t",
    // "/tmp/t/a.md" becomes "<root>/a.md".
    if (path.starts_with(root)) path = label + path.substr(root.size());
    out += r.action + " " + path + "\n";
    if (!r.reason.empty()) out += "    " + r.reason + "\n";
  }
  return out;
}

inline Options LocalOptions(const std::string& repo) {
  Options o;
  o.scope = std::string(kScopeLocal);
  o.repo_dir = repo;
  o.command = "/usr/local/bin/tarvo";
  return o;
}

inline Options GlobalOptions(const std::string& home) {
  Options o;
  o.scope = std::string(kScopeGlobal);
  o.home_dir = home;
  o.command = "/usr/local/bin/tarvo";
  return o;
}

}  // namespace tarvo::install::testing
