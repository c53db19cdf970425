// End-to-end runs of Extract and ExtractTestRefs over the fixture
// repositories under testdata/ (an sbt multi-module build with Pekko,
// http4s and Play routes, Slick, Kafka topics, sttp and Play WS clients
// and a ScalaTest spec; a Maven build naming Scala without a source), as
// the engine drives them. The whole output is compared with each
// expected.jsonl; run with TARVO_UPDATE_GOLDEN=1 to rewrite them after an
// intended change, and review the diff.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/golden_test.h"
#include "internal/config/config.h"
#include "internal/engine/walk.h"
#include "internal/extractors/scalaextractor/scala.h"
#include "internal/facts/testing.h"
#include "internal/extractors/tsutil/testing.h"

namespace tarvo::scalaextractor {
namespace {

using facts::testing::FactLines;

const std::string kScalaGoldenData = TARVO_TESTDATA;

// The files the engine hands over under the built-in configuration, less
// the golden itself: the sources, and apart the test files.
engine::WalkResult scalaGoldenWalk(const std::string& root) {
  const config::Config cfg = config::Default();
  engine::WalkResult walked = engine::WalkRepo(base::Context(), root, cfg.ignore, cfg.test_globs, cfg.output.dir);
  std::erase(walked.files, "expected.jsonl");
  return walked;
}

// The extraction's facts followed by the test references, as the engine
// gathers them.
plugin::FactList scalaGoldenFacts(const std::string& root, std::string* log) {
  const engine::WalkResult walked = scalaGoldenWalk(root);
  ScalaExtractor ex;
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
TEST(ScalaGoldenFixture, OutputMatchesExpectedAndIsStable) {
  for (const char* name : {"sbt", "maven"}) {
    SCOPED_TRACE(name);
    const std::string root = kScalaGoldenData + "/" + name;
    std::string log;
    const std::string got = FactLines(scalaGoldenFacts(root, &log));
    EXPECT_EQ(tsutil::testing::WithoutSyntaxErrorLines(log), "") << "no file of the fixture fails to read";
    std::string againLog;
    EXPECT_EQ(FactLines(scalaGoldenFacts(root, &againLog)), got) << "a second run differs";
    base::testing::ExpectGoldenFile(root + "/expected.jsonl", got);
  }
}

const std::string kCore = "core/src/main/scala/com/acme/core";
const std::string kApi = "api/src/main/scala/com/acme/api";

// What a user looks for first, checked by name so that a refreshed golden
// cannot quietly lose it.
TEST(ScalaGoldenFixture, SbtBuildCarriesTheHeadlineFacts) {
  std::string log;
  const plugin::FactList facts = scalaGoldenFacts(kScalaGoldenData + "/sbt", &log);
  facts::testing::ExpectWants(
      facts,
      {
          {"module", kCore + "/model", "jvm_module", "core"},
          {"module", kApi, "jvm_module", "api"},
          {"module", kApi, "module_role", "production"},
          {"symbol", kCore + "/model.User", "fqn", "com.acme.core.model.User"},
          {"symbol", kCore + "/model.User", "case_class", "true"},
          {"symbol", kCore + "/model.User", "data_holder", "true"},
          {"symbol", kCore + "/model.Anonymous", "case_class", "true"},
          {"symbol", kCore + "/model.Anonymous", "data_holder", "!"},
          {"symbol", kCore + "/model.Status", "sealed", "true"},
          {"symbol", kCore + "/model.Status", "scala_object", "!"},
          {"symbol", kCore + "/model.Role", "symbol_kind", "enum"},
          {"symbol", kCore + "/model.Role.Guest", "enum_case", "true"},
          {"symbol", kCore + "/model.UserRepo", "abstract", "true"},
          {"symbol", kCore + "/model.UserId", "symbol_kind", "type"},
          {"symbol", kCore + ".core", "scala_package_object", "true"},
          {"symbol", kCore + ".core", "fqn", "com.acme.core"},
          {"symbol", kCore + "/service.given_Ordering", "scala_given", "true"},
          {"symbol", kCore + "/service.given_Ordering", "anonymous", "true"},
          {"symbol", kCore + "/service.userShow", "scala_given", "true"},
          {"symbol", kCore + "/service.userShow.show", "receiver", "userShow"},
          {"symbol", kCore + "/service.label", "scala_extension", "true"},
          // Targets rewritten to the repository's own names.
          {"symbol", kCore + "/service.UserService.loadAll", "calls", "->" + kCore + "/model.UserRepo.load"},
          {"symbol", kCore + "/service.UserService.loadAll", "calls", "->" + kCore + "/model.User.empty"},
          {"symbol", kCore + "/service.UserService.fresh", "instantiates", "->" + kCore + "/service.UserService"},
          {"symbol", kCore + "/service.UserService.fresh", "instantiates",
           "->core/src/main/java/com/acme/util.Clock"},
          {"dependency", kCore + "/service -> com.acme.core.model.User", "source", "internal"},
          {"dependency", kCore + "/service -> com.acme.core.model.User", "imports", "->" + kCore + "/model"},
          {"dependency", kCore + "/service -> com.acme.util.Clock", "source", "internal"},
          {"dependency", kCore + "/model -> scala.concurrent.Future", "source", "stdlib"},
          // A map over a collection scales, a for with yield does not.
          {"symbol", kCore + "/service.UserService.loadAll", "scaling_loop_depth", "1"},
          {"symbol", kCore + "/service.UserService.loadAll", "calls_in_scaling_loop",
           "com.acme.core.model.UserRepo.load"},
          {"symbol", kCore + "/service.UserService.names", "loop_count", "1"},
          {"symbol", kCore + "/service.UserService.names", "scaling_loop_depth", "0"},
          {"symbol", kCore + "/service.UserService.touch", "scaling_loop_depth", "1"},
          {"symbol", kCore + "/service.UserService.first", "scaling_loop_depth", "0"},
          {"symbol", kCore + "/service.UserService.audit", "loop_count", "!"},
          {"symbol", kCore + "/db.Db.byId", "io_direct", "true"},
          {"symbol", kCore + "/db.Db.byId", "performs_io", "true"},
          // Pekko, http4s and Play routes.
          {"route", "/api/users/:intnumber", "method", "GET"},
          {"route", "/api/users/:intnumber", "framework", "pekko-http"},
          {"route", "/api/users/:intnumber", "path_unresolved", "true"},
          {"route", "/health", "method", "GET", kApi + "/Routes.scala"},
          {"route", "/health", "method", "*", kApi + "/Clients.scala"},  // ws.url names no verb
          {"route", "/hello/:name", "framework", "http4s"},
          {"route", "/users/:id", "handler", "controllers.Users.show"},
          {"route", "/admin/dashboard", "handler", "controllers.Admin.dash"},
          {"route", "/admin/users", "handler", "controllers.Admin.users"},
          {"route", "/v2/status", "unmounted", "true"},
          // Storage, topics and clients.
          {"storage", "users", "framework", "slick"},
          {"storage", "users", "storage_kind", "table"},
          {"storage", "users.created", "declared_as", "UserCreatedTopic"},
          {"storage", "users.created", "storage_kind", "topic"},
          {"storage", "users-dlq", "declared_as", "DLQ_QUEUE"},
          {"route", "/api/users", "source", "scala-http-client"},
          {"route", "/api/users", "role", "client"},
          {"route", "https://api.example.com:8443/v1/orders", "host", "api.example.com:8443"},
          {"route", "https://api.example.com:8443/v1/orders", "external", "true"},
          {"test_ref", "src/test/scala/com/acme/UserServiceSpec.scala", "calls", "->UserService"},
          {"test_ref", "src/test/scala/com/acme/UserServiceSpec.scala", "calls", "->svc.loadAll"},
      });
}

// Credentials and query strings in a client's URL never reach a fact, the
// build definition is never extracted and the unmounted router's routes
// come with the mounted ones.
TEST(ScalaGoldenFixture, NoCredentialsNoBuildDefinitionFacts) {
  std::string log;
  const std::string sbt = FactLines(scalaGoldenFacts(kScalaGoldenData + "/sbt", &log));
  EXPECT_THAT(sbt, ::testing::Not(::testing::HasSubstr("token")));
  EXPECT_THAT(sbt, ::testing::Not(::testing::HasSubstr("secret")));
  EXPECT_THAT(sbt, ::testing::Not(::testing::HasSubstr("build.sbt")));
}

// A Maven build that names Scala is detected without a source, and gives
// nothing.
TEST(ScalaGoldenFixture, MavenBuildIsDetectedWithoutSources) {
  const std::string root = kScalaGoldenData + "/maven";
  ScalaExtractor ex;
  EXPECT_TRUE(ex.DetectFiles(root, scalaGoldenWalk(root).files).value());
  EXPECT_TRUE(ex.Detect(root).value());
}

}  // namespace
}  // namespace tarvo::scalaextractor
