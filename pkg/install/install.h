// Installing tarvo into the AI coding agents that read a repository (or a
// user's home), and taking it out again: the instruction text every client
// gets, the session hooks of Claude Code and Codex, the opencode MCP entry
// and plugin, and the Pi extension that is Pi's MCP client.
//
// Every file a run touches is one Result; a target or file that does not
// apply, or that cannot be edited safely (unparsable JSON, unbalanced
// markers, a symbolic link that leads outside the run's directory), is a
// "skipped" Result with its reason, never an error. A dry run reports what
// a real run would do from the same files and writes nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"

namespace tarvo::install {

// Scopes: the repository, or the user (all projects).
inline constexpr std::string_view kScopeLocal = "local";
inline constexpr std::string_view kScopeGlobal = "global";

// What happened to one file.
inline constexpr std::string_view kCreated = "created";
inline constexpr std::string_view kUpdated = "updated";
inline constexpr std::string_view kUnchanged = "unchanged";
inline constexpr std::string_view kRemoved = "removed";
inline constexpr std::string_view kSkipped = "skipped";

// One line of an install or uninstall report.
struct Result {
  std::string path;    // the file, or a label in parentheses ("(cursor)")
  std::string action;  // one of the actions above
  std::string reason;  // why it was skipped, or a note on an update
  bool operator==(const Result&) const = default;
};

// The parameters of one run.
struct Options {
  std::string scope;     // "local" (also when empty) or "global"
  std::string repo_dir;  // required locally; used as given, so it may be relative
  std::string home_dir;  // required globally
  // Also the session hooks, the opencode plugin, the hook paragraph of the
  // instructions, and the Pi extension's hooks.
  bool hooks = false;
  // The command line the hooks, the opencode MCP entry and the Pi
  // extension run (HookCommandFor's form); "tarvo" when empty.
  std::string command;
  bool dry_run = false;
  // The requested subset of AllTargets(); empty means all.
  std::vector<std::string> targets;

  std::string HookCommand() const;
  // The targets this run serves, in run order: all of them in their own
  // order, or the requested ones that exist in byte order.
  std::vector<std::string> SelectedTargets() const;
  // Whether claude, codex or pi is selected.
  bool InstallsSessionHooks() const;
  // Whether opencode is selected.
  bool InstallsOpencodePlugin() const;
  // Whether the scope is local and pi is selected.
  bool InstallsPiExtension() const;
};

// The seven targets: claude, cursor, agents, codex, copilot, pi, opencode.
const std::vector<std::string>& AllTargets();

// The runs. A scope other than "local" or "global", or the directory the
// scope needs left empty, fails before any target runs; the first file
// error ends the run (what earlier targets wrote stays written).
base::Result<std::vector<Result>> Install(const Options& opts);
base::Result<std::vector<Result>> Uninstall(const Options& opts);

// The preview lines that describe the hooks a run installs; none without
// hooks.
std::vector<std::string> HookSummary(const Options& opts);

// The hook command of an executable path: the path itself when it holds
// only letters, digits and "/._+,@%=:-", else the path in double quotes,
// since clients run hook commands through a shell.
std::string HookCommandFor(std::string_view executable_path);
// The command with one pair of surrounding double quotes removed: the bare
// path that the opencode MCP entry and the Pi extension start directly.
std::string BarePath(std::string_view command);
// Why the command cannot go into a hook entry that a shell runs (a double
// quote, "$", a backquote, a backslash or a control character, which double
// quotes do not protect); empty when it can.
std::string ShellUnsafeReason(std::string_view command);

}  // namespace tarvo::install
