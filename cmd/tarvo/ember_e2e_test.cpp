// What a user sees after a full snapshot of a small Ember app: the router
// map's routes with their Ember names, bound by the resolver binder to the
// route classes; the engine's routes marked as mounted; components that call
// what their templates invoke and inject their services; ember-data models
// depending on their related models; and the coverage of the templates.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "cmd/tarvo/e2e_util.h"
#include "internal/engine/testutil.h"
#include "internal/facts/store.h"

namespace tarvo::cmd {
namespace {

using engine::testing::TempDir;
using ::testing::Contains;
using ::testing::ContainsRegex;

TEST(EmberEndToEnd, ASnapshotOfAnEmberAppBindsRoutesTemplatesServicesAndModels) {
  TempDir t;
  const std::string repo = e2e::CopyFixture(TARVO_EMBER_APP_FIXTURE, t.path() + "/repo");
  const e2e::Generated run = e2e::Generate(repo, t.path() + "/home");
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_THAT(run.log, ContainsRegex("\\[binder:ember-resolver\\] bound [1-9][0-9]* Ember reference\\(s\\)"));

  facts::Store store;
  ASSERT_TRUE(store.ReadJSONLFile(repo + "/.tarvo/facts.jsonl").ok());

  if (const auto show = e2e::OneFact(store, "route", "/posts/:post_id")) {
    EXPECT_EQ(show->PropString("ember_route_name").view(), "posts.show");
    EXPECT_THAT(e2e::Targets(*show, "handled_by"), Contains("app/routes/posts.PostsShowRoute"));
  }
  if (const auto posts = e2e::OneFact(store, "route", "/posts")) {
    EXPECT_THAT(e2e::Targets(*posts, "handled_by"), Contains("app/routes.PostsRoute"));
  }
  if (const auto slug = e2e::OneFact(store, "route", "/blog/:slug")) {
    EXPECT_TRUE(e2e::Flag(*slug, "ember_mounted"));
  }
  if (const auto card = e2e::OneFact(store, "symbol", "app/components.UserCard")) {
    EXPECT_THAT(e2e::Targets(*card, "injects"), Contains("app/services.SessionService"));
    // <Avatar /> in its classic template, resolved by the binder.
    EXPECT_THAT(e2e::Targets(*card, "calls"), Contains("app/components.Avatar"));
    EXPECT_THAT(e2e::Targets(*card, "calls"), Contains("/posts/:post_id"));
  }
  if (const auto profile = e2e::OneFact(store, "symbol", "app/pods/components/profile-card.ProfileCard")) {
    EXPECT_THAT(e2e::Targets(*profile, "calls"), Contains("app/components.UserCard"));
  }
  if (const auto list = e2e::OneFact(store, "symbol", "app/components.List")) {
    EXPECT_THAT(e2e::Targets(*list, "calls"), Contains("app/components.Row"));
  }
  if (const auto post = e2e::OneFact(store, "storage", "app/models.Post")) {
    EXPECT_THAT(e2e::Targets(*post, "depends_on"), Contains("app/models.Comment"));
  }
  EXPECT_EQ(e2e::FactsOf(store, "extraction", "ember:templates").size(), 1u);
}

}  // namespace
}  // namespace tarvo::cmd
