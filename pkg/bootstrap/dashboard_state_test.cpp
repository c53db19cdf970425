/*
 * Exercises the restore path end to end on temporary repositories: one engine generates snapshots
 * and writes them out, a second one loads them from disk, and the callback's GraphState is
 * compared with what that engine serves. The cases cover nothing on disk, one repository, and
 * several whose directory names collide.
 */
#include "pkg/bootstrap/dashboard_state.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/engine/testutil.h"
#include "pkg/bootstrap/engine.h"
#include "pkg/bootstrap/testutil.h"

namespace tarvo::bootstrap {
namespace {

using engine::testing::TempDir;

class DashboardState : public ::testing::Test {
 protected:
  // An engine with every built-in plug-in over the repositories.
  std::unique_ptr<Engine> MakeEngine(const std::vector<std::string>& repos) {
    auto cfg = std::make_shared<config::Config>(config::Default());
    cfg->repo = repos.front();
    // A single repository leaves repos unset, so it takes the one-repository branch of
    // LoadDashboardSnapshot; two or more take the labelling branch.
    if (repos.size() > 1) cfg->repos = repos;
    auto e = NewEngineFromConfig(cfg);
    EXPECT_TRUE(e.ok()) << e.error().message();
    return std::move(*e);
  }
  // A repository with n TypeScript modules.
  std::string Repo(const std::string& rel, int files) {
    const std::string dir = t_.Mkdir(rel);
    for (int i = 0; i < files; ++i) {
      t_.Write(rel + "/src/m" + std::to_string(i) + ".ts", "export const v" + std::to_string(i) + " = 1;\n");
    }
    return dir;
  }
  // Generates the repositories as one union and writes their output directories.
  void Generate(const std::vector<std::string>& repos) {
    auto e = MakeEngine(repos);
    for (size_t i = 0; i < repos.size(); ++i) {
      // For three repositories the defer flag runs true, true, false and append runs false, true,
      // true: the first starts the union, the later ones join it, and linking waits for the last.
      e->SetDeferLinking(i + 1 < repos.size());
      ASSERT_TRUE(e->GenerateSnapshot({}, repos[i], i > 0).ok());
    }
    for (const auto& r : repos) ASSERT_TRUE(e->WriteArtifacts(r).ok());
  }

  TempDir t_;
  // Must stay below t_: members are initialised in declaration order, and this one needs t_ to
  // make its directory.
  testing::ScopedHome home_{t_.Mkdir("home")};
};

TEST_F(DashboardState, NothingServedReportsAnEmptyGraph) {
  auto e = MakeEngine({Repo("shop", 1)});
  EXPECT_FALSE(LoadDashboardSnapshot(e->Inner(), e->Config()));
  const status::GraphState g = GraphStateFunc(e->Inner())();
  EXPECT_EQ(g.primary_repo, "");
  EXPECT_TRUE(g.repos.empty());
  EXPECT_EQ(g.snapshot_id, "");
  EXPECT_FALSE(g.snapshot_at.set());
  EXPECT_EQ(g.fact_count, 0);
}

TEST_F(DashboardState, ASingleRepositoryIsServedUnderItsLabel) {
  const std::string shop = Repo("shop", 3);
  Generate({shop});
  // A fresh engine holds nothing from Generate, so the graph it serves came from the written
  // files.
  auto e = MakeEngine({shop});
  ASSERT_TRUE(LoadDashboardSnapshot(e->Inner(), e->Config()));
  const status::GraphState g = GraphStateFunc(e->Inner())();
  const facts::SnapshotMeta& meta = e->Snapshot()->meta;
  EXPECT_EQ(g.primary_repo, shop);
  EXPECT_EQ(g.snapshot_id, meta.snapshot_id);
  EXPECT_EQ(status::FormatTimestamp(g.snapshot_at), meta.generated_at);
  EXPECT_EQ(g.fact_count, meta.fact_count);
  EXPECT_EQ(g.insight_count, meta.insight_count);
  ASSERT_EQ(g.repos.size(), 1u);
  EXPECT_EQ(g.repos[0].label, "shop");
  EXPECT_EQ(g.repos[0].path, shop);
  // The check for more than zero below matters: a label the facts do not carry would count 0 on
  // both sides and still compare equal.
  EXPECT_EQ(g.repos[0].fact_count, e->Store()->CountByRepo("shop"));
  EXPECT_GT(g.repos[0].fact_count, 0);
}

TEST_F(DashboardState, RepositoriesWithOneBaseNameGetDistinctLabels) {
  // lib comes last in the configuration but first in label order, so the expectations tell the two
  // orders apart.
  const std::string first = Repo("team-a/shop", 2), second = Repo("team-b/shop", 1), third = Repo("lib", 1);
  Generate({first, second, third});
  auto e = MakeEngine({first, second, third});
  ASSERT_TRUE(LoadDashboardSnapshot(e->Inner(), e->Config()));
  const auto paths = e->RepoPaths();
  ASSERT_TRUE(paths.has_value());
  EXPECT_THAT(*paths, ::testing::ElementsAre(::testing::Pair("lib", third), ::testing::Pair("shop", first),
                                             ::testing::Pair("shop-2", second)));
  const status::GraphState g = GraphStateFunc(e->Inner())();
  ASSERT_EQ(g.repos.size(), 3u);
  EXPECT_EQ(g.repos[0].label, "lib");  // by label
  EXPECT_EQ(g.repos[1].label, "shop");
  EXPECT_EQ(g.repos[2].label, "shop-2");
}

}  // namespace
}  // namespace tarvo::bootstrap
