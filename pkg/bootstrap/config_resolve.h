// Which configuration a run uses: the file the user named, or "skelda.yaml"
// in the working directory; a relative name that is missing there is looked
// for beside the executable (unless the executable was found on the search
// path); otherwise the built-in defaults. The notice says which one won.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "internal/config/config.h"

namespace tarvo::bootstrap {

// The configuration name looked up when none is given.
inline constexpr std::string_view kDefaultConfigName = "skelda.yaml";

struct ResolvedConfig {
  config::Config config;
  std::string notice;  // one line, without its line break
};

// Loads the configuration at path ("" means kDefaultConfigName). A file
// that is missing falls back as described above; any other failure to read,
// parse or check a file is returned unchanged.
// A named path is the user's (config::Load); any other is looked for
// (config::LoadFound), like "".
base::Result<ResolvedConfig> ResolveConfig(std::string_view path, config::Origin origin = config::Origin::kNamed);

// ResolveConfig with the executable's configuration directory given
// (nullopt: there is none).
base::Result<ResolvedConfig> ResolveConfigBeside(std::string_view path,
                                                 const std::optional<std::string>& exe_config_dir,
                                                 config::Origin origin = config::Origin::kNamed);

// The directory of the running executable, symbolic links resolved and
// cleaned; nullopt when the path of the executable cannot be told or when
// that directory is on PATH (an executable found through the search path
// never supplies a configuration).
std::optional<std::string> ExecutableConfigDir();

// The same from given facts: the executable path as the system reports it,
// the directory the process started in (for a relative report) and the
// value of PATH.
std::optional<std::string> ExecutableConfigDirOf(std::string_view exe_path, std::string_view start_dir,
                                                 std::string_view search_path);

}  // namespace tarvo::bootstrap
