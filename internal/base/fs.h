// Small file-system helpers shared by every package that keeps files.
#pragma once

#include <sys/types.h>

#include <string>

#include "internal/base/error.h"

namespace tarvo::base {

// The whole content of a file, read in chunks.
Result<std::string> read_file(const std::string& path);

// Creates dir and its missing parents with mode (before the umask); an
// existing directory is fine, another kind of file there is ENOTDIR.
Status make_dirs(const std::string& dir, mode_t mode = 0755);

// The absolute path with every symbolic link, "." and ".." resolved
// (realpath); an error naming the path when it does not exist or cannot
// be resolved.
Result<std::string> real_path(const std::string& path);

// The user's home directory ($HOME); "resolving home dir: $HOME is not
// defined" when it is unset or empty.
Result<std::string> home_dir();

}  // namespace tarvo::base
