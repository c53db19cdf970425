/*
 * Reads fact fixtures and drives an engine through the stages after extraction. RunStages
 * registers the plug-ins, fills the engine's working store, links, builds the graph and runs the
 * explainers, each stage working on the store the earlier ones left.
 */
#include "internal/linkers/linktest/linktest.h"

#include <algorithm>
#include <utility>

#include "internal/base/cancel.h"

namespace tarvo::linktest {

base::Result<std::shared_ptr<facts::Store>> LoadFixture(const std::string& path) {
  auto store = std::make_shared<facts::Store>();
  if (auto st = store->ReadJSONLFile(path); !st.ok()) {
    return base::Error::wrap("loading fixture " + path, st.error());
  }
  return store;
}

base::Result<Outcome> RunStages(std::vector<facts::Fact> facts, const Plugins& plugins) {
  auto cfg = plugins.config ? plugins.config : std::make_shared<config::Config>(config::Default());
  auto made = engine::Engine::New(cfg);
  if (!made.ok()) return made.error();
  Outcome out;
  out.engine = std::move(*made);
  // The engine lives on the heap, so this reference stays good while out holds it.
  engine::Engine& e = *out.engine;

  for (const auto& b : plugins.binders) e.RegisterBinder(b);
  for (const auto& s : plugins.signals) e.RegisterCrossRepoSignal(s);
  for (const auto& x : plugins.explainers) {
    e.RegisterExplainer(x);
    auto& enabled = e.Config().explainers;
    const std::string name = x->Name();
    // Registering alone does not enable an explainer; its name must also pass the configuration's
    // check.
    if (!e.Config().IsExplainerEnabled(name)) enabled.push_back(name);
  }

  out.store = e.WorkingStore();
  out.store->Add(std::move(facts));

  const base::Context ctx = base::Context::background();
  e.RunBinders(ctx, plugin::kBindPreLink);
  e.LinkCrossRepo(engine::RepoPathMap(plugins.repo_paths.begin(), plugins.repo_paths.end()));
  e.RunBinders(ctx, plugin::kBindPostLink);
  // Comes after the post-link binders so that the graph is built from the facts they leave behind.
  out.store->BuildGraph();
  out.graph = out.store->GetGraph();

  auto [insights, names] = e.RunExplainers(ctx, {});
  engine::Engine::PositionInsights(insights, *out.store);
  out.insights = std::move(insights);
  return out;
}

// Works on the facts returned by All(), in a new engine with its own store.
base::Result<Outcome> RunStages(const facts::Store& store, const Plugins& plugins) {
  return RunStages(store.All(), plugins);
}

}  // namespace tarvo::linktest
