/*
 * Loads a run's configuration by trying the chosen name, then the same relative name beside the
 * executable, then the built-in defaults, and words a notice for the one that applied. Both public
 * resolvers go through the Resolve template and differ only in the lookup they hand it, which runs
 * after a relative name was missing. ExecutableConfigDir collects the process's facts, and
 * ExecutableConfigDirOf decides from its arguments and the links on disk.
 */
#include "pkg/bootstrap/config_resolve.h"

#include <stdlib.h>

#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "internal/base/executable.h"
#include "internal/base/fs.h"
#include "internal/base/path.h"

namespace tarvo::bootstrap {
namespace {

std::string WorkingDir() {
  auto wd = base::path::abs(".");
  return wd ? *wd : std::string();
}

// The path of the running executable as the system reports it; "" when it
// cannot be told.
std::string ReportedExecutablePath() {
  auto exe = base::executable_path();
  return exe.ok() ? *exe : std::string();
}

// A path that cannot be resolved is used as it is, so the caller still gets a directory.
std::string ResolveLinks(const std::string& p) {
  auto real = base::real_path(p);
  return real.ok() ? *real : p;
}

bool IsMissing(const base::Error& err) { return err.is(base::ErrorKind::NotFound); }

}  // namespace

std::optional<std::string> ExecutableConfigDirOf(std::string_view exe_path, std::string_view start_dir,
                                                 std::string_view search_path) {
  if (exe_path.empty()) return std::nullopt;
  std::string exe(exe_path);
  if (!base::path::is_abs(exe)) {
    std::string_view rel = exe_path;
    if (rel.starts_with("./")) rel.remove_prefix(2);
    // With start directory /t/opt, "./bin/tarvo" becomes /t/opt/bin/tarvo.
    exe = base::path::join(start_dir, rel);
  }
  // Links are followed before the file name is cut off, so the result is the folder of the link's
  // target.
  const std::string dir = base::path::clean(base::path::dir(ResolveLinks(exe)));

  std::string_view rest = search_path;
  while (true) {
    const size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    if (!entry.empty()) {
      // Entries are made absolute but their links are not followed, so a folder on PATH that only
      // links to the executable does not match.
      auto absolute = base::path::abs(entry);
      if ((absolute ? *absolute : std::string(entry)) == dir) return std::nullopt;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return dir;
}

std::optional<std::string> ExecutableConfigDir() {
  const char* search_path = std::getenv("PATH");
  return ExecutableConfigDirOf(ReportedExecutablePath(), WorkingDir(), search_path ? search_path : "");
}

namespace {

// The executable's directory matters only for a missing relative path, so
// it is looked for only then.
template <class ExeDirLookup>
base::Result<ResolvedConfig> Resolve(std::string_view path, ExeDirLookup exe_config_dir, config::Origin origin) {
  const std::string chosen(path.empty() ? kDefaultConfigName : path);
  // Without a path the origin argument is ignored and the default name counts as found.
  auto loaded = config::LoadFrom(chosen, path.empty() ? config::Origin::kFound : origin);
  if (loaded) {
    // The notice reads source_path before the next line moves the configuration away.
    std::string notice = "tarvo: using config " + loaded->source_path;
    return ResolvedConfig{std::move(*loaded), std::move(notice)};
  }
  if (!IsMissing(loaded.error())) return loaded.error();

  if (!chosen.starts_with("/")) {
    if (const std::optional<std::string> dir = exe_config_dir()) {
      auto beside = config::Load(base::path::join(*dir, chosen));
      if (beside) {
        std::string notice = fmt::format("tarvo: using config {} (found next to the tarvo binary, not in {})",
                                         beside->source_path, WorkingDir());
        return ResolvedConfig{std::move(*beside), std::move(notice)};
      }
      if (!IsMissing(beside.error())) return beside.error();
    }
  }

  return ResolvedConfig{config::Default(),
                        fmt::format("tarvo: no {} in {}, using built-in defaults", chosen, WorkingDir())};
}

}  // namespace

base::Result<ResolvedConfig> ResolveConfig(std::string_view path, config::Origin origin) {
  return Resolve(path, [] { return ExecutableConfigDir(); }, origin);
}

base::Result<ResolvedConfig> ResolveConfigBeside(std::string_view path,
                                                 const std::optional<std::string>& exe_config_dir,
                                                 config::Origin origin) {
  return Resolve(path, [&] { return exe_config_dir; }, origin);
}

}  // namespace tarvo::bootstrap
