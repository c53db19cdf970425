/*
 * Turns a subcommand's positional argument into a configured engine and its repository paths, and
 * decides whether snapshots on disk can stand in for a new run. resolveTarget picks a config path,
 * builds the engine, then edits the config that engine returns before asking it for paths, so that
 * order matters. snapshotIsCurrent takes an engine and member paths, loads stored metadata through
 * readSnapshotMeta, and stops at the first reason to regenerate. A target that cannot be resolved
 * ends in a fatal line on the runner's error stream and an empty result.
 */
#include "pkg/command/target.h"

#include <fmt/format.h>

#include <string>

#include "internal/base/format.h"
#include "internal/base/fs.h"
#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "internal/config/config.h"
#include "internal/diff/diff.h"
#include "internal/engine/drift.h"
#include "internal/engine/engine.h"
#include "internal/engine/output.h"
#include "internal/facts/snapshot.h"
#include "internal/workspace/workspace.h"
#include "pkg/check/verdict.h"

namespace tarvo::command {
void writeFatalLine(const Runner& r, base::ByteSink& w, std::string_view subcommand, std::string_view message) {
  std::string line = r.Name();
  line += ' ';
  line += subcommand;
  line += ": ";
  line += message;
  line += '\n';
  (void)w.Write(line);
  r.UpdateNotice(w);
}

std::optional<commandTarget> resolveTarget(const Runner& r, std::string_view subcommand, std::string_view arg) {
  std::string config_path = "skelda.yaml";
  config::Origin origin = config::Origin::kFound;
  std::string dir;  // the directory given, absolute; empty when none was
  if (!arg.empty()) {
    if (IsDirectory(std::string(arg))) {
      auto abs = base::path::abs(arg);
      if (!abs) {
        cmdFatal(r, subcommand, "resolving repo path {}: {}", base::quote(arg), abs.error());
        return std::nullopt;
      }
      dir = std::move(*abs);
      const std::string local = base::path::join(dir, "skelda.yaml");
      // A directory with no config of its own keeps the relative default name, which is resolved
      // from the working directory, not from dir.
      if (FileExists(local)) config_path = local;
    } else if (FileExists(std::string(arg))) {
      config_path = std::string(arg);
      origin = config::Origin::kNamed;
    } else {
      cmdFatal(r, subcommand, "{}", notAPathMessage(arg));
      return std::nullopt;
    }
  }

  if (!r.new_engine) {
    cmdFatal(r, subcommand, "failed to create engine: no engine factory");
    return std::nullopt;
  }
  auto eng = r.new_engine(config_path, origin);
  if (!eng) {
    cmdFatal(r, subcommand, "failed to create engine: {}", eng.error());
    return std::nullopt;
  }
  // A reference, not a copy: the edits below reach the engine's config, and it is still read after
  // the pointer has moved into t.
  config::Config& cfg = (*eng)->Config();

  std::string label = cfg.source_path.empty() ? std::string("built-in default config") : "config " + cfg.source_path;
  if (!dir.empty()) {
    label = fmt::format("repo {} ({})", dir, label);
    // Must come before RepoPaths: the directory given replaces the repositories in the config, so
    // naming svc yields svc alone even when its config lists two others.
    cfg.repo = dir;
    cfg.repos.clear();
  }

  auto paths = cfg.RepoPaths();
  if (!paths) {
    cmdFatal(r, subcommand, "failed to resolve repo path: {}", paths.error());
    return std::nullopt;
  }
  // Only a lone path that no repos list produced is examined for nested repositories, and the
  // warning does not stop the command.
  if (cfg.repos.empty() && paths->size() == 1) {
    const std::vector<std::string> folded = workspace::Folded(paths->front(), cfg.source_path);
    if (!folded.empty()) (void)r.err->Write(workspace::FoldWarning(r.Name(), paths->front(), folded));
  }

  commandTarget t;
  t.engine = std::move(*eng);
  t.repoPaths = std::move(*paths);
  t.label = std::move(label);
  t.configPath = std::move(config_path);
  t.configOrigin = origin;
  t.historyDir = cfg.history.dir;
  t.historyScope = cfg.Paths();
  return t;
}

std::vector<std::string> splitList(std::string_view value) {
  std::vector<std::string> pieces;
  size_t start = 0;
  // For " a, ,b " (7 characters) start goes 0, 3, 5, 8: the pieces are a, a blank that is dropped,
  // and b. Treating the end as a last comma pushes start past the size, which ends the loop.
  while (start <= value.size()) {
    size_t comma = value.find(',', start);
    if (comma == std::string_view::npos) comma = value.size();
    std::string_view piece = base::trim_space(value.substr(start, comma - start));
    if (!piece.empty()) pieces.emplace_back(piece);
    start = comma + 1;
  }
  return pieces;
}

base::Result<facts::SnapshotMeta> readSnapshotMeta(const std::string& output_dir) {
  const std::string facts_path = base::path::join(output_dir, "facts.jsonl");
  if (!FileExists(facts_path)) return base::Error(fmt::format("no snapshot at {}", output_dir));
  auto text = engine::ReadOutputFile(output_dir, "snapshot.meta.json");
  if (!text) return text.error();
  return facts::ParseSnapshotMeta(*text);
}

facts::Snapshot servedSnapshot(const engine::Engine& eng, const engine::SnapshotBundle& bundle,
                               const std::string& repo) {
  facts::Snapshot current;
  current.meta = eng.MetaFor(repo);
  current.facts = bundle.store->FactsRef();
  current.insights = bundle.snapshot->insights.value_or(std::vector<facts::Insight>{});
  current.artifacts = std::vector<facts::Artifact>{};
  return current;
}

SnapshotCurrency snapshotIsCurrent(const engine::Engine& eng, const std::vector<std::string>& repo_paths) {
  std::string newest;
  std::string first_id;
  auto stale = [](std::string reason) { return SnapshotCurrency{"", std::move(reason)}; };
  for (const std::string& path : repo_paths) {
    const std::string base = base::path::base(path);
    auto meta = readSnapshotMeta(eng.OutputDir(path));
    if (!meta) return stale(base + " holds no snapshot");
    const std::optional<facts::SnapshotMeta> now = eng.CurrentMeta(path);
    if (!now) return stale(base + " could not be described");
    if (meta->config_hash != now->config_hash) return stale(base + "'s snapshot was written under another config");
    // Another provider set still describes the same tree.
    for (const diff::WarningKind& kind : diff::CompareMeta(*meta, *now).Kinds) {
      if (kind != diff::kProviderSet && check::IsBlockingKind(kind)) {
        return stale(base + "'s snapshot is not comparable with this build: " + kind);
      }
    }
    auto drift = eng.DriftFromMeta(path, *meta);
    if (!drift) return stale(base + ": " + drift.error().message());
    // Without hashes nothing shows that the tree is unchanged, so unknown counts as stale.
    if (drift->unknown) return stale(base + "'s snapshot carries no file hashes");
    if (drift->Any()) return stale(base + " moved since its snapshot: " + drift->Summary(3));
    // Members written by one fan-out carry the same snapshot id, so later members are held to the
    // first one's.
    if (!first_id.empty() && meta->snapshot_id != first_id) {
      return stale(base + " holds a different union than the first member (a fan-out that did not finish)");
    }
    if (first_id.empty()) first_id = meta->snapshot_id;
    // The times are compared as text, which gives the latest only while the members share one
    // layout and zone, such as 2024-01-01T00:00:00Z.
    if (meta->generated_at > newest) newest = meta->generated_at;
  }
  if (newest.empty()) return stale("no members");
  return {newest, ""};
}

}  // namespace tarvo::command
