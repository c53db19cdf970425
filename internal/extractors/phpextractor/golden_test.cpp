// End-to-end runs of Extract over the fixture repositories under testdata/
// (a plain library, a metrics fixture with the loop cases, a Laravel
// application whose calls bind through typed receivers, a WordPress plugin
// whose imports couple its directories, a Laravel application with route
// files, mounts, resources and models, a mount graph that fans out past the
// stack cap, a Symfony application, a WordPress plugin with hooks and a
// library of HTTP client calls), as the engine drives them. The
// whole output is compared with each expected.jsonl; run with
// TARVO_UPDATE_GOLDEN=1 to rewrite them after an intended change, and
// review the diff.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/golden_test.h"
#include "internal/config/config.h"
#include "internal/engine/walk.h"
#include "internal/extractors/phpextractor/php.h"
#include "internal/facts/testing.h"

namespace tarvo::phpextractor {
namespace {

using facts::testing::FactLines;

// The fixture root comes from a macro set by the build, and each test appends a fixture's
// directory name to it.
const std::string kPHPGoldenData = TARVO_TESTDATA;

// Runs walk, detection and extraction on one fixture with the default configuration. It returns
// the facts and stores in log what Extract wrote to stderr.
plugin::FactList phpGoldenFacts(const std::string& root, std::string* log) {
  const config::Config cfg = config::Default();
  engine::WalkResult walked = engine::WalkRepo(base::Context(), root, cfg.ignore, cfg.test_globs, cfg.output.dir);
  // The golden lies inside the fixture root, so the walk can list it. It is dropped here so that
  // the expected output does not become input to the run it checks.
  std::erase(walked.files, "expected.jsonl");
  PHPExtractor ex;
  // Every fixture must be recognised as PHP from its walked files, before any extraction is tried.
  EXPECT_TRUE(ex.DetectFiles(root, walked.files).value());
  ::testing::internal::CaptureStderr();
  // Capturing starts only after the walk and the detection, so the log compared by the golden test
  // holds the extractor's messages alone.
  auto facts = ex.Extract(base::Context(), root, walked.files);
  *log = ::testing::internal::GetCapturedStderr();
  // This check does not stop the run. On failure the empty list returned below goes on to the
  // caller, whose own comparisons then fail as well.
  EXPECT_TRUE(facts.ok());
  return facts.ok() ? *facts : plugin::FactList{};
}

// The files are walked in parallel: two runs must write the same lines.
TEST(PHPGoldenFixture, OutputMatchesExpectedAndIsStable) {
  struct Case {
    const char* name;
    std::vector<std::string> logs;  // each logged line holds one of these, in order
  };
  // An empty log list is a check too: that fixture must write nothing to stderr. Only mountfan and
  // symfony expect messages, one for the stack cap and two for route configuration that is
  // skipped.
  const std::vector<Case> cases = {
      {"library", {}},
      {"metrics", {}},
      {"receivers", {}},
      {"imports", {}},
      {"laravel", {}},
      {"mountfan", {"route file routes/l9.php is mounted under more than 256 scope stacks"}},
      {"symfony",
       {"skipping Symfony routes in config/routes/broken.yaml: line 3", "skipping Symfony routes in config/routes/entity.xml: line 6"}},
      {"wordpress", {}},
      {"clients", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = kPHPGoldenData + "/" + c.name;
    std::string log;
    const std::string got = FactLines(phpGoldenFacts(root, &log));
    std::vector<std::string> lines;
    // Splits the log at newlines. "a\nb\n" gives "a" and "b" with no empty line for the final
    // newline, and an empty log gives no lines. For a last line without a newline, end is npos and
    // substr clamps the length.
    for (size_t start = 0; start < log.size();) {
      const size_t end = log.find('\n', start);
      lines.push_back(log.substr(start, end - start));
      start = end == std::string::npos ? log.size() : end + 1;
    }
    // This has to be an ASSERT, since the loop below indexes c.logs by the position of each logged
    // line. A mismatch ends the test, so the fixtures after it are not compared.
    ASSERT_EQ(lines.size(), c.logs.size()) << log;
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_THAT(lines[i], ::testing::HasSubstr(c.logs[i]));
    // The second run needs somewhere to put its log, but only its facts are compared with the
    // first run.
    std::string againLog;
    EXPECT_EQ(FactLines(phpGoldenFacts(root, &againLog)), got) << "a second run differs";
    // The golden is compared last and with the first run's output. An unstable order therefore
    // shows up as a difference between runs as well as a possible golden mismatch.
    base::testing::ExpectGoldenFile(root + "/expected.jsonl", got);
  }
}

// What a user looks for first, checked by name so that a refreshed golden
// cannot quietly lose it.
TEST(PHPGoldenFixture, FixturesCarryTheHeadlineFacts) {
  // Each call overwrites this log and the test does not read it. Messages are checked by the
  // golden test above.
  std::string log;
  // Each row gives a fact's kind, its name, a key and the text expected for it. The rows are a
  // selection, so the fixture may produce many more facts. The library rows cover both symbol
  // facts and the dependencies between directories.
  facts::testing::ExpectWants(
      phpGoldenFacts(kPHPGoldenData + "/library", &log),
      {
          {"symbol", "Acme\\Geometry\\Shapes\\Named", "trait", "true"},
          {"symbol", "Acme\\Geometry\\Shapes\\Square", "implements", "->Acme\\Geometry\\Shapes\\Polygon"},
          {"symbol", "Acme\\Geometry\\Shapes\\Polygon", "implements", "->Acme\\Geometry\\Shapes\\Named"},
          {"symbol", "Acme\\Geometry\\Shapes\\Polygon", "injects", "->Psr\\Log\\LoggerInterface"},
          {"symbol", "Acme\\Geometry\\Shapes\\Polygon", "names", "->Acme\\Geometry\\Util\\Math"},
          {"symbol", "Acme\\Geometry\\Shapes\\Polygon::$count", "visibility", "private"},
          {"symbol", "Acme\\Geometry\\Shapes\\Polygon::UNIT", "exported", "true"},
          {"symbol", "Acme\\Geometry\\Shapes\\Unit::Inch", "enum_case", "true"},
          {"symbol", "Acme\\Geometry\\Util\\EPSILON", "symbol_kind", "constant"},
          {"symbol", "Acme\\Geometry\\Shapes\\Polygon::perimeter", "calls", "->Acme\\Geometry\\Util\\clamp"},
          {"dependency", "src/Shapes -> Acme\\Geometry\\Util\\Format", "source", "internal"},
          {"dependency", "src/Shapes -> Psr\\Log\\LoggerInterface", "source", "external"},
          {"dependency", "src/Shapes -> src/Util", "synthetic_coupling", "true"},
          {"file_ref", "src/shapes.php", "names", "->Acme\\Geometry\\Shapes\\Square"},
          {"module", "src/Shapes", "framework", "!"},
      });
  // The values for build keep the number of loops, 6, apart from how deeply they nest, 2. The row
  // for poll expects a scaling depth of 0, and walk is expected to be both recursive and one
  // scaling level deep.
  facts::testing::ExpectWants(phpGoldenFacts(kPHPGoldenData + "/metrics", &log),
                              {
                                  {"symbol", "Acme\\Reports\\Report::build", "loop_depth", "2"},
                                  {"symbol", "Acme\\Reports\\Report::build", "scaling_loop_depth", "2"},
                                  {"symbol", "Acme\\Reports\\Report::build", "loop_count", "6"},
                                  {"symbol", "Acme\\Reports\\Report::build", "io_direct", "true"},
                                  {"symbol", "Acme\\Reports\\Report::poll", "scaling_loop_depth", "0"},
                                  {"symbol", "Acme\\Reports\\Report::walk", "recursive_self", "true"},
                                  {"symbol", "Acme\\Reports\\Report::walk", "scaling_loop_depth", "1"},
                                  {"symbol", "Acme\\Reports\\load", "io_direct", "true"},
                                  {"symbol", "Acme\\Reports\\report", "performs_io", "true"},
                              });
  // Calls through typed receivers must end at a named method. The rows expect run to reach now on
  // the Clock contract and also on SystemClock, so a change that keeps only one of the two targets
  // fails here.
  facts::testing::ExpectWants(phpGoldenFacts(kPHPGoldenData + "/receivers", &log),
                              {
                                  {"symbol", "App\\Service::run", "calls", "->App\\Mail\\Mailer::send"},
                                  {"symbol", "App\\Service::run", "calls", "->App\\Mail\\Transport::format"},
                                  {"symbol", "App\\Service::run", "calls", "->App\\Contracts\\Clock::now"},
                                  {"symbol", "App\\Service::run", "calls", "->App\\Contracts\\SystemClock::now"},
                                  {"symbol", "App\\Service::run", "calls", "->App\\Journal::record"},
                                  {"symbol", "App\\Service::run", "performs_io", "true"},
                                  {"symbol", "App\\Services\\Billing::charge", "calls", "->App\\Models\\Invoice::save"},
                                  {"symbol", "App\\Services\\Billing::charge", "calls", "->App\\Services\\Receipt::render"},
                                  {"dependency", "app/Services -> app/Models", "source", "internal"},
                                  {"module", "app/Services", "framework", "laravel"},
                              });
  // Some handlers appear twice, as plain text under handler and as a link under handled_by. The
  // CommentController handler is expected without a namespace. The two storage names show both
  // outcomes for tables: User gives "users", marked as derived, and Post gives "blog_posts".
  facts::testing::ExpectWants(
      phpGoldenFacts(kPHPGoldenData + "/laravel", &log),
      {
          {"route", "/api/user", "handler", "App\\Http\\Controllers\\UserController::show"},
          {"route", "/api/user", "handled_by", "->App\\Http\\Controllers\\UserController::show"},
          {"route", "/admin/users", "handled_by", "->App\\Http\\Controllers\\Controller::index"},
          {"route", "/photos/{photo}/edit", "action", "edit"},
          {"route", "/comments/{comment}", "handler", "CommentController::show"},
          {"route", "/user-profiles/{profile}", "action", "show"},
          {"route", "/old", "handler", "Legacy\\OldController::index"},
          {"route", "/b/a", "handler", "App\\Http\\Controllers\\UserController::show"},
          {"storage", "App\\Models\\User", "table", "users"},
          {"storage", "App\\Models\\User", "table_source", "derived"},
          {"storage", "App\\Models\\Post", "table", "blog_posts"},
          {"association", "App\\Models\\User::posts", "macro", "hasMany"},
          {"association", "App\\Models\\User::posts", "target", "App\\Models\\Post"},
      });
  // These facts must survive although the golden test expects two configuration files of this
  // fixture to be skipped, so a broken file must not cost the routes of the others. The last row
  // also carries the path of a configuration file.
  facts::testing::ExpectWants(
      phpGoldenFacts(kPHPGoldenData + "/symfony", &log),
      {
          {"route", "/blog/{slug}", "handled_by", "->App\\Controller\\BlogController::show"},
          {"route", "/blog/new", "method", "POST"},
          {"route", "/legacy/report", "name", "legacy_report"},
          {"route", "/blog", "source", "symfony-config"},
          {"route", "/_profiler", "handler", "web_profiler.controller.profiler::homeAction", "config/routes/dev/routes.xml"},
      });
  // Hooks and REST registrations are both route facts here. The prefix in the name, ACTION or
  // REST, tells them apart.
  facts::testing::ExpectWants(phpGoldenFacts(kPHPGoldenData + "/wordpress", &log),
                              {
                                  {"route", "ACTION init", "callback", "my_init"},
                                  {"route", "REST greeter/v1", "hook", "register_rest_route"},
                              });
  // Outgoing HTTP calls are recorded as route facts too, with the client library under framework.
  // Variable path parts are expected as {}, as in "/invoices/{}". The seed file read by
  // file-get-contents keeps its relative path without a leading slash.
  facts::testing::ExpectWants(phpGoldenFacts(kPHPGoldenData + "/clients", &log),
                              {
                                  {"route", "/invoices/{}", "target_hint", "billing"},
                                  {"route", "/invoices/{}", "api", "BillingClient"},
                                  {"route", "/payments", "source", "php-http-client"},
                                  {"route", "/me/{}", "framework", "laravel-http"},
                                  {"route", "/sessions/current", "framework", "symfony-httpclient"},
                                  {"route", "/api/items", "framework", "curl"},
                                  {"route", "data/seed.json", "framework", "file-get-contents"},
                              });
  // Missing and Cart share the namespace Shop\Includes, yet one is expected as external and the
  // other as internal, so the prefix alone must not decide the source. The remaining dependency
  // rows tie directories to each other.
  facts::testing::ExpectWants(
      phpGoldenFacts(kPHPGoldenData + "/imports", &log),
      {
          {"dependency", "wp-content/plugins/shop -> Shop\\Includes\\Missing", "source", "external"},
          {"dependency", "wp-content/plugins/shop -> Shop\\Includes\\Cart", "source", "internal"},
          {"dependency", "wp-content/plugins/shop -> wp-content/plugins/shop/includes", "framework", "wordpress"},
          {"dependency", "wp-content/plugins/shop -> lib", "imports", "->lib"},
          {"dependency", "wp-content/plugins/shop/includes -> lib", "synthetic_coupling", "true"},
          {"dependency", "wp-content/plugins/shop/admin -> wp-content/plugins/shop/includes", "source", "internal"},
          {"symbol", "shop_boot", "io_direct", "true"},
          {"module", "lib", "framework", "wordpress"},
      });
}

}  // namespace
}  // namespace tarvo::phpextractor
