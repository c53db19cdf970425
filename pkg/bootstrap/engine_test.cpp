/*
 * Checks the bootstrap facade over the engine: the wrapping of creation errors, the answers of its
 * read accessors, the lifetime of a resolver's store, and the separateness of engines built by one
 * plan factory. The engines come from the default configuration, varied by its output directory.
 * Served state is put in place with PublishForTest on the inner engine, so these tests read no
 * repository.
 */
#include "pkg/bootstrap/engine.h"

#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "internal/config/config.h"
#include "internal/engine/engine.h"
#include "internal/facts/snapshot.h"
#include "internal/facts/store.h"

namespace tarvo::bootstrap {
namespace {

std::unique_ptr<Engine> DefaultEngine(std::string output_dir = ".tarvo") {
  auto cfg = std::make_shared<config::Config>(config::Default());
  cfg->output.dir = std::move(output_dir);
  auto e = NewEngineFromConfig(cfg);
  EXPECT_TRUE(e.ok()) << e.error().message();
  return std::move(*e);
}

// Publishes a union of two repositories served from /u/app.
void ServeUnion(Engine& e) {
  auto bundle = std::make_shared<engine::SnapshotBundle>();
  bundle->store = std::make_shared<facts::Store>();
  auto snap = std::make_shared<facts::Snapshot>();
  snap->meta.repo_path = "/u/app";
  snap->meta.fact_count = 7;
  bundle->snapshot = snap;
  bundle->repo_paths = std::make_shared<const engine::RepoPathMap>(
      engine::RepoPathMap{{"api", "/u/api"}, {"app", "/u/app"}});
  // Only /u/api has an entry among the members, while /u/app is the snapshot's own path. The count
  // 3 is set on the member alone, which shows that MetaFor answered from it.
  facts::SnapshotMeta api;
  api.repo_path = "/u/api";
  api.files_seen = 3;
  bundle->members =
      std::make_shared<const std::map<std::string, facts::SnapshotMeta>>(std::map<std::string, facts::SnapshotMeta>{
          {"/u/api", api}});
  e.Inner().PublishForTest(bundle);
}

TEST(NewEngineFromConfig, WrapsTheCauseWhenTheEngineCannotBeCreated) {
  auto cfg = std::make_shared<config::Config>(config::Default());
  cfg->output.dir = "/abs";
  auto e = NewEngineFromConfig(cfg);
  ASSERT_FALSE(e.ok());
  const std::string cause =
      "output.dir \"/abs\" must be a path inside the repository, not an absolute one (it is joined to the "
      "repository path, so an absolute value would nest the whole path inside the repo)";
  EXPECT_EQ(e.error().message(), "failed to create engine: " + cause);
  ASSERT_NE(e.error().cause(), nullptr);
  EXPECT_EQ(e.error().cause()->message(), cause);

  // The plan tool's factory hands the engine's own error back as it is.
  auto plan = PlanEngineFactory(*cfg)();
  ASSERT_FALSE(plan.ok());
  EXPECT_EQ(plan.error().message(), cause);
}

TEST(EngineFacade, ReadsWhatTheEngineServes) {
  auto e = DefaultEngine("out/x");
  EXPECT_EQ(e->ActiveRepo(), "");
  EXPECT_FALSE(e->RepoPaths().has_value());
  EXPECT_EQ(e->MetaFor("/u/api").repo_path, "");
  EXPECT_EQ(e->OutputDir("/u/app"), "/u/app/out/x");

  ServeUnion(*e);
  EXPECT_EQ(e->ActiveRepo(), "/u/app");
  // A member's metadata carries its own provenance; anything else gets the
  // served metadata.
  EXPECT_EQ(e->MetaFor("/u/api").files_seen, 3);
  EXPECT_EQ(e->MetaFor("/elsewhere").repo_path, "/u/app");

  // The map handed out is the caller's own: changing and erasing entries in it must leave the next
  // call's answer as it was.
  auto paths = e->RepoPaths();
  ASSERT_TRUE(paths.has_value());
  (*paths)["api"] = "/changed";
  paths->erase("app");
  EXPECT_EQ(*e->RepoPaths(), (engine::RepoPathMap{{"api", "/u/api"}, {"app", "/u/app"}}));
}

TEST(EngineFacade, ResolverKeepsItsStoreWhenAnotherIsPublished) {
  auto e = DefaultEngine();
  ServeUnion(*e);
  // The resolver holds the store through owner, so the address kept in served cannot be reused by
  // the next store and the comparison after the second publish means something.
  ServedResolver r = e->Resolver();
  const facts::Store* served = e->Store().get();
  EXPECT_EQ(r.store, served);
  EXPECT_EQ(r.repo_path, "/u/app");
  EXPECT_EQ(r.RepoLabels(), (std::vector<std::string>{"api", "app"}));

  auto next = std::make_shared<engine::SnapshotBundle>();
  next->store = std::make_shared<facts::Store>();
  e->Inner().PublishForTest(next);
  EXPECT_NE(e->Store().get(), served);
  EXPECT_EQ(r.owner.get(), served);  // still alive, still the one it searches
  EXPECT_EQ(r.store->Count(), 0u);
  // The second bundle has no snapshot, so a resolver taken now has no repository path.
  EXPECT_EQ(e->Resolver().repo_path, "");
}

TEST(PlanEngineFactory, EachCallBuildsItsOwnEngineThatSavesNoCache) {
  config::Config cfg = config::Default();
  cfg.output.dir = "plan-out";
  auto factory = PlanEngineFactory(cfg);
  // The factory keeps the values it was given, so this change must not show: the directory below
  // is still /r/plan-out.
  cfg.output.dir = "changed-later";

  auto a = factory();
  auto b = factory();
  ASSERT_TRUE(a.ok() && b.ok());
  auto* ea = dynamic_cast<Engine*>(a->get());
  auto* eb = dynamic_cast<Engine*>(b->get());
  ASSERT_TRUE(ea != nullptr && eb != nullptr);
  // Both engines are alive here, so different addresses mean two separate configurations.
  EXPECT_NE(&ea->Config(), &eb->Config());
  EXPECT_FALSE(ea->Inner().PersistCache());
  EXPECT_EQ(ea->OutputDir("/r"), "/r/plan-out");
}

}  // namespace
}  // namespace tarvo::bootstrap
