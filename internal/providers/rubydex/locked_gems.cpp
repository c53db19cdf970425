/*
 * Turns a workspace's Gemfile.lock into gem directories on disk without running Bundler. The
 * lockfile is parsed line by line into name-version strings, which are then looked up under the
 * gems directory of each home the caller passes, such as those GemHomes reads from the
 * environment. Names are checked before they become path elements, and links are refused both for
 * a home's gems directory and for the gem in it.
 */
#include "internal/providers/rubydex/locked_gems.h"

#include <sys/stat.h>

#include <cstdlib>
#include <set>

#include "internal/base/fs.h"
#include "internal/base/path.h"
#include "internal/base/str.h"

namespace tarvo::rubydex {

namespace {

// Far above the lockfile of any real bundle (a few hundred KB for the
// largest applications).
constexpr size_t kLockfileLimit = size_t{8} << 20;

// The bytes a gem's name and version are made of, so that "name-version"
// is one path element that cannot climb.
bool plainPart(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool RealDirectory(const std::string& path) {
  struct stat st;
  // lstat does not follow a link, so a link to a directory gives false.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> LockedGems(std::string_view lockfile) {
  std::vector<std::string> out;
  std::set<std::string, std::less<>> seen;
  bool gemSection = false;
  for (std::string_view line : base::split_views(lockfile, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.front() != ' ') {
      // Any unindented line starts a new section, so specs under GIT or PATH are not taken.
      gemSection = line == "GEM";
      continue;
    }
    // A spec sits four blanks in ("    rack (3.0.8)"); its dependencies six.
    if (!gemSection || !line.starts_with("    ") || line.size() < 5 || line[4] == ' ') continue;
    line.remove_prefix(4);
    const size_t open = line.find(" (");
    if (open == std::string_view::npos || !line.ends_with(')')) continue;
    const std::string_view name = line.substr(0, open);
    // For rack (3.0.8), 12 characters with open at 4, this takes 12 - 4 - 3 = 5 from position 6:
    // 3.0.8.
    const std::string_view version = line.substr(open + 2, line.size() - open - 3);
    if (!plainPart(name) || !plainPart(version)) continue;
    std::string full = std::string(name) + "-" + std::string(version);
    if (seen.insert(full).second) out.push_back(std::move(full));
  }
  return out;
}

std::vector<std::string> GemHomes() {
  std::vector<std::string> out;
  auto add = [&](std::string_view dir) {
    // What a relative home means would depend on the working directory.
    if (!base::path::is_abs(dir)) return;
    std::string clean = base::path::clean(dir);
    for (const std::string& have : out) {
      if (have == clean) return;
    }
    out.push_back(std::move(clean));
  };
  if (const char* home = std::getenv("GEM_HOME")) add(home);
  if (const char* path = std::getenv("GEM_PATH")) {
    for (std::string_view dir : base::split_views(path, ':')) add(dir);
  }
  return out;
}

std::vector<std::string> LockedGemDirs(const std::string& root, const std::vector<std::string>& homes) {
  auto lockfile = base::read_regular_file(base::path::join(root, "Gemfile.lock"), kLockfileLimit);
  // A lockfile that cannot be read gives no gems rather than an error.
  if (!lockfile.ok()) return {};
  std::vector<std::string> gemsDirs;
  for (const std::string& home : homes) {
    std::string gems = base::path::join(home, "gems");
    if (RealDirectory(gems)) gemsDirs.push_back(std::move(gems));
  }
  std::vector<std::string> out;
  for (const std::string& full : LockedGems(*lockfile)) {
    for (const std::string& gems : gemsDirs) {
      std::string dir = base::path::join(gems, full);
      if (RealDirectory(dir)) {
        out.push_back(std::move(dir));
        // The first home holding the gem wins; GemHomes puts GEM_HOME ahead of GEM_PATH.
        break;
      }
    }
  }
  return out;
}

}  // namespace tarvo::rubydex
