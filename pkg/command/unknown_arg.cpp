/*
 * Words the help for an argument that was not understood, choosing by its shape: a leading dash
 * means a flag, a slash, backslash or dot means a path, and anything else is taken for a command
 * name. Target resolution uses notAPathMessage too, so both describe a bad path alike.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "internal/base/format.h"
#include "internal/base/nearest.h"
#include "internal/base/utf8.h"
#include "pkg/command/runner.h"

namespace tarvo::command {
std::string Runner::UnknownArgHelp(std::string_view arg) const {
  std::string name = Name();
  bool flag_like = !arg.empty() && arg.front() == '-';
  // nowhere.yaml and src/a count as paths, while a word like chekc goes to the nearest-name
  // search, as does an empty argument.
  if (!flag_like && arg.find_first_of("/\\.") == std::string_view::npos) {
    // A bare word: most likely a mistyped subcommand.
    std::string candidate = ClosestSubcommand(arg);
    if (!candidate.empty()) {
      return fmt::format("unknown command {} \u2014 did you mean {}?\n\n    {} {} --help\n\nRun `{} --help` for all commands.",
                         base::quote(arg), base::quote(candidate), name, candidate, name);
    }
    return fmt::format("unknown command {} (expected one of: {}), and it is not a path either.\n\nRun `{} --help`.",
                       base::quote(arg), fmt::join(KnownSubcommands(), ", "), name);
  }
  if (!flag_like) {
    return notAPathMessage(arg) +
           ".\n\nA path naming a DIRECTORY is treated as a repository; one naming a FILE is treated as a config.";
  }
  return fmt::format("unknown flag {} \u2014 run `{} --help` for the supported flags.", base::quote(arg), name);
}

std::string notAPathMessage(std::string_view arg) {
  return fmt::format("{} is neither a directory (a repository) nor an existing file (a config)", base::quote(arg));
}

std::string Runner::ClosestSubcommand(std::string_view arg) const {
  const std::vector<std::string> known = KnownSubcommands();
  // These views point into known, which must outlive the search; the result is copied into a
  // string before both are destroyed.
  const std::vector<std::string_view> names(known.begin(), known.end());
  return std::string(base::nearest_name(base::ascii_lower(arg), names));
}

}  // namespace tarvo::command
