/*
 * Reads the git state of a list of repositories on one background thread and shares the result
 * through a future, so Get blocks until the whole list is read, not just the path asked for.
 */
#include "internal/engine/pending_git.h"

#include <algorithm>
#include <utility>

#include "internal/engine/gitinfo.h"

namespace tarvo::engine {

PendingGitStates::PendingGitStates(std::vector<std::string> paths, std::string output_dir)
    : paths_(std::move(paths)) {
  // The task works on its own copies, so it touches no member while it runs.
  states_ = std::async(std::launch::async, [paths = paths_, output_dir = std::move(output_dir)] {
              std::map<std::string, std::optional<facts::GitInfo>> states;
              for (const std::string& path : paths) states.emplace(path, GitState(path, output_dir));
              return states;
            }).share();
}

PendingGitStates::~PendingGitStates() { states_.wait(); }

bool PendingGitStates::Covers(const std::string& path) const {
  return std::find(paths_.begin(), paths_.end(), path) != paths_.end();
}

std::optional<facts::GitInfo> PendingGitStates::Get(const std::string& path) const {
  const auto& states = states_.get();
  auto it = states.find(path);
  return it == states.end() ? std::nullopt : it->second;
}

}  // namespace tarvo::engine
