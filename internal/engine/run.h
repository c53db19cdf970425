// The state of one snapshot run, handed from step to step of
// Engine::GenerateSnapshot.
#pragma once

#include <chrono>
#include <cstddef>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/engine/engine.h"
#include "internal/engine/gitinfo.h"
#include "internal/engine/walk.h"
#include "internal/facts/snapshot.h"
#include "internal/facts/store.h"
#include "internal/intent/intent.h"

namespace tarvo::engine {

struct FactsReadAhead;

struct StageTimings {
  std::chrono::nanoseconds walk{0}, hash{0}, extract{0}, link{0}, graph{0}, explain{0}, render{0};
};

struct SnapshotRun {
  const base::Context* ctx = nullptr;
  std::chrono::steady_clock::time_point start;
  std::string abs_repo;
  // git answers while the run walks and extracts; git and repo_label are
  // set once the probe is settled (SettleGit in run.cpp).
  std::future<GitProbe> git_probe;
  std::optional<facts::GitInfo> git;
  std::string repo_label;
  std::optional<intent::Declaration> resolved;  // the declaration in force
  bool append_mode = false;
  std::shared_ptr<const SnapshotBundle> prev;    // published when the run began
  std::shared_ptr<facts::Store> work;
  std::optional<RepoPathMap> repo_paths;         // append mode only
  std::map<std::string, intent::Declaration> intent;
  std::vector<std::string> files;
  std::vector<std::string> test_files;
  std::vector<std::string> all_names;
  WalkSkips skips;
  std::map<std::string, std::string> hashes;
  std::map<std::string, std::string> test_hashes;
  // What the run's facts and insights are a function of, but the label
  // (reuse.h); empty when something the run reads has no key.
  std::string inputs_key;
  // The last snapshot's facts read while the run walks (reuse.h); null
  // when there is no record of a write to serve again.
  std::shared_ptr<FactsReadAhead> read_ahead;
  // The last snapshot is served again (reuse.cpp) by a batch run, whose
  // store is only written out before the process ends.
  bool served = false;
  size_t pre_count = 0;
  std::vector<std::string> used_extractors;
  std::vector<std::string> shadowed;
  std::vector<facts::ParseError> parse_errs;
  std::vector<facts::ProviderRecord> prov_records;
  std::chrono::nanoseconds duration{0};
  StageTimings t;
};

// Takes the git state and the repository's label from the probe started
// when the run began, waiting for it if need be; once settled, a no-op.
void SettleGit(SnapshotRun& run);

}  // namespace tarvo::engine
