// The one configuration record of the system, its built-in defaults, the
// reading of a YAML configuration file over them and the normalisation every
// configuration passes before an engine is built from it. Every setting has
// a default, so the program runs without a file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/clientspec/spec.h"
#include "internal/config/path_scope.h"
#include "internal/intent/intent.h"
#include "internal/linkers/vocab/vocab.h"
#include "internal/providerspec/spec.h"

namespace tarvo::config {

struct OutputConfig {
  // The output directory inside each repository; after normalisation a
  // cleaned relative path naming a subdirectory.
  std::string dir = ".tarvo";
  int64_t max_context_tokens = 16000;
};

struct DashboardConfig {
  // The shared front-door port: negative means none, 0 means 7171.
  int64_t port = 0;
};

// The per-repository architecture history. Counts of 0 mean the history's
// own defaults; a negative revision_keep or blob_keep keeps everything.
struct HistoryConfig {
  std::optional<bool> enabled;  // absent means true
  std::string dir;              // empty: the per-user default location
  std::string shared_dir;       // the team store of the history commands
  int64_t working_keep = 0;
  int64_t revision_keep = 0;
  std::optional<bool> blobs;  // absent means true
  int64_t blob_keep = 0;
};

struct Config {
  std::string repo = ".";
  // The repositories of a cluster; when non-empty they win over repo.
  std::vector<std::string> repos;
  // Repository label -> a declaration replacing that repository's own; an
  // empty entry stays but has no effect.
  std::map<std::string, std::optional<intent::Declaration>> intent;
  // Absolute path of the file read; empty for the built-in defaults.
  std::string source_path;
  // The repository (or folder) of a file looked for by its name: its paths
  // must stay inside this directory or under ~/.tarvo. Empty for a file the
  // user named and for the built-in defaults.
  std::string confined_to;
  // The user let the provider programs of a file looked for by its name run:
  // the --allow-provider-commands flag, or kAllowProviderCommandsEnv set
  // when the file was loaded. Never read from the file itself.
  bool provider_commands_allowed = false;
  // True when the file gave `extractors` as a list.
  bool extractors_explicit = false;
  std::vector<std::string> ignore;
  std::vector<std::string> test_globs;
  std::vector<std::string> extractors;
  std::vector<std::string> explainers;
  std::vector<std::string> renderers;
  OutputConfig output;
  providerspec::SpecList providers;
  std::optional<vocab::Overlay> linking;
  clientspec::SpecList clients;
  std::map<std::string, std::string> service_aliases;
  DashboardConfig dashboard;
  HistoryConfig history;
  // Absent means true: reuse cached extractor results between runs.
  std::optional<bool> incremental;

  // Fills and checks the record in place; a second call changes nothing
  // more. The first failure is returned, and changes made before it stay.
  base::Status Normalize();

  // The absolute repository paths: the entries of repos as written (relative
  // ones against the configuration file's directory), without entries of
  // white space alone and without duplicates; otherwise repo against the
  // working directory.
  base::Result<std::vector<std::string>> RepoPaths() const;

  // Where the paths the file names may lead: every path-valued key (repo,
  // repos, history.dir, history.shared_dir) is resolved through it.
  PathScope Paths() const { return PathScope{source_path, confined_to}; }

  // Whether the provider programs the file names may run. A file looked for
  // by its name is one of the repository's files, and whoever can change
  // the repository could have any machine that runs tarvo on it execute
  // anything, so its commands run only with the user's leave; a file the
  // user named and the built-in defaults run theirs. Built-in providers run
  // no command of the file and are never held back.
  bool RunsProviderCommands() const { return confined_to.empty() || provider_commands_allowed; }

  // history.shared_dir for a repository: a relative value joined to the
  // repository path; "" when it is not set.
  base::Result<std::string> SharedDir(std::string_view repo_path) const;

  // Whether the extractor list holds the name or one of its former names.
  bool IsExtractorEnabled(std::string_view name) const;
  bool IsExplainerEnabled(std::string_view name) const;
  bool IsRendererEnabled(std::string_view name) const;
  bool IncrementalEnabled() const { return incremental.value_or(true); }
  bool HistoryEnabled() const { return history.enabled.value_or(true); }
  // Contents are never stored for a history that is switched off.
  bool HistoryBlobsEnabled() const { return HistoryEnabled() && history.blobs.value_or(true); }

  // The built-in linking vocabulary with the `linking` overlay applied and,
  // when there are any, the configured service aliases.
  base::Result<vocab::Set> LinkingVocab() const;
};

// The leave to run the provider commands of a found file: the flag (for
// --generate, the MCP server and check) and the environment variable (for
// every command), whose value "1" or "true" allows them.
inline constexpr std::string_view kAllowProviderCommandsFlag = "allow-provider-commands";
inline constexpr std::string_view kAllowProviderCommandsEnv = "TARVO_ALLOW_PROVIDER_COMMANDS";

// Whether the environment gives that leave.
bool ProviderCommandsAllowedByEnvironment();

// The reason a provider program that a found file names was not run, as its
// skipped record and the log line say it: what held it back and the three
// ways to allow it.
std::string ProviderCommandWithheldReason();
// The three ways to allow it: "pass --…, set …=1, or name the configuration
// on the command line".
std::string ProviderCommandLeave();

// The explainer names of the build, in their default order.
const std::vector<std::string>& DefaultExplainers();

// The ignore globs of the six repository files that agent installation
// writes, in order ("**/.claude/rules/**/tarvo.md", ...).
const std::vector<std::string>& InstallWrittenGlobs();

// A fresh record with the built-in values; valid without normalisation.
Config Default();

// Reads the YAML file at path over the defaults, checks its intent entries
// and normalises the result. A key the file gives replaces its default
// (lists whole); a block keeps the defaults of the keys it leaves out; a
// null list, map or optional switch is cleared, while a null text, number
// or block keeps its default; unknown keys are ignored. Errors name the
// file ("parsing config <path>: line 3: output.dir: ..."), and quote at most
// the first 40 bytes of a value.
//
// A file inside a repository (a directory at or above it holds ".git") is
// read only as the repository's own files are: a symbolic link that leads
// out of it, a FIFO or a device is refused with an error naming the path.
// A file the user names outside any repository is read as it is.
base::Result<Config> Load(const std::string& path);

// Load of a file that a run looked for by its name in a directory (a
// repository, a cluster's folder) rather than one the user named: read only
// inside the repository that holds that directory, or inside the directory
// itself when no repository does, and confined to that directory
// (confined_to): a repo or repos entry that leads elsewhere is an error.
base::Result<Config> LoadFound(const std::string& path);

// Load or LoadFound, as the origin says.
base::Result<Config> LoadFrom(const std::string& path, Origin origin);

}  // namespace tarvo::config
