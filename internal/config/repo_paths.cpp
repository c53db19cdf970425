#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/path.h"
#include "internal/clientspec/text.h"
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
    const std::string trimmed = clientspec::TrimSpace(entry);
    if (trimmed.empty()) continue;
    std::string joined = base_dir.empty() || base::path::is_abs(trimmed) ? trimmed : base::path::join(base_dir, trimmed);
    auto absolute = base::path::abs(joined);
    if (!absolute) {
      return base::Error::wrap(fmt::format("resolving repos entry {}", base::quote(trimmed)), absolute.error());
    }
    if (std::find(paths.begin(), paths.end(), *absolute) == paths.end()) paths.push_back(std::move(*absolute));
  }
  if (paths.empty()) return base::Error("repos is set but contains no usable paths");
  return paths;
}

}  // namespace tarvo::config
