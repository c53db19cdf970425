// End-to-end runs of Extract over the fixture repositories under testdata/
// (an Android app with Room and Retrofit, a server module registering
// servlets, a library whose calls cross directories and supertype chains),
// as the engine drives them. The whole output is compared with each expected.jsonl; run
// with TARVO_UPDATE_GOLDEN=1 to rewrite them after an intended change, and
// review the diff.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/golden_test.h"
#include "internal/config/config.h"
#include "internal/engine/walk.h"
#include "internal/extractors/kotlinextractor/kotlin.h"
#include "internal/facts/testing.h"
#include "internal/extractors/tsutil/testing.h"

namespace tarvo::kotlinextractor {
namespace {

using facts::testing::FactLines;

const std::string kKotlinGoldenData = TARVO_TESTDATA;

// The files the engine hands over under the built-in configuration, less
// the golden itself.
plugin::FileList kotlinGoldenFiles(const std::string& root) {
  const config::Config cfg = config::Default();
  engine::WalkResult walked = engine::WalkRepo(base::Context(), root, cfg.ignore, cfg.test_globs, cfg.output.dir);
  plugin::FileList files;
  for (std::string& f : walked.files) {
    if (f != "expected.jsonl") files.push_back(std::move(f));
  }
  return files;
}

std::string kotlinGoldenRun(const std::string& root, std::string* log) {
  KotlinExtractor ex;
  ::testing::internal::CaptureStderr();
  auto facts = ex.Extract(base::Context(), root, kotlinGoldenFiles(root));
  *log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(facts.ok());
  return facts.ok() ? FactLines(*facts) : "";
}

// The files are walked in parallel: two runs must write the same lines.
TEST(KotlinGoldenFixture, OutputMatchesExpectedAndIsStable) {
  for (const char* name : {"android", "server", "library"}) {
    SCOPED_TRACE(name);
    const std::string root = kKotlinGoldenData + "/" + name;
    std::string log;
    const std::string got = kotlinGoldenRun(root, &log);
    EXPECT_EQ(tsutil::testing::WithoutSyntaxErrorLines(log), "") << "no file of the fixture fails to read";
    std::string again_log;
    EXPECT_EQ(kotlinGoldenRun(root, &again_log), got) << "a second run differs";
    base::testing::ExpectGoldenFile(root + "/expected.jsonl", got);
  }
}

// What a user looks for first, checked by name so that a refreshed golden
// cannot quietly lose it.
void kotlinExpectWants(const std::string& fixture, const std::vector<facts::testing::Want>& wants) {
  KotlinExtractor ex;
  const std::string root = kKotlinGoldenData + "/" + fixture;
  auto facts = ex.Extract(base::Context(), root, kotlinGoldenFiles(root));
  ASSERT_TRUE(facts.ok());
  facts::testing::ExpectWants(*facts, wants);
}

const std::string kKt = "app/src/main/kotlin/com/example";

TEST(KotlinGoldenFixture, AndroidAppCarriesTheHeadlineFacts) {
  kotlinExpectWants(
      "android",
      {
          {"symbol", kKt + "/app.MainActivity", "android_component", "activity"},
          {"symbol", kKt + "/app.MainActivity", "framework", "android"},
          {"symbol", kKt + "/app.App", "android_component", "application"},
          {"symbol", kKt + "/ui.HomeViewModel", "android_component", "viewmodel"},
          {"symbol", kKt + "/ui.ProfileViewModel", "android_component", "viewmodel"},
          {"symbol", kKt + "/ui.HomeFragment", "android_component", "fragment"},
          {"symbol", kKt + "/work.SyncWorker", "android_component", "worker"},
          {"symbol", kKt + "/di.AppModule", "di_module", "true"},
          {"symbol", kKt + "/ui.HomeScreen", "android_component", "composable"},
          {"storage", kKt + "/data.User", "storage_kind", "entity"},
          {"storage", kKt + "/data.User", "framework", "room"},
          {"storage", kKt + "/data.UserDao", "storage_kind", "dao"},
          {"storage", kKt + "/data.AppDatabase", "storage_kind", "database"},
          {"symbol", kKt + "/data.UserDao.all", "io_direct", "true"},
          {"symbol", kKt + "/data.UserDao.all", "performs_io", "true"},
          {"route", "users/{id}", "method", "GET"},
          {"route", "users/{id}", "framework", "retrofit"},
          {"route", "users/{id}", "api", "UserApi"},
          {"route", "users/{id}", "caller", kKt + "/api.UserApi.user"},
          {"route", "v1/health", "host", "api.example.com"},
          {"route", "v1/health", "external", "true"},
          // Under the Gradle namespace, yet no directory of the repository
          // declares it: an outside (or generated) name, not a made-up path.
          {"dependency", kKt + "/app -> com.example.app.feature.Missing", "source", "external"},
          {"symbol", kKt + "/domain.Service.load", "calls", "->" + kKt + "/data.UserRepo.find"},
          {"symbol", kKt + "/domain.Service.load", "calls_in_loop", kKt + "/data.UserRepo.find"},
          {"symbol", kKt + "/domain.Service.everyone", "calls", "->" + kKt + "/data.BaseRepo.findAll"},
          {"symbol", kKt + "/data.UserRepo", "implements", "->" + kKt + "/data.BaseRepo"},
          {"symbol", kKt + "/data.UserRepository", "injects", "->UserApi"},
          {"module", kKt + "/data", "module_role", "production"},
      });
}

// The room storage fact stands right before its class's symbol.
TEST(KotlinGoldenFixture, RoomStorageComesJustBeforeItsClass) {
  KotlinExtractor ex;
  const std::string root = kKotlinGoldenData + "/android";
  auto facts = ex.Extract(base::Context(), root, kotlinGoldenFiles(root));
  ASSERT_TRUE(facts.ok());
  bool seen = false;
  for (size_t i = 0; i + 1 < facts->size(); ++i) {
    const facts::Fact& f = (*facts)[i];
    if (f.kind != "storage" || f.name != kKt + "/data.User") continue;
    seen = true;
    EXPECT_EQ((*facts)[i + 1].kind, "symbol");
    EXPECT_EQ((*facts)[i + 1].name, kKt + "/data.User");
  }
  EXPECT_TRUE(seen);
}

TEST(KotlinGoldenFixture, ServerAndLibraryCarryTheirHeadlineFacts) {
  kotlinExpectWants("server", {
                                  {"route", "/api", "handler", "HealthServlet::class.java"},
                                  {"route", "/api", "role", "server"},
                                  {"route", "/files/*", "method", "*"},
                              });
  const std::string lib = "src/main/kotlin/com/example/lib";
  kotlinExpectWants("library", {
                                   {"symbol", lib + "/client.Client.warm", "calls", "->" + lib + "/base.Root.ping"},
                                   {"symbol", lib + "/client.Client.warm", "calls", "->" + lib + "/api.Store.put"},
                                   {"symbol", lib + "/forms.O.g", "symbol_kind", "method"},
                                   {"symbol", lib + "/forms.I.b", "symbol_kind", "method"},
                                   {"symbol", lib + "/types.Key", "symbol_kind", "type"},
                                   // What the grammar cannot parse leaves the rest of its file.
                                   {"symbol", lib + "/legacy.After.last", "symbol_kind", "method"},
                                   {"symbol", lib + "/legacy.fallback", "symbol_kind", "function"},
                               });
}

// Credentials in a client's URL never reach a fact, and a script is
// detected but never extracted.
TEST(KotlinGoldenFixture, NoCredentialsAndNoScriptFacts) {
  std::string log;
  const std::string android = kotlinGoldenRun(kKotlinGoldenData + "/android", &log);
  EXPECT_THAT(android, ::testing::Not(::testing::HasSubstr("secret")));
  const std::string server = kotlinGoldenRun(kKotlinGoldenData + "/server", &log);
  EXPECT_THAT(server, ::testing::Not(::testing::HasSubstr(".kts")));
  EXPECT_TRUE(*KotlinExtractor().DetectFiles(kKotlinGoldenData + "/server", {"scripts/deploy.main.kts"}));
}

}  // namespace
}  // namespace tarvo::kotlinextractor
