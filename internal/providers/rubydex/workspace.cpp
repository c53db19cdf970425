// What the collector hands the library to index: the workspace's own
// top-level entries and the code directories of its gems, as Bundler lists
// them or, where Bundler may not run, as Gemfile.lock pins them.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "internal/base/path.h"
#include "internal/base/process.h"
#include "internal/base/utf8.h"
#include "internal/providers/rubydex/collector.h"
#include "internal/providers/rubydex/locked_gems.h"

namespace tarvo::rubydex {

namespace {

// Bundler resolves the bundle, which can mean reading a slow disk or
// network share; past these limits the gems are left out.
constexpr std::chrono::seconds kBundleTimeLimit{60};
constexpr size_t kBundleOutputCap = size_t{16} << 20;

bool gemDirectoryExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Adds the gem's lib and app directories that the test accepts.
void addCodeDirectories(const std::string& gem, bool (*isDirectory)(const std::string&),
                        std::vector<std::string>& paths) {
  for (const char* sub : {"lib", "app"}) {
    std::string dir = base::path::join(gem, sub);
    if (isDirectory(dir)) paths.push_back(std::move(dir));
  }
}

// The root's entries to index, in name order: directories (not links to
// them) and Ruby files.
std::vector<std::string> rootEntries(const std::string& root) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(root.c_str());
  if (dir == nullptr) return names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    const std::string path = base::path::join(root, name);
    struct stat st;
    const bool dirEntry = ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (dirEntry || Indexable(name)) paths.push_back(path);
  }
  return paths;
}

}  // namespace

WorkspacePaths workspacePaths(const base::Context& ctx, const std::string& root, bool runBundler) {
  WorkspacePaths out;
  out.paths = rootEntries(root);
  if (!runBundler) {
    out.bundle_withheld = true;
    // Directories of the user's gem homes, taken as they are, no link
    // followed below them.
    for (const std::string& gem : LockedGemDirs(root, GemHomes())) addCodeDirectories(gem, RealDirectory, out.paths);
    return out;
  }

  base::ProcessOptions options;
  options.ctx = ctx;
  options.dir = root;
  options.timeout = kBundleTimeLimit;
  options.max_stdout = kBundleOutputCap;
  auto run = base::run_process({"bundle", "list", "--paths"}, options);
  if (!run.ok() || run->stopped || run->exit_code != 0) {
    out.bundle_failed = true;
    return out;
  }
  std::set<std::string_view> seen;
  std::string_view rest = base::trim_space(run->out);
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    const std::string_view line = base::trim_space(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.empty() || !seen.insert(line).second) continue;
    // Bundler prints absolute paths; anything else is read from the root
    // it ran in.
    const std::string gem = base::path::is_abs(line) ? std::string(line) : base::path::join(root, line);
    addCodeDirectories(gem, gemDirectoryExists, out.paths);
  }
  return out;
}

}  // namespace tarvo::rubydex
