// Running git the one way the program runs it: an argument vector (never a
// shell), core.fsmonitor off so that no monitor daemon starts, optional
// locks and terminal prompts disabled so that a read never blocks a user's
// own git or waits for a password, standard error discarded.
#pragma once

#include <string>
#include <vector>

#include "internal/base/error.h"

namespace tarvo::base {

// Runs "git -c core.fsmonitor=false -C dir <words>" and returns its standard
// output trimmed; an error when git cannot start or exits non-zero. Words
// that come from files or peers belong after "--end-of-options".
Result<std::string> RunGit(const std::string& dir, const std::vector<std::string>& words);
// The same with the output as git wrote it, for NUL-separated lists whose
// names may begin or end with blanks.
Result<std::string> RunGitRaw(const std::string& dir, const std::vector<std::string>& words);

}  // namespace tarvo::base
