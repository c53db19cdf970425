// The Angular workspace under testdata/angular-workspace through the whole
// extractor: an NgModule application and a standalone one in one
// angular.json, their router configurations composed across lazy files,
// templates resolved against the selector index, injection, module members
// and HttpClient requests. The output is compared with expected.jsonl
// (TARVO_UPDATE_GOLDEN=1 rewrites it); the facts a user looks for first are
// also checked by name, so that a refreshed golden cannot quietly lose them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "internal/base/fs.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/testutil.h"
#include "internal/facts/testing.h"
#include "internal/extractors/tsutil/testing.h"

namespace tarvo::tsextractor::angular_fixture_test {
namespace {

const std::string kWorkspace = testing::kTestdata + "/angular-workspace";

std::vector<facts::Fact> extractWorkspace(std::string* log = nullptr) {
  std::vector<std::string> files = detectnames::Walk(kWorkspace);
  std::erase(files, "expected.jsonl");
  TSExtractor ts;
  ::testing::internal::CaptureStderr();
  auto facts = ts.Extract(base::Context(), kWorkspace, files);
  const std::string err = ::testing::internal::GetCapturedStderr();
  if (log != nullptr) *log = err;
  EXPECT_TRUE(facts.ok());
  return facts.ok() ? std::move(*facts) : std::vector<facts::Fact>{};
}

// Route composition and template resolution run after the parallel per-file
// pass: two runs must still write the same lines.
TEST(AngularFixture, OutputMatchesExpectedAndIsStable) {
  std::string log;
  const std::string got = facts::testing::FactLines(extractWorkspace(&log));
  EXPECT_EQ(tsutil::testing::WithoutSyntaxErrorLines(log), "") << "no file of the fixture fails to read";
  EXPECT_EQ(facts::testing::FactLines(extractWorkspace()), got) << "a second run differs";
  const std::string expected_path = kWorkspace + "/expected.jsonl";
  if (const char* update = std::getenv("TARVO_UPDATE_GOLDEN"); update && *update) {
    std::ofstream(expected_path, std::ios::binary) << got;
    GTEST_SKIP() << "rewrote " << expected_path;
  }
  auto want = base::read_file(expected_path);
  ASSERT_TRUE(want.ok()) << expected_path << " is missing: run with TARVO_UPDATE_GOLDEN=1";
  EXPECT_EQ(got, *want);
}

const std::string kPortal = "projects/portal/src/app";

TEST(AngularFixture, WorkspaceCarriesTheHeadlineFacts) {
  facts::testing::ExpectWants(
      extractWorkspace(),
      {
          // Page routes, composed through the lazy children of both
          // applications and through the enum path constants.
          {"route", "/home", "framework", "angular"},
          {"route", "/home", "handled_by", "->src/app.HomeComponent"},
          {"route", "/admin/users/:id", "framework", "angular"},
          {"route", "/admin/users/:id", "type", "page"},
          {"route", "/admin/users/:id", "handled_by", "->src/app/admin.UserDetailComponent"},
          {"route", "/admin/users/:id", "mount_composed", "true"},
          {"route", "/admin/users/:id", "depends_on", "->src/app.AuthGuard"},
          {"route", "/admin/catalog/category/:slug", "mount_composed", "true"},
          {"route", "/settings", "handled_by", "->src/app/settings.SettingsComponent"},
          {"route", "/dashboard", "handled_by", "->" + kPortal + ".DashboardComponent"},
          {"route", "/reports/:year", "handled_by", "->" + kPortal + "/reports.ReportListComponent"},
          {"route", "/reports/:year", "mount_composed", "true"},
          // Roles, selectors and what the templates use.
          {"symbol", "src/app.AppComponent", "web_component", "component"},
          {"symbol", "src/app.AppComponent", "angular_selector", "app-root"},
          {"symbol", "src/app.AppComponent", "angular_template_url", "src/app/app.component.html"},
          {"symbol", "src/app.AppComponent", "calls", "->src/app.AppComponent.refresh"},
          {"symbol", "src/app.AppComponent", "calls", "->src/app.HighlightDirective"},
          {"symbol", "src/app.AppComponent", "calls", "->src/app.ShortDatePipe"},
          {"symbol", "src/app.HomeComponent", "calls", "->src/app/user-card.UserCardComponent"},
          {"symbol", "src/app/admin.UserDetailComponent", "angular_inline_template", "true"},
          {"symbol", "src/app/admin.UserDetailComponent", "calls", "->src/app/admin.UserDetailComponent.reload"},
          {"symbol", "src/app/admin.UserDetailComponent", "calls", "->src/app/user-card.UserCardComponent"},
          {"symbol", "src/app/admin.UserDetailComponent", "angular_router_links", "/home"},
          {"symbol", kPortal + ".DashboardComponent", "calls", "->" + kPortal + "/reports.ReportListComponent"},
          {"symbol", kPortal + ".DashboardComponent", "angular_standalone", "true"},
          {"symbol", "src/app.HighlightDirective", "web_component", "directive"},
          {"symbol", "src/app.HighlightDirective", "angular_selector", "[appHighlight]"},
          {"symbol", "src/app.ShortDatePipe", "web_component", "pipe"},
          {"symbol", "src/app.ShortDatePipe", "angular_pipe_name", "shortDate"},
          {"symbol", "src/app.UserService", "web_component", "service"},
          // Injection by constructor and by inject(), NgModule members.
          {"symbol", "src/app.HomeComponent", "injects", "->src/app.UserService"},
          {"symbol", "src/app/admin.UserDetailComponent", "injects", "->src/app.UserService"},
          {"symbol", kPortal + ".DashboardComponent", "injects", "->" + kPortal + ".SessionService"},
          {"symbol", kPortal + "/reports.ReportListComponent", "injects", "->" + kPortal + ".ReportService"},
          {"symbol", "src/app.AppModule", "web_component", "ng_module"},
          {"symbol", "src/app.AppModule", "depends_on", "->src/app.AppComponent"},
          {"symbol", "src/app.AppModule", "depends_on", "->src/app.ShortDatePipe"},
          {"symbol", "src/app.AppModule", "depends_on", "->src/app.AppRoutingModule"},
          {"symbol", "src/app.AppModule", "depends_on", "->src/app.UserService"},
          {"symbol", kPortal + ".DashboardComponent", "depends_on", "->" + kPortal + "/reports.ReportListComponent"},
          // HttpClient requests, their paths built from class constants.
          {"route", "/api/users", "role", "client"},
          {"route", "/api/users", "api", "angular-httpclient"},
          {"route", "/api/users", "caller", "src/app.UserService.getUsers"},
          {"route", "/api/users/{}", "caller", "src/app.UserService.getUser"},
          {"route", "/api/reports/summary", "caller", kPortal + ".ReportService.summary"},
          // Modules under their workspace project.
          {"module", "src/app", "workspace_project", "shop"},
          {"module", "src/app/admin", "workspace_project", "shop"},
          {"module", kPortal, "workspace_project", "portal"},
          // Coverage of each concern.
          {"extraction", "typescript:angular-di", "edge_coverage", ""},
          {"extraction", "typescript:angular-routes", "unresolved_macros", "redirect_or_config=1"},
          {"extraction", "typescript:angular-templates", "unresolved_macros", "unknown_pipe=2"},
          {"extraction", "typescript:angular-requests", "edge_coverage", ""},
      });
}

}  // namespace
}  // namespace tarvo::tsextractor::angular_fixture_test
