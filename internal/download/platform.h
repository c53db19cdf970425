// The platform of the running executable under the names release files
// are published for: the system ("linux", "darwin", "windows") and the
// processor ("amd64", "arm64", "386", ...).
#pragma once

#include <string>

namespace tarvo::download {

struct Platform {
  std::string os;
  std::string arch;

  // "<os>/<arch>".
  std::string Key() const { return os + "/" + arch; }
};

// Fixed when the program is compiled.
Platform RunningPlatform();

}  // namespace tarvo::download
