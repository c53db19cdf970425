// Where the running program's file is, for the work it starts of itself
// (the detached update-check refresh) and the file it replaces (upgrade).
#pragma once

#include <string>

#include "internal/base/error.h"

namespace tarvo::base {

// The absolute path of the running executable as the system reports it,
// symbolic links resolved. A file replaced since the start (an upgrade)
// reports the path it was started from. "cannot find executable path" when
// the system tells none.
Result<std::string> executable_path();

}  // namespace tarvo::base
