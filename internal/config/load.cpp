#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/fs.h"
#include "internal/base/io.h"
#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "internal/config/config.h"
#include "internal/config/decode.h"
#include "internal/factpath/factpath.h"

namespace tarvo::config {
namespace {

// The nearest directory at or above dir (absolute and clean) that holds a
// ".git" entry: the repository a file in dir belongs to.
std::optional<std::string> enclosingRepository(std::string dir) {
  while (true) {
    struct stat st;
    if (::lstat(base::path::join(dir, ".git").c_str(), &st) == 0) return dir;
    if (dir == "/") return std::nullopt;
    dir = base::path::dir(dir);
  }
}

// The bytes of a configuration file. Inside root it is read only as the
// repository's own files are: a link that leads out of it, a FIFO or a
// device is refused, so a hostile repository cannot have a run read (and
// echo) a file of the machine that checked it out.
base::Result<std::string> readConfigText(const std::string& path, const std::string& shown,
                                         const std::optional<std::string>& root) {
  if (!root) return base::read_file(path);
  auto rel = base::path::rel(*root, shown);
  if (!rel) return rel.error();
  return factpath::ReadInRoot(*root, *rel);
}

// The repositories of a found file must be its repository or lie inside
// it: a run writes its output directory into each. A repo left at the
// working directory is the user's choice, not the file's.
base::Status checkRepos(const Config& c) {
  const PathScope scope = c.Paths();
  if (c.repos.empty()) {
    if (base::path::clean(c.repo) == ".") return {};
    auto wd = base::path::abs(".");
    if (!wd) return wd.error();
    auto resolved = scope.Resolve("repo", c.repo, *wd);
    return resolved ? base::Status() : base::Status(resolved.error());
  }
  const std::string base_dir = base::path::dir(c.source_path);
  for (const std::string& entry : c.repos) {
    if (base::trim_space(entry).empty()) continue;
    if (auto resolved = scope.Resolve("repos entry", entry, base_dir); !resolved) return resolved.error();
  }
  return {};
}

base::Result<Config> load(const std::string& path, const std::string& shown,
                          const std::optional<std::string>& root, bool confine) {
  auto text = readConfigText(path, shown, root);
  if (!text) return base::Error::wrap(fmt::format("reading config {}", path), text.error());

  Config c = Default();
  if (auto st = DecodeYaml(*text, c); !st) {
    return base::Error::wrap(fmt::format("parsing config {}", shown), st.error());
  }
  c.source_path = shown;
  if (confine && root) {
    c.confined_to = *root;
    c.provider_commands_allowed = ProviderCommandsAllowedByEnvironment();
    if (auto st = checkRepos(c); !st) return st.error();
  }

  // An entry replaces that repository's own declaration wholesale, so it is
  // checked here, before any run can use it. A null entry stays and has no
  // effect.
  for (auto& [label, declaration] : c.intent) {
    if (!declaration) continue;
    declaration->source = "cluster-config";
    declaration->Normalize();
    if (auto st = declaration->Validate(); !st) {
      return base::Error::wrap(fmt::format("in config {}, intent entry {}", shown, base::quote(label)), st.error());
    }
  }

  if (auto st = c.Normalize(); !st) return base::Error::wrap(fmt::format("in config {}", shown), st.error());
  return c;
}

// Messages about the file's content name it absolutely: the default file
// is looked for under a relative name, which says little in a log.
std::string absoluteOrAsGiven(const std::string& path) {
  auto absolute = base::path::abs(path);
  return absolute ? *absolute : path;
}

}  // namespace

bool ProviderCommandsAllowedByEnvironment() {
  const char* value = std::getenv(std::string(kAllowProviderCommandsEnv).c_str());
  if (value == nullptr) return false;
  const std::string_view v(value);
  return v == "1" || v == "true";
}

std::string ProviderCommandLeave() {
  return fmt::format("pass --{}, set {}=1, or name the configuration on the command line", kAllowProviderCommandsFlag,
                     kAllowProviderCommandsEnv);
}

std::string ProviderCommandWithheldReason() {
  return "not run: its command comes from a configuration found in the repository; to run it, " +
         ProviderCommandLeave();
}

base::Result<Config> Load(const std::string& path) {
  const std::string shown = absoluteOrAsGiven(path);
  return load(path, shown, enclosingRepository(base::path::dir(shown)), false);
}

base::Result<Config> LoadFound(const std::string& path) {
  const std::string shown = absoluteOrAsGiven(path);
  const std::string found_in = base::path::dir(shown);
  return load(path, shown, enclosingRepository(found_in).value_or(found_in), true);
}

base::Result<Config> LoadFrom(const std::string& path, Origin origin) {
  return origin == Origin::kNamed ? Load(path) : LoadFound(path);
}

base::Result<std::string> Config::SharedDir(std::string_view repo_path) const {
  if (history.shared_dir.empty()) return std::string();
  return Paths().Resolve("history.shared_dir", history.shared_dir, repo_path);
}

}  // namespace tarvo::config
