// What the history's writers share: the staged replacement of a store file
// and the scrubbing of credentials from what they record.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "internal/facts/snapshot.h"

namespace tarvo::history {

// The contexts of a staged write's failures ("staging revision in <dir>" is
// followed by ": " and the cause); an empty rename context returns the
// rename's error as it is.
struct StageMessages {
  std::string_view staging;  // names the directory: "staging revision in {}"
  std::string_view writing;
  std::string_view closing;
  std::string_view publishing;
};

// Writes bytes to a new file in dir named prefix and a unique suffix
// (created owner-only), flushes and closes it, gives it mode exactly (the
// umask does not apply) and renames it over path. crash_point, when not
// empty, is passed to crashPoint() between the close and the rename. The
// temporary file is removed on every failure, so path is only ever replaced
// by a complete file.
base::Status stageFile(const std::string& dir, std::string_view prefix, const std::string& path,
                       std::string_view bytes, mode_t mode, const StageMessages& messages,
                       std::string_view crash_point);

// Drops the user information, query and fragment from a recorded git
// remote, in place (base::url::RemoteWithoutSecrets).
void scrubRemote(std::optional<facts::GitInfo>& git);

}  // namespace tarvo::history
