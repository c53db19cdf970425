#include "internal/base/git.h"

#include <fmt/format.h>

#include <utility>

#include "internal/base/process.h"
#include "internal/base/utf8.h"

namespace tarvo::base {

Result<std::string> RunGitRaw(const std::string& dir, const std::vector<std::string>& words) {
  std::vector<std::string> argv = {"git", "-c", "core.fsmonitor=false", "-C", dir};
  argv.insert(argv.end(), words.begin(), words.end());
  auto out = run_process(argv, {"GIT_OPTIONAL_LOCKS=0", "GIT_TERMINAL_PROMPT=0"});
  if (!out.ok()) return out.error();
  if (out->exit_code != 0) {
    return Error(fmt::format("git {}: exit status {}", fmt::join(words, " "), out->exit_code));
  }
  return std::move(out->out);
}

Result<std::string> RunGit(const std::string& dir, const std::vector<std::string>& words) {
  auto out = RunGitRaw(dir, words);
  if (!out.ok()) return out.error();
  return std::string(trim_ascii_space(*out));
}

}  // namespace tarvo::base
