// What the subcommand handlers share: the one fatal-error path of every
// subcommand.
#pragma once

#include <fmt/core.h>

#include <string_view>
#include <utility>

#include "internal/base/io.h"
#include "pkg/command/runner.h"

namespace tarvo::command {

// The status of a subcommand that failed.
inline constexpr int kFatalStatus = 2;

// "<program> <subcommand>: <message>\n" on w in one write, then the
// runner's update notice on the same writer.
void writeFatalLine(const Runner& r, base::ByteSink& w, std::string_view subcommand, std::string_view message);

template <class... Args>
void writeFatal(const Runner& r, base::ByteSink& w, std::string_view subcommand, fmt::format_string<Args...> format,
                Args&&... args) {
  writeFatalLine(r, w, subcommand, fmt::format(format, std::forward<Args>(args)...));
}

// writeFatal on the runner's standard error; answers the status the handler
// returns (the entry point alone ends the process). Nothing goes to
// standard output.
template <class... Args>
int cmdFatal(const Runner& r, std::string_view subcommand, fmt::format_string<Args...> format, Args&&... args) {
  writeFatalLine(r, *r.err, subcommand, fmt::format(format, std::forward<Args>(args)...));
  return kFatalStatus;
}

}  // namespace tarvo::command
