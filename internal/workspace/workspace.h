// Folders of repositories: a directory that is not a git repository itself
// but holds several (a team's services checked out side by side). Indexed as
// one repository such a folder yields no services and no edges between them,
// so this package recognises it, words the warning and the command that
// fixes it, and writes the cluster file "cluster.yaml": a configuration whose
// `repos` list names the child repositories relative to the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"

namespace tarvo::workspace {

// The base name of the cluster file, written into the folder it describes.
inline constexpr std::string_view kClusterFileName = "cluster.yaml";

// The documentation page on clusters that the fold warning points to.
inline constexpr std::string_view kClusterDocs = "docs/CLUSTERS.md";

// The cause of a refused write; recognisable (err.is(...)) inside the error
// WriteClusterConfig wraps around it.
inline const base::ErrorTag ErrClusterConfigExists{"cluster config already exists"};

// Whether folder holds an entry named ".git" of any kind (directory, file as
// in worktrees and submodules, even a dangling link: the entry itself is
// looked at, never followed).
bool IsRepo(const std::string& folder);

// The immediate subdirectories of folder (links to directories count) that
// are git repositories, named by entry name, sorted bytewise; names starting
// with "." and "node_modules" are skipped, deeper levels are not searched.
// An unreadable folder gives an empty list; an entry that cannot be
// inspected is not a child.
std::vector<std::string> ChildRepos(const std::string& folder);

// Not IsRepo, and more than one child repository.
bool IsFolderOfRepos(const std::string& folder);

// The children that would be indexed as one repository: empty when
// config_path is non-empty and its directory equals the lexically cleaned
// folder (a configuration placed in the folder governs it); else ChildRepos
// when it has more than one name; else empty. Does not look at whether the
// folder is itself a repository.
std::vector<std::string> Folded(const std::string& folder, const std::string& config_path);

// Empty for a git repository, else Folded.
std::vector<std::string> Clusterable(const std::string& folder, const std::string& config_path);

// The text of cluster.yaml for the names, in the given order: two comment
// lines, "repos:" and one "  - <name>" line per name (quoted where YAML
// would read the name as something other than that string).
base::Result<std::string> ClusterConfig(const std::vector<std::string>& names);

// The outcome of WriteClusterConfig. A refused write (the file exists) keeps
// the path and has an error "<path>: cluster config already exists" that is
// ErrClusterConfigExists; any other failure has an empty path.
struct WriteResult {
  std::string path;
  std::optional<base::Error> error;
  bool ok() const { return !error; }
};

// Creates folder/cluster.yaml exclusively (mode 0644) and writes the text;
// an existing file is never opened for writing, replaced or read.
WriteResult WriteClusterConfig(const std::string& folder, const std::vector<std::string>& names);

struct EnsuredClusterConfig {
  std::string path;
  bool existed = false;  // true: the file was already there and was left alone
};

// WriteClusterConfig, where an existing file is an answer, not a failure.
base::Result<EnsuredClusterConfig> EnsureClusterConfig(const std::string& folder,
                                                      const std::vector<std::string>& names);

// Up to 8 names, each in its printable form (base::printable_text), joined by
// ", "; with more, the first 8 and " and <n> more".
std::string Names(const std::vector<std::string>& names);

// The path as a shell argument: unchanged unless it holds a blank, a tab,
// a quote, "$", a backquote or a backslash; then double-quoted, with
// backslash before '"' and '\\' and control characters as escapes.
std::string ShellArg(std::string_view path);

// The command that fixes the folder: "<program> cluster init <folder>" when
// it holds no cluster.yaml, else "<program> --generate <folder>/cluster.yaml".
std::string Remedy(std::string_view program, const std::string& folder);

// The multi-line warning printed (on standard error, by the caller) when a
// folder of repositories is indexed as one repository.
std::string FoldWarning(std::string_view program, const std::string& folder,
                        const std::vector<std::string>& names);

}  // namespace tarvo::workspace
