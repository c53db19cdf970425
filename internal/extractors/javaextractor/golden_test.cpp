// End-to-end runs of Extract over the fixture repositories under testdata/
// (a Spring Boot service in Maven layout, a multi-module Gradle build with
// Kotlin and test sources, a small Dagger application), as the engine
// drives them. The whole output is compared with each expected.jsonl; run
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
#include "internal/extractors/javaextractor/java.h"
#include "internal/facts/testing.h"
#include "internal/extractors/tsutil/testing.h"

namespace tarvo::javaextractor {
namespace {

using facts::testing::FactLines;

// Root of the fixtures, taken from a macro the build has to define. The tests append "/" and a
// fixture name to it, and that path serves both as the repository to extract and as the place of
// its expected.jsonl.
const std::string kJavaGoldenData = TARVO_TESTDATA;

// The files the engine hands over under the built-in configuration, less
// the golden itself.
plugin::FileList javaGoldenFiles(const std::string& root) {
  // Settings come from the built-in defaults alone; this function loads none from root. The ignore
  // list, test globs and output directory all shape which files the walk returns.
  const config::Config cfg = config::Default();
  engine::WalkResult walked = engine::WalkRepo(base::Context(), root, cfg.ignore, cfg.test_globs, cfg.output.dir);
  plugin::FileList files;
  for (std::string& f : walked.files) {
    // The golden sits in the fixture's root, so without this test the extractor would be handed
    // its own expected output as input. The match is on the whole path: a file of the same name in
    // a subdirectory stays in the list. Moving the strings is fine because walked is not read
    // again.
    if (f != "expected.jsonl") files.push_back(std::move(f));
  }
  return files;
}

// Runs a fresh extractor over root and returns its facts as text, with whatever went to stderr
// meanwhile stored in *log. log is written without a check, so it must not be null. A failed
// extraction marks the test as failed and returns an empty string.
std::string javaGoldenRun(const std::string& root, std::string* log) {
  JavaExtractor ex;
  ::testing::internal::CaptureStderr();
  // The file list is built inside this call, so messages from the repository walk are captured
  // too. googletest allows one stderr capture at a time, so each run has to end its own before
  // another begins.
  auto facts = ex.Extract(base::Context(), root, javaGoldenFiles(root));
  *log = ::testing::internal::GetCapturedStderr();
  // EXPECT rather than ASSERT, since ASSERT returns without a value and so compiles only in void
  // functions. Execution goes on after a failure, which is why the next line tests ok() again
  // before dereferencing.
  EXPECT_TRUE(facts.ok());
  return facts.ok() ? FactLines(*facts) : "";
}

// The files are walked in parallel: two runs must write the same lines.
TEST(JavaGoldenFixture, OutputMatchesExpectedAndIsStable) {
  for (const char* name : {"spring", "gradle", "dagger"}) {
    // Adds the fixture's name to failures reported in this pass, including those raised inside the
    // helpers.
    SCOPED_TRACE(name);
    const std::string root = kJavaGoldenData + "/" + name;
    std::string log;
    const std::string got = javaGoldenRun(root, &log);
    // The log is filtered first, and anything that remains fails the test. The text after << is
    // printed only on failure.
    EXPECT_EQ(tsutil::testing::WithoutSyntaxErrorLines(log), "") << "no file of the fixture fails to read";
    std::string again_log;
    // The strings are compared whole, so a change in the order of the lines fails as well as a
    // change in their content. The second log is collected because the helper needs somewhere to
    // put it; only the first is checked.
    EXPECT_EQ(javaGoldenRun(root, &again_log), got) << "a second run differs";
    base::testing::ExpectGoldenFile(root + "/expected.jsonl", got);
  }
}

// What a user looks for first, checked by name so that a refreshed golden
// cannot quietly lose it.
void javaExpectWants(const std::string& fixture, const std::vector<facts::testing::Want>& wants) {
  JavaExtractor ex;
  const std::string root = kJavaGoldenData + "/" + fixture;
  auto facts = ex.Extract(base::Context(), root, javaGoldenFiles(root));
  // ASSERT leaves this helper before *facts is dereferenced, but does not end the calling test:
  // statements placed after a call to it would still run.
  ASSERT_TRUE(facts.ok());
  facts::testing::ExpectWants(*facts, wants);
}

// A directory relative to the fixture root that doubles as a module name and as the prefix of
// symbol names. The constants below are built from it, so it has to stay defined ahead of them.
const std::string kMain = "src/main/java/com/acme/orders";
const std::string kSvc = kMain + "/service";
const std::string kRepo = kMain + "/repo";
// This and kLegacy are file paths, not directories. They fill the optional fifth column of route
// rows, where a path such as "/orders" alone would not say which client the route belongs to.
const std::string kFulfillment = kMain + "/client/FulfillmentClient.java";
const std::string kLegacy = kMain + "/client/LegacyOrdersClient.java";

// Each row gives a fact's kind, its name, a property and the expected value. A value starting with
// "->" names the target of a relation, and "|" joins the entries of a list, as in the two calls
// expected of backfill.
TEST(JavaGoldenFixture, SpringServiceCarriesTheHeadlineFacts) {
  // Symbol names join the directory and the class with a dot, giving
  // "src/main/java/com/acme/orders/web.OrderController", while the fqn row expects the dotted Java
  // name.
  const std::string controller = kMain + "/web.OrderController";
  const std::string ledger = kSvc + ".LedgerService";
  javaExpectWants(
      "spring",
      {
          {"module", kMain, "module_role", "production"},
          {"module", "src/test/java/com/acme/orders/service", "module_role", "test"},
          {"module", kMain, "language", "java"},
          {"symbol", controller, "fqn", "com.acme.orders.web.OrderController"},
          {"symbol", controller, "framework", "spring"},
          {"symbol", controller, "component", "controller"},
          {"symbol", controller, "injects", "->" + kSvc + ".OrderService"},
          {"symbol", kSvc + ".OrderService", "component", "service"},
          {"symbol", kSvc + ".OrderService", "injects", "->" + kRepo + ".OrderRepository"},
          {"symbol", kSvc + ".OrderService", "injects", "->" + kRepo + ".LineRepository"},
          {"symbol", kSvc + ".BillingService", "injects", "->" + kMain + "/client.PaymentsClient"},
          {"symbol", ledger, "injects", "->" + kRepo + ".OrderRepository"},
          {"symbol", kRepo + ".OrderRepository", "component", "repository"},
          {"symbol", kRepo + ".OrderRepository", "io_type", "true"},
          {"dependency", kMain + "/web -> com.acme.orders.service.OrderService", "source", "internal"},
          {"dependency", kMain + "/web -> com.acme.orders.service.OrderService", "imports", "->" + kSvc},
          {"route", "/api/orders/{id}", "method", "GET"},
          {"route", "/api/orders/{id}", "framework", "spring"},
          {"route", "/api/orders/{id}", "handler", controller + ".get"},
          {"route", "/api/orders/{id}", "handled_by", "->" + controller + ".get"},
          {"route", "/api/orders", "method", "POST"},
          {"storage", kMain + "/domain.Order", "storage_kind", "entity"},
          {"storage", kMain + "/domain.Order", "framework", "jpa"},
          {"storage", kMain + "/domain.Order", "table", "orders"},
          {"storage", kMain + "/domain.Order", "table_constant", "ORDERS"},
          {"route", "/orders", "method", "POST", kFulfillment},
          {"route", "/orders", "framework", "resttemplate", kFulfillment},
          {"route", "/orders", "caller", kMain + "/client.FulfillmentClient.submit", kFulfillment},
          {"route", "/orders/{id}", "target_hint", "orders-service", kLegacy},
          {"route", "/orders/{id}", "api", "LegacyOrdersClient", kLegacy},
          {"route", "/orders/{id}", "caller", kMain + "/client.LegacyOrdersClient.get", kLegacy},
          {"route", "/charges", "target_hint", "payments"},
          {"symbol", kSvc + ".OrderService.byStatus", "calls", "->" + kRepo + ".OrderRepository.findByStatus"},
          {"symbol", kSvc + ".OrderService.byStatus", "performs_io", "true"},
          {"symbol", kRepo + ".OrderRepository.findByStatus", "io_direct", "true"},
          {"symbol", kSvc + ".OrderService.all", "io_calls", "orders.findAll"},
          {"symbol", kSvc + ".OrderService.all", "io_direct", "true"},
          {"symbol", ledger + ".record", "io_calls", "jdbcTemplate.update"},
          {"symbol", ledger + ".record", "scaling_loop_depth", "1"},
          // The page loop's fetch counts in a loop, never in a scaling one.
          {"symbol", ledger + ".backfill", "calls_in_loop",
           kRepo + ".OrderRepository.findPage|" + ledger + ".handle"},
          {"symbol", ledger + ".backfill", "calls_in_scaling_loop", ledger + ".handle"},
          {"file_ref", "src/main/resources/META-INF/services/com.acme.orders.spi.OrderListener", "calls",
           "->" + kMain + "/spi.AuditListener"},
          {"file_ref", "src/main/resources/META-INF/dubbo/com.acme.orders.spi.PriceRule", "calls",
           "->" + kMain + "/spi.FlatPriceRule"},
          {"symbol", kMain + "/spi.PriceRule", "dubbo_spi", "true"},
      });
}

// Module names keep the Gradle module's directory, so com.acme.core appears under both
// core/src/main and core/src/test. Imports resolve to a package directory: the one of the constant
// Greeter.DEFAULT_GREETING leads to the same target as the one of its package, and Strings leads
// from Java into the Kotlin source root.
TEST(JavaGoldenFixture, GradleBuildResolvesAcrossModulesAndLanguages) {
  javaExpectWants("gradle", {
                                {"module", "core/src/main/java/com/acme/core", "module_role", "production"},
                                {"module", "core/src/test/java/com/acme/core", "module_role", "test"},
                                {"module", "app/src/main/java/com/acme/app", "module_role", "production"},
                                // A package split between main and test sources resolves to main.
                                {"dependency", "app/src/main/java/com/acme/app -> com.acme.core", "imports",
                                 "->core/src/main/java/com/acme/core"},
                                {"dependency", "app/src/main/java/com/acme/app -> com.acme.core.Greeter.DEFAULT_GREETING",
                                 "imports", "->core/src/main/java/com/acme/core"},
                                {"dependency", "app/src/main/java/com/acme/app -> com.acme.core.util.Strings",
                                 "imports", "->core/src/main/kotlin/com/acme/core/util"},
                                {"dependency", "app/src/main/java/com/acme/app -> com.acme.core.util.Strings",
                                 "source", "internal"},
                                {"dependency", "app/src/main/java/com/acme/app -> com.google.common.collect.ImmutableList",
                                 "source", "external"},
                            });
}

// Checks both directions: AppComponent has di_component but no framework, and MetricsReporter has
// component but no di_component. The value "!" expects the property to be absent.
TEST(JavaGoldenFixture, DaggerRolesStayApartFromSpringOnes) {
  javaExpectWants("dagger", {
                                {"symbol", "src/main/java/com/acme/di.AppModule", "di_module", "true"},
                                {"symbol", "src/main/java/com/acme/di.AppComponent", "di_component", "true"},
                                {"symbol", "src/main/java/com/acme/di.AppComponent", "framework", "!"},
                                {"symbol", "src/main/java/com/acme/di.RequestComponent", "di_component", "true"},
                                // A nested Component.Factory is no component.
                                {"symbol", "src/main/java/com/acme/di.AppComponent.Factory", "di_component", "!"},
                                {"symbol", "src/main/java/com/acme/di.MetricsReporter", "component", "component"},
                                {"symbol", "src/main/java/com/acme/di.MetricsReporter", "di_component", "!"},
                            });
}

// Credentials in a client's URL never reach a fact.
TEST(JavaGoldenFixture, NoFactCarriesTheClientURLsCredentials) {
  std::string log;
  const std::string got = javaGoldenRun(kJavaGoldenData + "/spring", &log);
  // Searches the whole output, so the word would fail the test in any name or path too, not just
  // in a URL.
  EXPECT_THAT(got, ::testing::Not(::testing::HasSubstr("secret")));
  // Empty output would pass the check above; this one shows that the payments client still yielded
  // its fact. It matches the serialized text exactly, with no space after the colon.
  EXPECT_THAT(got, ::testing::HasSubstr("\"target_hint\":\"payments\""));
}

}  // namespace
}  // namespace tarvo::javaextractor
