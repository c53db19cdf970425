#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "internal/config/config.h"

namespace tarvo::config {

base::Result<std::vector<std::string>> Config::RepoPaths() const {
  if (repos.empty()) {
    auto absolute = base::path::abs(repo);
    if (!absolute) return base::Error::wrap(fmt::format("resolving repo {}", base::quote(repo)), absolute.error());
    return std::vector<std::string>{*absolute};
  }
  // Relative entries of a cluster belong to the file that lists them.
  const std::string base_dir = source_path.empty() ? std::string() : base::path::dir(source_path);
  std::vector<std::string> paths;
  for (const std::string& entry : repos) {
    // An entry is the directory name exactly as the YAML scalar gives it: a
    // quoted name may begin or end with blanks, and trimming them would point
    // at another directory. Only an entry of white space alone names nothing.
    if (base::trim_space(entry).empty()) continue;
    std::string joined = base_dir.empty() || base::path::is_abs(entry) ? entry : base::path::join(base_dir, entry);
    auto absolute = base::path::abs(joined);
    if (!absolute) {
      return base::Error::wrap(fmt::format("resolving repos entry {}", base::quote(entry)), absolute.error());
    }
    if (std::find(paths.begin(), paths.end(), *absolute) == paths.end()) paths.push_back(std::move(*absolute));
  }
  if (paths.empty()) return base::Error("repos is set but contains no usable paths");
  return paths;
}

}  // namespace tarvo::config
