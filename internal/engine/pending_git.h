// The git states of several repositories, read on a thread of their own
// while the caller does other work.
#pragma once

#include <future>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/facts/snapshot.h"

namespace tarvo::engine {

class PendingGitStates {
 public:
  // Starts reading GitState of every path, one after another.
  PendingGitStates(std::vector<std::string> paths, std::string output_dir);
  // Waits for the reading, so that no git process outlives the owner.
  ~PendingGitStates();
  PendingGitStates(const PendingGitStates&) = delete;
  PendingGitStates& operator=(const PendingGitStates&) = delete;

  // Whether path is among those being read.
  bool Covers(const std::string& path) const;
  // The paths being read, in the order given.
  const std::vector<std::string>& Paths() const { return paths_; }
  // GitState of path (one of those being read), waiting until it is read.
  std::optional<facts::GitInfo> Get(const std::string& path) const;

 private:
  std::vector<std::string> paths_;
  std::shared_future<std::map<std::string, std::optional<facts::GitInfo>>> states_;
};

}  // namespace tarvo::engine
