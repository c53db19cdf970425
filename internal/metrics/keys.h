// The key of a package across the package's files: its repository label, a
// zero byte and its name, so that equal names in two repositories stay apart.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::metrics {

inline std::string PackageKey(std::string_view repo, std::string_view name) {
  std::string key;
  key.reserve(repo.size() + 1 + name.size());
  key.append(repo);
  key.push_back('\0');
  key.append(name);
  return key;
}

}  // namespace tarvo::metrics
