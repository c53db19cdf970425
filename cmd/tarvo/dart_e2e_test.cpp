// What a user sees after a full snapshot of a small Flutter app: the lib
// module with its pub package, widgets with their Flutter roles, page
// routes handled by their widgets, a client route with its host and
// caller, storage facts, calls resolved to full names with performs_io on
// the callers of IO, and one test reference per test file.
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

TEST(DartEndToEnd, ASnapshotOfAFlutterAppCarriesWidgetsRoutesClientsStorageAndTestRefs) {
  TempDir t;
  const std::string repo = e2e::CopyFixture(TARVO_DART_FLUTTER_FIXTURE, t.path() + "/repo");
  const e2e::Generated run = e2e::Generate(repo, t.path() + "/home");
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_THAT(run.log, Not(HasSubstr("[dart-extractor] error reading")));

  facts::Store store;
  ASSERT_TRUE(store.ReadJSONLFile(repo + "/.tarvo/facts.jsonl").ok());

  if (const auto m = e2e::OneFact(store, "module", "lib")) {
    EXPECT_EQ(m->PropString("pub_package").view(), "app");
    EXPECT_EQ(m->PropString("language").view(), "dart");
  }
  if (const auto w = e2e::OneFact(store, "symbol", "lib/screens.HomeScreen")) {
    EXPECT_EQ(w->PropString("flutter_role").view(), "widget");
    EXPECT_EQ(w->PropString("framework").view(), "flutter");
  }
  bool handledByHome = false;
  for (const facts::Fact& r : e2e::FactsOf(store, "route", "/")) {
    EXPECT_EQ(r.PropString("role").view(), "server");
    EXPECT_TRUE(e2e::Flag(r, "navigation"));
    handledByHome = handledByHome || r.PropString("handler") == "HomeScreen";
  }
  EXPECT_TRUE(handledByHome);
  EXPECT_FALSE(e2e::FactsOf(store, "route", "/details").empty());
  if (const auto r = e2e::OneFact(store, "route", "/users")) {
    EXPECT_EQ(r->PropString("source").view(), "dart-http-client");
    EXPECT_EQ(r->PropString("host").view(), "api.example.com");
    EXPECT_EQ(r->PropString("caller").view(), "lib/api.ApiClient.fetchUsers");
  }
  EXPECT_EQ(e2e::FactsOf(store, "storage", "task_items").size(), 1u);
  if (const auto s = e2e::OneFact(store, "symbol", "lib/services.UserService.loadUsers")) {
    EXPECT_THAT(e2e::Targets(s.value(), "calls"), Contains("lib/api.ApiClient.fetchUsers"));
    EXPECT_TRUE(e2e::Flag(s.value(), "performs_io"));
  }
  if (const auto ref = e2e::OneFact(store, "test_ref", "test/widget_test.dart")) {
    EXPECT_THAT(e2e::Targets(ref.value(), "calls"), Contains("MyApp"));
  }
  const std::string text = engine::testing::Slurp(repo + "/.tarvo/facts.jsonl");
  EXPECT_THAT(text, Not(HasSubstr("s3cr3t")));
  EXPECT_THAT(text, Not(HasSubstr("task_api.g.dart")));
}

}  // namespace
}  // namespace tarvo::cmd
