// The engine as the rest of the program sees it: a thin facade over the
// extraction engine for the entry point, the MCP server, the dashboard, the
// explain report, the plan tool and the subcommands. It adds no state of its
// own. Reads of the served state load the engine's published bundle once per
// call and never take the engine's run lock, so they are safe from any
// thread and never wait for a run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/error.h"
#include "internal/config/config.h"
#include "internal/engine/drift.h"
#include "internal/engine/engine.h"
#include "internal/engine/receipts.h"
#include "internal/facts/fact.h"
#include "internal/facts/snapshot.h"
#include "internal/facts/store.h"
#include "internal/resolve/resolver.h"
#include "pkg/plan/generator.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::bootstrap {

// A name resolver over one served store. It keeps that store alive, so a
// later publication never pulls the store out from under it; copies share it.
struct ServedResolver : resolve::Resolver {
  std::shared_ptr<facts::Store> owner;
};

class Engine : public plan::Generator {
 public:
  explicit Engine(std::unique_ptr<engine::Engine> inner);

  // The served snapshot's repo_path; "" when no snapshot is served.
  std::string ActiveRepo() const;
  // The engine's configuration (shared with whoever built the engine).
  config::Config& Config() const;
  std::optional<facts::SnapshotMeta> CurrentMeta(std::string_view repo_path) const;
  // The served store and snapshot with the receipt of that same bundle.
  engine::DashboardState DashboardState() const;
  base::Result<engine::Drift> Drift(std::string_view repo_path) const;
  base::Result<engine::Drift> DriftFromMeta(std::string_view repo_path, const facts::SnapshotMeta& meta) const;
  // The registered extractors in registration order.
  const std::vector<std::shared_ptr<plugin::Extractor>>& Extractors() const;
  base::Result<std::shared_ptr<const facts::Snapshot>> GenerateSnapshot(const base::Context& ctx,
                                                                       std::string_view repo_path,
                                                                       bool append) override;
  base::Result<std::string> GetArtifact(std::string_view name) const;
  std::optional<facts::GraphReceipt> GraphReceipt() const;
  // The metadata that describes the repository: a union member's own
  // provenance when it is one, else the served metadata; the zero metadata
  // when nothing is served.
  facts::SnapshotMeta MetaFor(std::string_view repo_path) const;
  // The repository path joined with the configured output directory.
  std::string OutputDir(std::string_view repo_path) const;
  void RegisterExplainer(std::shared_ptr<plugin::Explainer> explainer);
  // A client-specification consumer first receives the specifications of
  // its language.
  void RegisterExtractor(std::shared_ptr<plugin::Extractor> extractor);
  void RegisterRenderer(std::shared_ptr<plugin::Renderer> renderer);
  // A copy of the served label -> path map; nullopt when the bundle has none.
  std::optional<engine::RepoPathMap> RepoPaths() const;
  std::string ResolveFactFile(const facts::Fact& fact) const;
  // A resolver over the served store, a copy of the served label -> path map
  // and the active repository path.
  ServedResolver Resolver() const;
  base::Status RestoreFromDir(const std::string& output_dir, engine::RepoPathMap repo_paths,
                              std::string_view label);
  base::Status SetBaseline(std::string_view repo_path);
  // The next run publishes without linking (every member of a cluster but
  // the last).
  void SetDeferLinking(bool on);
  void SetPersistCache(bool on);
  // See engine::Engine::SetBatchRun: for modes that write the artifacts
  // of every run and then end.
  void SetBatchRun(bool on);
  // The agent client's process id that names session receipts; an atomic
  // store, read by the restore task and tool handlers.
  void SetSessionClient(int64_t pid);
  void SetSnapshot(std::shared_ptr<const facts::Snapshot> snapshot);
  // The served snapshot; null when none is served.
  std::shared_ptr<const facts::Snapshot> Snapshot() const;
  // The served store (the empty store before the first run or restore).
  std::shared_ptr<facts::Store> Store() const;
  base::Status WriteArtifacts(std::string_view repo_path, const engine::PendingGitStates* git_ahead = nullptr);
  // Every path's output directory at once; one status per path, in order.
  std::vector<base::Status> WriteArtifactsOf(const std::vector<std::string>& repo_paths,
                                             const engine::PendingGitStates* git_ahead = nullptr);
  // See engine::Engine::ReadRepoGitAhead; its holder includes pending_git.h.
  std::unique_ptr<engine::PendingGitStates> ReadRepoGitAhead() const;
  base::Status WriteGlobalReceipt(const engine::PendingGitStates* git_ahead = nullptr);

  // The wrapped engine, for assembly (binders and signals register there).
  engine::Engine& Inner() const { return *inner_; }

 private:
  std::unique_ptr<engine::Engine> inner_;
};

// Creates the engine over cfg (which it normalises in place and keeps) and
// registers every built-in plug-in. An engine that cannot be created is
// "failed to create engine: <cause>", the cause still recognisable.
base::Result<std::unique_ptr<Engine>> NewEngineFromConfig(std::shared_ptr<config::Config> cfg);

struct AssembledEngine {
  std::unique_ptr<Engine> engine;
  std::shared_ptr<config::Config> config;  // the one the engine holds
};

// Resolves the configuration at path (see ResolveConfig), writes its notice
// and, when client specifications name a language no extractor reads, the
// warning about them to err, then builds the engine with
// NewEngineFromConfig. Configuration errors are returned unchanged.
base::Result<AssembledEngine> NewEngine(std::string_view path, std::FILE* err = stderr,
                                        config::Origin origin = config::Origin::kNamed);

// Each call builds a fresh engine over its own copy of cfg exactly as
// NewEngineFromConfig does (its own plug-ins and history hook), with the
// extractor cache not saved. A creation error is returned as the engine
// gives it, without the "failed to create engine" context.
plan::EngineFactory PlanEngineFactory(const config::Config& cfg);

// One engine as each PlanEngineFactory call builds it.
base::Result<std::unique_ptr<engine::Engine>> NewPlanEngine(const config::Config& cfg);

}  // namespace tarvo::bootstrap
