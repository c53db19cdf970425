// What git says about a repository: the commit, branch, remote and dirtiness
// of its work tree, its label, and the parents of HEAD.
//
// git runs with an argument vector (never a shell), with core.fsmonitor off,
// optional locks and terminal prompts disabled, and its standard error
// discarded. Every failure only leaves the information absent.
//
// One probe asks git three questions at once, each its own process: the
// commit, branch and top level in one rev-parse, the remote, and the status.
// Its answers are those of asking one question per process, one after
// another: a rev-parse that fails as a whole is asked again piece by piece.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/facts/snapshot.h"

namespace tarvo::engine {

// The repository's git state, or nullopt when dir is not in a work tree
// with a commit or git is missing. Changes inside output_dir (relative to
// dir; "" for none) never make the tree dirty. The remote is normalised, so
// it carries no credentials.
std::optional<facts::GitInfo> GitState(const std::string& dir, std::string_view output_dir);

// What one probe of a directory found: its git state, and the top level of
// its work tree when the probe learnt it on the way (nullopt: not known, ask
// IsGitTopLevel).
struct GitProbe {
  std::optional<facts::GitInfo> state;
  std::optional<std::string> top_level;
};

// GitState of dir with the top level of its work tree.
GitProbe ProbeGit(const std::string& dir, std::string_view output_dir);

// RepoLabel of the remote when there is one and path is the top level of
// its work tree; otherwise the last element of path.
std::string RepoLabelFor(const std::string& abs_path, std::string_view remote);
// The same from a probe of abs_path: its remote, and its top level when known.
std::string RepoLabelFor(const std::string& abs_path, const GitProbe& probe);

// Whether path is the top-level directory of a git work tree.
bool IsGitTopLevel(const std::string& path);

// Whether the two paths name the same directory: equal texts, or equal once
// every symbolic link is resolved.
bool SamePath(const std::string& a, const std::string& b);

// The parent commit ids of HEAD; empty on failure or for a root commit.
std::vector<std::string> GitParents(const std::string& repo_path);

}  // namespace tarvo::engine
