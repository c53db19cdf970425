/*
 * Forwards the facade's calls to the wrapped engine and assembles engines from a configuration.
 * Most methods pass straight through; ActiveRepo and Resolver derive their answer from the served
 * state. Assembly keeps one order: create the inner engine, register the built-in plug-ins, then
 * wrap it. NewEngine puts configuration resolving and notices before that, while NewPlanEngine
 * works on its own copy of the configuration and leaves the wrapping to PlanEngineFactory.
 */
#include "pkg/bootstrap/engine.h"

#include <utility>

#include "internal/engine/pending_git.h"
#include "internal/clientspec/notice.h"
#include "pkg/bootstrap/config_resolve.h"
#include "pkg/bootstrap/register.h"

namespace tarvo::bootstrap {

Engine::Engine(std::unique_ptr<engine::Engine> inner) : inner_(std::move(inner)) {}

std::string Engine::ActiveRepo() const {
  // The local pointer keeps the snapshot alive while its path is copied out, even if another is
  // published meanwhile.
  const auto snapshot = inner_->Snapshot();
  return snapshot ? snapshot->meta.repo_path : std::string();
}

config::Config& Engine::Config() const { return inner_->Config(); }

std::optional<facts::SnapshotMeta> Engine::CurrentMeta(std::string_view repo_path) const {
  return inner_->CurrentMeta(repo_path);
}

engine::DashboardState Engine::DashboardState() const { return inner_->DashboardState(); }

base::Result<engine::Drift> Engine::Drift(std::string_view repo_path) const { return inner_->Drift(repo_path); }

base::Result<engine::Drift> Engine::DriftFromMeta(std::string_view repo_path, const facts::SnapshotMeta& meta) const {
  return inner_->DriftFromMeta(repo_path, meta);
}

const std::vector<std::shared_ptr<plugin::Extractor>>& Engine::Extractors() const { return inner_->Extractors(); }

// Overrides plan::Generator, which is how PlanEngineFactory can hand out a whole Engine as a plain
// generator.
base::Result<std::shared_ptr<const facts::Snapshot>> Engine::GenerateSnapshot(const base::Context& ctx,
                                                                             std::string_view repo_path,
                                                                             bool append) {
  return inner_->GenerateSnapshot(ctx, repo_path, append);
}

base::Result<std::string> Engine::GetArtifact(std::string_view name) const { return inner_->GetArtifact(name); }

std::optional<facts::GraphReceipt> Engine::GraphReceipt() const { return inner_->GraphReceipt(); }

facts::SnapshotMeta Engine::MetaFor(std::string_view repo_path) const { return inner_->MetaFor(repo_path); }

std::string Engine::OutputDir(std::string_view repo_path) const { return inner_->OutputDir(repo_path); }

void Engine::RegisterExplainer(std::shared_ptr<plugin::Explainer> explainer) {
  inner_->RegisterExplainer(std::move(explainer));
}

void Engine::RegisterExtractor(std::shared_ptr<plugin::Extractor> extractor) {
  inner_->RegisterExtractor(std::move(extractor));
}

void Engine::RegisterRenderer(std::shared_ptr<plugin::Renderer> renderer) {
  inner_->RegisterRenderer(std::move(renderer));
}

std::optional<engine::RepoPathMap> Engine::RepoPaths() const { return inner_->RepoPaths(); }

std::string Engine::ResolveFactFile(const facts::Fact& fact) const { return inner_->ResolveFactFile(fact); }

// Takes store, paths and repository path from one bundle. Calling Store, RepoPaths and ActiveRepo
// in turn could mix two publications.
ServedResolver Engine::Resolver() const {
  const auto bundle = inner_->Current();
  ServedResolver r;
  r.owner = bundle->store;
  // This pointer only borrows from owner. Copying a ServedResolver carries both along; copying it
  // into a bare resolve::Resolver would drop owner and leave the pointer without a share in the
  // store.
  r.store = r.owner.get();
  if (bundle->repo_paths) r.repo_paths.insert(bundle->repo_paths->begin(), bundle->repo_paths->end());
  if (bundle->snapshot) r.repo_path = bundle->snapshot->meta.repo_path;
  return r;
}

base::Status Engine::RestoreFromDir(const std::string& output_dir, engine::RepoPathMap repo_paths,
                                    std::string_view label) {
  return inner_->RestoreFromDir(output_dir, std::move(repo_paths), label);
}

base::Status Engine::SetBaseline(std::string_view repo_path) { return inner_->SetBaseline(repo_path); }

void Engine::SetDeferLinking(bool on) { inner_->SetDeferLinking(on); }

void Engine::SetPersistCache(bool on) { inner_->SetPersistCache(on); }

void Engine::SetBatchRun(bool on) { inner_->SetBatchRun(on); }

void Engine::SetSessionClient(int64_t pid) { inner_->SetSessionClient(pid); }

void Engine::SetSnapshot(std::shared_ptr<const facts::Snapshot> snapshot) { inner_->SetSnapshot(std::move(snapshot)); }

std::shared_ptr<const facts::Snapshot> Engine::Snapshot() const { return inner_->Snapshot(); }

std::shared_ptr<facts::Store> Engine::Store() const { return inner_->Store(); }

base::Status Engine::WriteArtifacts(std::string_view repo_path, const engine::PendingGitStates* git_ahead) {
  return inner_->WriteArtifacts(repo_path, git_ahead);
}

std::vector<base::Status> Engine::WriteArtifactsOf(const std::vector<std::string>& repo_paths,
                                                   const engine::PendingGitStates* git_ahead) {
  return inner_->WriteArtifactsOf(repo_paths, git_ahead);
}

// Destroying the unique_ptr needs the complete type, hence pending_git.h among the includes.
// WriteArtifacts, WriteArtifactsOf and WriteGlobalReceipt accept its raw pointer, so one reading
// can serve several writes.
std::unique_ptr<engine::PendingGitStates> Engine::ReadRepoGitAhead() const { return inner_->ReadRepoGitAhead(); }

base::Status Engine::WriteGlobalReceipt(const engine::PendingGitStates* git_ahead) {
  return inner_->WriteGlobalReceipt(git_ahead);
}

base::Result<std::unique_ptr<Engine>> NewEngineFromConfig(std::shared_ptr<config::Config> cfg) {
  // Passes a copy of the pointer, so cfg still points to the same object afterwards and the
  // plug-ins below are registered from the configuration as the engine normalised it.
  auto created = engine::Engine::New(cfg);
  if (!created) return base::Error::wrap("failed to create engine", created.error());
  RegisterOSSPlugins(**created, *cfg);
  return std::make_unique<Engine>(std::move(*created));
}

base::Result<AssembledEngine> NewEngine(std::string_view path, std::FILE* err, config::Origin origin) {
  auto resolved = ResolveConfig(path, origin);
  if (!resolved) return resolved.error();
  std::fputs((resolved->notice + "\n").c_str(), err);
  // Has to read clients before the configuration is moved into cfg below.
  if (const std::string notice = clientspec::UnsupportedNotice(resolved->config.clients); !notice.empty()) {
    std::fputs(("warning: " + notice).c_str(), err);
  }
  auto cfg = std::make_shared<config::Config>(std::move(resolved->config));
  auto built = NewEngineFromConfig(cfg);
  if (!built) return built.error();
  // Engine and caller end up sharing one Config: NewEngineFromConfig received its own reference,
  // so giving this one away takes nothing from the engine.
  return AssembledEngine{std::move(*built), std::move(cfg)};
}

base::Result<std::unique_ptr<engine::Engine>> NewPlanEngine(const config::Config& cfg) {
  // Creating an engine normalises the configuration in place, so the caller's const cfg is copied
  // first.
  auto own = std::make_shared<config::Config>(cfg);
  auto created = engine::Engine::New(own);
  if (!created) return created.error();
  RegisterOSSPlugins(**created, *own);
  (*created)->SetPersistCache(false);
  return std::move(*created);
}

plan::EngineFactory PlanEngineFactory(const config::Config& cfg) {
  // Capturing by value lets the factory outlive the caller's cfg. NewPlanEngine copies it again,
  // so normalising for one engine leaves the captured configuration as it was for the next call.
  return [cfg]() -> base::Result<std::unique_ptr<plan::Generator>> {
    auto created = NewPlanEngine(cfg);
    if (!created) return created.error();
    return std::unique_ptr<plan::Generator>(std::make_unique<Engine>(std::move(*created)));
  };
}

}  // namespace tarvo::bootstrap
