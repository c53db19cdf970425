// Where the paths a configuration names may lead. A configuration that a
// command looked for by its name inside a repository is one of that
// repository's files, so outside input: whoever can change the repository
// could point the history, the shared store or the repositories of a run at
// any directory of the machine that checks it out. Its paths are held to the
// repository and to ~/.tarvo; a file the user names keeps every path.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/error.h"

namespace tarvo::config {

// How a command came to its configuration file.
enum class Origin {
  kNamed,  // the user named it on the command line
  kFound,  // it was looked for by its name in a directory
};

struct PathScope {
  std::string file;  // the configuration file, named in a refusal
  // The directory its paths must stay in, besides ~/.tarvo; empty when they
  // may lead anywhere (a file the user named, the built-in defaults).
  std::string root;

  bool confined() const { return !root.empty(); }

  // The path that key's value names: an absolute value cleaned, a relative
  // one joined to base. In a confined scope the path, once the links of its
  // deepest existing part are resolved, must lie inside root or under
  // ~/.tarvo; otherwise the error names the file, the key, the value and
  // where it leads. A value holding a NUL byte names no path in any scope.
  base::Result<std::string> Resolve(std::string_view key, std::string_view value, std::string_view base) const;
};

}  // namespace tarvo::config
