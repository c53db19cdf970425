/*
 * Builds the engine, fills its plug-in registries and manages the published bundle. Readers take
 * one shared pointer to the bundle and answer from it; setters build a new bundle from the current
 * one and swap it in.
 */
#include "internal/engine/engine.h"

#include "internal/base/path.h"
#include "pkg/plugin/optional.h"

namespace tarvo::engine {

Engine::Engine(std::shared_ptr<config::Config> cfg)
    : cfg_(std::move(cfg)), store_(std::make_shared<facts::Store>()) {
  // Publishing a bundle here means Current() is never null, so readers can dereference it
  // unchecked.
  auto first = std::make_shared<SnapshotBundle>();
  first->store = store_;
  current_.store(std::move(first));
}

base::Result<std::unique_ptr<Engine>> Engine::New(std::shared_ptr<config::Config> cfg) {
  if (auto st = cfg->Normalize(); !st) return st.error();
  return std::unique_ptr<Engine>(new Engine(std::move(cfg)));
}

void Engine::RegisterExtractor(std::shared_ptr<plugin::Extractor> extractor) {
  if (auto* consumer = dynamic_cast<plugin::Consumer*>(extractor.get())) {
    clientspec::SpecList mine;
    const std::string name = extractor->Name();
    for (const auto& spec : cfg_->clients) {
      // A specification goes to the extractor whose Name() equals its language exactly.
      if (spec.language == name) mine.push_back(spec);
    }
    consumer->SetClientSpecs(mine);
  }
  extractors_.Register(std::move(extractor));
}

void Engine::RegisterExplainer(std::shared_ptr<plugin::Explainer> explainer) {
  explainers_.Register(std::move(explainer));
}
void Engine::RegisterRenderer(std::shared_ptr<plugin::Renderer> renderer) {
  renderers_.Register(std::move(renderer));
}
void Engine::RegisterBinder(std::shared_ptr<plugin::Binder> binder) { binders_.Register(std::move(binder)); }
void Engine::RegisterCrossRepoSignal(std::shared_ptr<plugin::CrossRepoSignal> signal) {
  signals_.Register(std::move(signal));
}

std::optional<intent::Declaration> Engine::Intent(std::string_view label) const {
  // The local pointer keeps this bundle, and so the iterator below, valid even if another is
  // published meanwhile.
  const auto bundle = Current();
  if (!bundle->intent) return std::nullopt;
  const auto it = bundle->intent->find(std::string(label));
  if (it == bundle->intent->end()) return std::nullopt;
  return it->second;
}

std::optional<RepoPathMap> Engine::RepoPaths() const {
  const auto bundle = Current();
  if (!bundle->repo_paths) return std::nullopt;
  return *bundle->repo_paths;
}

void Engine::SetRepoPaths(RepoPathMap paths) {
  // Loading, copying and publishing are separate steps, so a bundle published in between would be
  // overwritten. The inputs key is left empty as well.
  const auto cur = Current();
  auto next = std::make_shared<SnapshotBundle>();
  next->store = cur->store;
  next->snapshot = cur->snapshot;
  next->repo_paths = std::make_shared<const RepoPathMap>(std::move(paths));
  next->intent = cur->intent;
  Publish(std::move(next));
}

void Engine::SetSnapshot(std::shared_ptr<const facts::Snapshot> snapshot) {
  const auto cur = Current();
  auto next = std::make_shared<SnapshotBundle>();
  next->store = cur->store;
  next->snapshot = std::move(snapshot);
  next->repo_paths = cur->repo_paths;
  next->intent = cur->intent;
  Publish(std::move(next));
}

bool Engine::PublishIfCurrent(std::shared_ptr<const SnapshotBundle> expected,
                              std::shared_ptr<const SnapshotBundle> next) {
  // Compares the pointer, not the contents. On a mismatch nothing is published, the result is
  // false, and the bundle loaded into expected is dropped with this by-value parameter.
  return current_.compare_exchange_strong(expected, std::move(next));
}

// In a union, label "api" mapped to /src/api turns "api/cmd/main.go" into /src/api/cmd/main.go. A
// fact without a known label falls back to the snapshot's repository.
std::string Engine::ResolveFactFile(const facts::Fact& fact) const {
  const auto bundle = Current();
  const std::string_view file = fact.file;
  if (!fact.repo.empty() && bundle->repo_paths) {
    const auto it = bundle->repo_paths->find(std::string(std::string_view(fact.repo)));
    if (it != bundle->repo_paths->end()) {
      std::string_view rest = file;
      // The slash keeps label "api" from cutting into a path such as "api2/x.go".
      const std::string prefix = it->first + "/";
      if (rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
      return base::path::join(it->second, rest);
    }
  }
  // With no snapshot there is no root to join, so the file is returned as recorded.
  if (!bundle->snapshot) return std::string(file);
  return base::path::join(bundle->snapshot->meta.repo_path, file);
}

}  // namespace tarvo::engine
