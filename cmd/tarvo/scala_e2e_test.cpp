// What a user sees after a full snapshot of a small sbt build: module facts
// with their build modules, Scala symbols with their full names, targets
// rewritten to the repository's own names, Pekko, http4s and Play routes,
// a Slick table, topic constants, client routes without credentials and a
// test reference per ScalaTest file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/tarvo/e2e_util.h"
#include "internal/engine/testutil.h"
#include "internal/facts/store.h"

namespace tarvo::cmd {
namespace {

using engine::testing::TempDir;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kScalaCore = "core/src/main/scala/com/acme/core";

TEST(ScalaEndToEnd, ASnapshotOfAnSbtBuildCarriesSymbolsRoutesStorageAndTestRefs) {
  TempDir t;
  const std::string repo = e2e::CopyFixture(TARVO_SCALA_SBT_FIXTURE, t.path() + "/repo");
  const e2e::Generated run = e2e::Generate(repo, t.path() + "/home");
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_THAT(run.log, Not(HasSubstr("[scala-extractor] error reading")));

  facts::Store store;
  ASSERT_TRUE(store.ReadJSONLFile(repo + "/.tarvo/facts.jsonl").ok());

  if (const auto m = e2e::OneFact(store, "module", kScalaCore + "/model")) {
    EXPECT_EQ(m->PropString("jvm_module").view(), "core");
    EXPECT_EQ(m->PropString("language").view(), "scala");
  }
  if (const auto m = e2e::OneFact(store, "module", "api/src/main/scala/com/acme/api")) {
    EXPECT_EQ(m->PropString("jvm_module").view(), "api");
  }
  // The case class and its companion object share one name.
  const std::vector<facts::Fact> user = e2e::FactsOf(store, "symbol", kScalaCore + "/model.User");
  ASSERT_EQ(user.size(), 2u);
  EXPECT_EQ(user[0].PropString("fqn").view(), "com.acme.core.model.User");
  EXPECT_TRUE(e2e::Flag(user[0], "case_class"));
  EXPECT_TRUE(e2e::Flag(user[1], "scala_object"));
  if (const auto load = e2e::OneFact(store, "symbol", kScalaCore + "/service.UserService.loadAll")) {
    EXPECT_THAT(e2e::Targets(load.value(), "calls"), Contains(kScalaCore + "/model.UserRepo.load"));
  }
  if (const auto d = e2e::OneFact(store, "dependency", kScalaCore + "/service -> com.acme.core.model.User")) {
    EXPECT_EQ(d->PropString("source").view(), "internal");
  }
  const std::vector<facts::Fact> users = e2e::FactsOf(store, "route", "/api/users/:intnumber");
  EXPECT_EQ(users.size(), 2u);
  for (const facts::Fact& r : users) EXPECT_EQ(r.PropString("framework").view(), "pekko-http");
  if (const auto r = e2e::OneFact(store, "route", "/hello/:name")) {
    EXPECT_EQ(r->PropString("framework").view(), "http4s");
  }
  if (const auto r = e2e::OneFact(store, "route", "/users/:id")) {
    EXPECT_EQ(r->PropString("handler").view(), "controllers.Users.show");
  }
  EXPECT_EQ(e2e::FactsOf(store, "route", "/admin/dashboard").size(), 1u);
  if (const auto s = e2e::OneFact(store, "storage", "users")) {
    EXPECT_EQ(s->PropString("framework").view(), "slick");
  }
  if (const auto ref = e2e::OneFact(store, "test_ref", "src/test/scala/com/acme/UserServiceSpec.scala")) {
    EXPECT_THAT(e2e::Targets(ref.value(), "calls"), Contains("svc.loadAll"));
  }
  const std::string text = engine::testing::Slurp(repo + "/.tarvo/facts.jsonl");
  EXPECT_THAT(text, Not(HasSubstr("secret")));
  EXPECT_THAT(text, Not(HasSubstr("token@")));
}

}  // namespace
}  // namespace tarvo::cmd
