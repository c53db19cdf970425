// The install and uninstall subcommands, with what they need from the
// process (the confirmation answer, the working and home directories, the
// running executable) passed in, so that tests can run the whole dialogue.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/io.h"
#include "pkg/command/runner.h"

namespace tarvo::command {

struct InstallEnv {
  // Where the answer to "Apply these changes?" is read.
  base::ByteSource* input = nullptr;
  std::function<base::Result<std::string>()> working_dir;
  std::function<base::Result<std::string>()> home_dir;
  // The hook command the run writes.
  std::function<std::string()> hook_binary;
};

// The process's own: standard input, its directories, hookBinary.
InstallEnv ProcessInstallEnv();

// The handler of both subcommands; answers the exit status (2 for a flag
// or fatal error, 1 for a declined confirmation).
int RunInstall(Runner& r, const std::vector<std::string>& args, bool removing, const InstallEnv& env);

// The hook command: the running executable's absolute path with links
// resolved, in the form hook entries carry; "tarvo" when it cannot be found.
std::string hookBinary();

// The repository's output directory as the hooks see it (its skelda.yaml
// when that loads, else the defaults); empty when the configuration does
// not normalise.
std::string hookOutputDir(const std::string& repo_dir);

// The lines of the text, filled up to width bytes; a longer word stands
// alone on its line.
std::vector<std::string> wrapWords(std::string_view text, size_t width);

}  // namespace tarvo::command
