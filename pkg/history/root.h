// Where a repository's history lives.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "internal/config/path_scope.h"

namespace tarvo::history {

// The history root of a repository: the configured directory (absolute, or
// relative to the repository) resolved through the scope of the file that
// configured it, else ~/.tarvo/graphs/<workspace key>/history.
base::Result<std::string> Root(std::string_view repo_path, std::string_view configured_dir,
                               const config::PathScope& scope = {});

// The paths inside a root.
std::string LogPath(std::string_view root);     // <root>/log.jsonl
std::string FormatPath(std::string_view root);  // <root>/format

// The most bytes a reader takes of the format marker and of the log (an
// entry is a few hundred bytes). Both are read only as regular files, no
// link followed and no FIFO waited on: a root configured inside a
// repository is that repository's files.
inline constexpr size_t kFormatLimit = size_t{4} << 10;
inline constexpr size_t kLogLimit = size_t{256} << 20;

}  // namespace tarvo::history
