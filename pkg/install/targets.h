// The targets of a run and what they share. Each target is a function of
// the remove flag and the run, with the run's file operations.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "pkg/install/files.h"
#include "pkg/install/install.h"

namespace tarvo::install {

// One run as the targets see it: its options with the scope defaulted, and
// the file operations confined to its root.
struct Run {
  Options opts;
  bool remove = false;
  Files files;

  bool Global() const { return opts.scope == kScopeGlobal; }
  // The repository locally, the home directory globally.
  const std::string& Root() const { return Global() ? opts.home_dir : opts.repo_dir; }
  // A path under the root.
  std::string Under(std::string_view rel) const;
  bool Selects(std::string_view target) const;
};

using Results = base::Result<std::vector<Result>>;

Results claudeTarget(const Run& run);
Results cursorTarget(const Run& run);
Results agentsTarget(const Run& run);
Results codexTarget(const Run& run);
Results copilotTarget(const Run& run);
Results piTarget(const Run& run);
Results opencodeTarget(const Run& run);

// The program's section in a client's user-level AGENTS.md: skipped
// locally (the client reads the repository's AGENTS.md), and globally
// skipped when the client's home directory (the first component of rel)
// is missing.
base::Result<Result> globalAgentsSection(const Run& run, std::string_view client, std::string_view rel);

// The hook entries of Claude Code's settings.json and Codex's hooks.json.
enum class HookClient { Claude, Codex };
base::Result<Result> writeHooksAt(const Run& run, const std::string& path, const std::string& stop,
                                  HookClient client);

// The skipped Result of a client that does not appear to be installed.
Result notInstalled(const std::string& path, std::string_view dir_name, std::string_view client);

bool isDirectory(const std::string& path);

}  // namespace tarvo::install
