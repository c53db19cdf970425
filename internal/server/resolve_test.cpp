/*
 * Checks the grouping and counting helpers on literal inputs, then the Server lookups in three
 * states: an engine with nothing published, the same engine after a bundle with two repositories
 * is published, and a server with no engine. The published store and path map are built by hand,
 * so no extraction runs.
 */
#include "internal/server/resolve.h"

#include <map>
#include <unordered_map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/engine/engine.h"
#include "internal/server/server.h"

namespace tarvo::server {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

TEST(ModuleOf, FileDirectoryElseNameBeforeTheLastDot) {
  struct Case {
    std::string file, name, want;
  };
  const Case cases[] = {
      {"src/a/b.ts", "x", "src/a"},
      {"main.ts", "x", "."},
      {"/main.ts", "x", "."},  // the only slash is the first character
      {"", "pkg.Type", "pkg"},
      {"", "a.b.Type", "a.b"},
      {"", "Type", "Type"},
      {"", ".hidden", ".hidden"},  // the only dot is the first character
  };
  for (const auto& c : cases) {
    facts::TraversalNode n;
    n.file = c.file;
    n.name = c.name;
    EXPECT_EQ(ModuleOf(n), c.want) << c.file << " " << c.name;
  }
}

TEST(TopCounts, ByCountThenKeyCutToN) {
  // "a" and "b" tie at 2, so a cut at two keeps "c" and "a" and drops "b".
  const std::map<std::string, int> counts = {{"b", 2}, {"a", 2}, {"c", 5}};
  EXPECT_THAT(TopCounts(counts, 2), ElementsAre("c", "a"));
  EXPECT_THAT(TopCounts(counts, 10), ElementsAre("c", "a", "b"));
  EXPECT_THAT(TopCounts(counts, 0), ElementsAre());
  // Hash order must not leak into the result: "y" comes before "z" by key alone.
  const std::unordered_map<std::string, int64_t> unordered = {{"z", 1}, {"y", 1}, {"x", 3}};
  EXPECT_THAT(TopCounts(unordered, 3), ElementsAre("x", "y", "z"));
}

TEST(Resolve, HelpersSeeTheServedRepositories) {
  auto made = engine::Engine::New(std::make_shared<config::Config>(config::Default()));
  ASSERT_TRUE(made.ok());
  std::shared_ptr<engine::Engine> eng = std::move(*made);
  auto s = Server::New(eng, nullptr);

  // Nothing served: paths pass unchanged.
  EXPECT_EQ(s->NormalizeToRelative("/x/api/src/a.ts"), "/x/api/src/a.ts");
  EXPECT_THAT(s->ExpandFilePrefix("src"), ElementsAre("src"));
  EXPECT_THAT(s->RepoLabels(), ElementsAre());

  auto store = std::make_shared<facts::Store>();
  // Files begin with their repository's label, the form that the path helpers return. Two files
  // share "web", yet the label is expected once, because labels come from repo_paths and not from
  // facts.
  for (const auto& [label, file] : std::vector<std::pair<std::string, std::string>>{
           {"api", "api/src/a.ts"}, {"web", "web/src/b.ts"}, {"web", "web/lib/c.ts"}}) {
    facts::Fact f;
    f.kind = "module";
    f.name = file;
    f.file = file;
    f.repo = label;
    store->Add(std::move(f));
  }
  auto bundle = std::make_shared<engine::SnapshotBundle>();
  bundle->store = store;
  bundle->repo_paths = std::make_shared<const engine::RepoPathMap>(
      engine::RepoPathMap{{"api", "/x/api"}, {"web", "/x/web"}});
  eng->PublishForTest(bundle);

  // The root "/x/api" is replaced by its label "api"; a path that is already relative stays as it
  // is.
  EXPECT_EQ(s->NormalizeToRelative("/x/api/src/a.ts"), "api/src/a.ts");
  EXPECT_EQ(s->NormalizeToRelative("src/a.ts"), "src/a.ts");
  // Both repositories have a "src" directory, but only "web" has "lib".
  EXPECT_THAT(s->ExpandFilePrefix("src"), UnorderedElementsAre("api/src", "web/src"));
  EXPECT_THAT(s->ExpandFilePrefix("lib"), ElementsAre("web/lib"));
  EXPECT_THAT(s->RepoLabels(), UnorderedElementsAre("api", "web"));
  EXPECT_EQ(s->Resolver(store.get()).repo_paths.size(), 2u);
  const auto resolved = s->ResolveNodeName(store.get(), "api/src/a.ts");
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(resolved->name, "api/src/a.ts");

  // Without an engine the store is all a resolver has.
  auto bare = Server::New(nullptr, nullptr);
  EXPECT_THAT(bare->ExpandFilePrefix("src"), ElementsAre("src"));
  // The store still names both repositories, but the root paths come from the engine's bundle
  // alone.
  EXPECT_TRUE(bare->Resolver(store.get()).repo_paths.empty());
}

}  // namespace
}  // namespace tarvo::server
