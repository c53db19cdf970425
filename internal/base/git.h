// Running git the one way the program runs it: an argument vector (never a
// shell), core.fsmonitor off so that no monitor daemon starts, optional
// locks and terminal prompts disabled so that a read never blocks a user's
// own git or waits for a password, standard error discarded. Each git runs
// in a process group of its own under a time limit and is ended with the
// program: the repository is outside input, and a FIFO where git reads a
// .gitignore or .gitattributes would hold it forever. A read that says
// which of the repository's own files it makes git open (GitRead::opens) is
// not started at all when one of them is no regular file.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/git_files.h"

namespace tarvo::base {

// How long one git may run before its group is ended: far above what any
// read takes on a real repository, so only a git that is stuck is cut off.
inline constexpr std::chrono::seconds kGitTimeLimit{60};

// What a read asks of git beyond its words.
struct GitRead {
  // Every filter driver git's configuration names is switched off for this
  // run (`-c filter.<driver>.clean=` and the like), so that a read that
  // compares the work tree by name starts none of the programs a
  // repository's .gitattributes can pick.
  bool no_filters = false;
  // The files of the repository this read makes git open; when one is not
  // a regular file (base::IrregularGitFile) git is not started, the read
  // fails with kErrGitWouldBlock and the first such refusal of each file is
  // logged with what it is.
  GitOpens opens;
  std::string_view path;  // the file a path_attributes read is about, relative to dir
};

// The error of a read not started because git would wait on one of the
// files it opens, or read one without end.
inline const ErrorTag kErrGitWouldBlock{"git would block on a file that is not a regular file"};

// Runs "git -c core.fsmonitor=false -C dir <words>" and returns its standard
// output trimmed; an error when git cannot start, exits non-zero, passes the
// time limit or is ended because the program was (base::signal_context).
// Words that come from files or peers belong after "--end-of-options".
Result<std::string> RunGit(const std::string& dir, const std::vector<std::string>& words, const GitRead& read = {});
// The same with the output as git wrote it, for NUL-separated lists whose
// names may begin or end with blanks.
Result<std::string> RunGitRaw(const std::string& dir, const std::vector<std::string>& words,
                              const GitRead& read = {});

// The refusal of a read whose git would open file (what IrregularGitFile
// names), logged the first time the program meets it; nothing when file is
// none. For a git started otherwise than through RunGit.
std::optional<Error> RefuseGitRead(const std::string& dir, const std::vector<std::string>& words,
                                   const std::optional<std::string>& file);

// For tests: every git started while it lives gets this time limit.
class ScopedGitTimeLimit {
 public:
  explicit ScopedGitTimeLimit(std::chrono::nanoseconds limit);
  ~ScopedGitTimeLimit();
  ScopedGitTimeLimit(const ScopedGitTimeLimit&) = delete;
  ScopedGitTimeLimit& operator=(const ScopedGitTimeLimit&) = delete;
};

}  // namespace tarvo::base
