// End-to-end runs of Extract and ExtractTestRefs over the fixture
// repositories under testdata/ (a Flutter app with go_router, Navigator
// routes, http, dio and retrofit clients, drift and Firestore storage, a
// library with a part file and a widget test; a monorepo of pub packages;
// an auto_route app), as the engine drives them. The whole output is
// compared with each expected.jsonl; run with TARVO_UPDATE_GOLDEN=1 to
// rewrite them after an intended change, and review the diff.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/golden_test.h"
#include "internal/config/config.h"
#include "internal/engine/walk.h"
#include "internal/extractors/dartextractor/driver.h"
#include "internal/facts/testing.h"
#include "internal/extractors/tsutil/testing.h"

namespace tarvo::dartextractor {
namespace {

using facts::testing::FactLines;

const std::string kDartGoldenData = TARVO_TESTDATA;

engine::WalkResult dartGoldenWalk(const std::string& root) {
  const config::Config cfg = config::Default();
  engine::WalkResult walked = engine::WalkRepo(base::Context(), root, cfg.ignore, cfg.test_globs, cfg.output.dir);
  std::erase(walked.files, "expected.jsonl");
  return walked;
}

plugin::FactList dartGoldenFacts(const std::string& root, std::string* log) {
  const engine::WalkResult walked = dartGoldenWalk(root);
  DartExtractor ex;
  ::testing::internal::CaptureStderr();
  auto facts = ex.Extract(base::Context(), root, walked.files);
  auto refs = ex.ExtractTestRefs(base::Context(), root, walked.test_files, walked.files);
  *log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(facts.ok());
  EXPECT_TRUE(refs.ok());
  if (!facts.ok() || !refs.ok()) return {};
  plugin::FactList out = *facts;
  for (const facts::Fact& f : *refs) out.push_back(f);
  return out;
}

// The files are walked in parallel: two runs must write the same lines.
TEST(DartGoldenFixture, OutputMatchesExpectedAndIsStable) {
  for (const char* name : {"flutter_app", "monorepo", "auto_route_app"}) {
    SCOPED_TRACE(name);
    const std::string root = kDartGoldenData + "/" + name;
    std::string log;
    const std::string got = FactLines(dartGoldenFacts(root, &log));
    EXPECT_EQ(tsutil::testing::WithoutSyntaxErrorLines(log), "") << "no file of the fixture fails to read";
    std::string againLog;
    EXPECT_EQ(FactLines(dartGoldenFacts(root, &againLog)), got) << "a second run differs";
    base::testing::ExpectGoldenFile(root + "/expected.jsonl", got);
  }
}

// What a user looks for first, checked by name so that a refreshed golden
// cannot quietly lose it.
TEST(DartGoldenFixture, FlutterAppCarriesTheHeadlineFacts) {
  std::string log;
  const plugin::FactList facts = dartGoldenFacts(kDartGoldenData + "/flutter_app", &log);
  facts::testing::ExpectWants(
      facts, {
                 {"module", "lib", "pub_package", "app"},
                 {"symbol", "lib/screens.HomeScreen", "flutter_role", "widget"},
                 {"symbol", "lib/screens.HomeScreen", "framework", "flutter"},
                 {"symbol", "lib/screens._HomeScreenState", "flutter_role", "widget_state"},
                 // The part file sees its library's flutter import.
                 {"symbol", "lib/models.UserCard", "flutter_role", "widget"},
                 {"route", "/", "handled_by", "->HomeScreen", "lib/router.dart"},
                 {"route", "/", "navigation", "true", "lib/router.dart"},
                 {"route", "/details", "role", "server", "lib/main.dart"},
                 {"route", "/home", "path_ref", "!"},
                 {"route", "/settings", "framework", "go_router"},
                 {"route", "/users", "source", "dart-http-client"},
                 {"route", "/users", "host", "api.example.com"},
                 {"route", "/users", "caller", "lib/api.ApiClient.fetchUsers"},
                 {"route", "/v1/orders", "host", "orders.example.com:8443"},
                 {"route", "/tasks/{id}", "handler", "getTask"},
                 {"storage", "task_items", "class", "lib/data.TaskItems"},
                 {"storage", "tag_list", "framework", "drift"},
                 {"storage", "orders", "framework", "firestore"},
                 {"symbol", "lib/services.UserService.loadUsers", "calls", "->lib/api.ApiClient.fetchUsers"},
                 {"symbol", "lib/services.UserService.loadUsers", "performs_io", "true"},
                 {"symbol", "lib/api.ApiClient.fetchUsers", "performs_io", "!"},
                 {"test_ref", "test/widget_test.dart", "calls", "->MyApp"},
             });
  EXPECT_EQ(facts::testing::FactLines(facts).find("s3cr3t"), std::string::npos);
}

}  // namespace
}  // namespace tarvo::dartextractor
