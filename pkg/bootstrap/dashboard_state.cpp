/*
 * Connects the engine's published state with the status view: one function fills the engine from
 * an output directory, the other returns a callback that turns whatever is published at call time
 * into a fresh GraphState. The two meet only in the engine: the labels handed to RestoreFromDir
 * are the ones the callback counts facts by.
 */
#include "pkg/bootstrap/dashboard_state.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "internal/base/path.h"
#include "pkg/bootstrap/graph_restore.h"

namespace tarvo::bootstrap {
namespace {

// The base name of path, or its numbered form ("shop-2", "shop-3") when an
// earlier repository took it.
std::string distinctLabel(const std::string& path, const std::set<std::string>& taken) {
  const std::string name = base::path::base(path);
  std::string label = name;
  // With shop and shop-2 taken, another shop tries shop, then shop-2, and ends as shop-3.
  for (int n = 2; taken.contains(label); ++n) label = name + "-" + std::to_string(n);
  return label;
}

}  // namespace

status::GraphFunc GraphStateFunc(const engine::Engine& engine) {
  return [&engine] {
    status::GraphState g;
    // One bundle serves the whole call, so snapshot, paths and store belong to the same
    // publication even if a run publishes meanwhile.
    const auto bundle = engine.Current();
    const std::shared_ptr<const facts::Snapshot>& snapshot = bundle->snapshot;
    if (snapshot) {
      g.primary_repo = snapshot->meta.repo_path;
      g.snapshot_id = snapshot->meta.snapshot_id;
      if (auto at = status::ParseTimestamp(snapshot->meta.generated_at)) g.snapshot_at = *at;
      g.fact_count = snapshot->meta.fact_count;
      g.insight_count = snapshot->meta.insight_count;
    }
    engine::RepoPathMap paths;
    if (bundle->repo_paths) paths = *bundle->repo_paths;
    // Without a map, the snapshot's own path becomes the single entry.
    if (paths.empty() && snapshot && !snapshot->meta.repo_path.empty()) {
      paths.emplace(snapshot->meta.Label(), snapshot->meta.repo_path);
    }
    for (const auto& [label, path] : paths) {  // the map is in label order
      g.repos.push_back({label, path, bundle->store ? bundle->store->CountByRepo(label) : 0});
    }
    return g;
  };
}

bool LoadDashboardSnapshot(engine::Engine& engine, const config::Config& cfg) {
  if (cfg.repos.size() < 2) {
    auto repo = base::path::abs(cfg.repo);
    if (!repo) return false;
    const std::string dir = engine.OutputDir(*repo);
    const std::string label = RestoredLabel(dir, *repo);
    return engine.RestoreFromDir(dir, {{label, *repo}}, label).ok();
  }
  auto paths = cfg.RepoPaths();
  if (!paths || paths->empty()) return false;
  engine::RepoPathMap labelled;
  std::set<std::string> taken;
  for (const std::string& path : *paths) {
    std::string label = distinctLabel(path, taken);
    // The insert copies the label, so it must come before the move on the next line.
    taken.insert(label);
    labelled.emplace(std::move(label), path);
  }
  return engine.RestoreFromDir(engine.OutputDir(paths->front()), std::move(labelled), "").ok();
}

}  // namespace tarvo::bootstrap
