#include "internal/config/path_scope.h"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/fs.h"
#include "internal/base/path.h"

namespace tarvo::config {
namespace {

// The directory resolved as far as it exists; as written when even that
// fails, so that a missing root still holds the paths written under it.
std::string resolvedDir(const std::string& dir) {
  auto real = base::real_path_of_existing(dir);
  return real ? *real : dir;
}

std::optional<std::string> tarvoHome() {
  auto home = base::home_dir();
  if (!home) return std::nullopt;
  auto absolute = base::path::abs(*home);
  if (!absolute) return std::nullopt;
  return resolvedDir(base::path::join(*absolute, ".tarvo"));
}

}  // namespace

base::Result<std::string> PathScope::Resolve(std::string_view key, std::string_view value,
                                             std::string_view base) const {
  if (value.find('\0') != std::string_view::npos) {
    return base::Error(fmt::format("{} {} holds a NUL byte, which no path can", key, base::quote(value)));
  }
  std::string path = base::path::is_abs(value) ? base::path::clean(value) : base::path::join(base, value);
  if (!confined()) return path;

  auto absolute = base::path::abs(path);
  if (!absolute) return base::Error::wrap(fmt::format("resolving {} {}", key, base::quote(value)), absolute.error());
  auto real = base::real_path_of_existing(*absolute);
  if (real) {
    if (base::path::lies_within(*real, resolvedDir(root))) return path;
    if (const std::optional<std::string> home = tarvoHome(); home && base::path::lies_within(*real, *home)) {
      return path;
    }
  }
  // Where it leads is worth saying unless the value says it.
  std::string leads;
  if (!real) {
    leads = fmt::format(" (it does not resolve: {})", real.error().message());
  } else if (*real != value) {
    leads = fmt::format(" (to {})", *real);
  }
  return base::Error(fmt::format(
      "{} {} in config {} leads outside the repository {}{}: a configuration found in a repository names only "
      "paths inside it or under ~/.tarvo (name the file on the command line to use another)",
      key, base::quote(value), file, root, leads));
}

}  // namespace tarvo::config
