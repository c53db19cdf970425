// What a user sees after a full snapshot of a small Angular workspace: page
// routes composed through lazy children and handled by their components,
// components with their selectors and the components, members and pipes
// their templates use, injection and NgModule edges, HttpClient requests
// with their callers, modules under their workspace project, and the
// coverage of each Angular concern.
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

// Copies a fixture workspace into a temporary directory, generates a snapshot of it, loads the
// resulting facts.jsonl into a store and looks facts up by kind and name. Generation and loading
// are fatal checks, since every later lookup depends on them; the lookups themselves use non-fatal
// expectations, so one run can show several mismatches. This path serves both as a module name and
// as the prefix of the symbols declared below it.
const std::string kAngularPortal = "projects/portal/src/app";

TEST(AngularEndToEnd, ASnapshotOfAWorkspaceCarriesRoutesComponentsInjectionAndRequests) {
  TempDir t;
  const std::string repo = e2e::CopyFixture(TARVO_ANGULAR_WORKSPACE_FIXTURE, t.path() + "/repo");
  const e2e::Generated run = e2e::Generate(repo, t.path() + "/home");
  ASSERT_EQ(run.exit_code, 0) << run.log;

  facts::Store store;
  ASSERT_TRUE(store.ReadJSONLFile(repo + "/.tarvo/facts.jsonl").ok());

  // The if only guards the dereference: without a fact the block is skipped and the following
  // lookups still run.
  if (const auto r = e2e::OneFact(store, "route", "/admin/users/:id")) {
    EXPECT_EQ(r->PropString("framework").view(), "angular");
    EXPECT_EQ(r->PropString("type").view(), "page");
    EXPECT_TRUE(e2e::Flag(*r, "mount_composed"));
    EXPECT_THAT(e2e::Targets(*r, "handled_by"), Contains("src/app/admin.UserDetailComponent"));
  }
  if (const auto r = e2e::OneFact(store, "route", "/reports/:year")) {
    EXPECT_TRUE(e2e::Flag(*r, "mount_composed"));
    // Symbol names are the directory, a dot and the declared name, so this expands to
    // projects/portal/src/app/reports.ReportListComponent.
    EXPECT_THAT(e2e::Targets(*r, "handled_by"), Contains(kAngularPortal + "/reports.ReportListComponent"));
  }
  if (const auto c = e2e::OneFact(store, "symbol", "src/app.AppComponent")) {
    EXPECT_EQ(c->PropString("web_component").view(), "component");
    EXPECT_EQ(c->PropString("angular_selector").view(), "app-root");
    // One calls relation carries a component's own members as well as the directives and pipes it
    // uses; Contains lets further targets be present.
    EXPECT_THAT(e2e::Targets(*c, "calls"), Contains("src/app.AppComponent.refresh"));
    EXPECT_THAT(e2e::Targets(*c, "calls"), Contains("src/app.HighlightDirective"));
    EXPECT_THAT(e2e::Targets(*c, "calls"), Contains("src/app.ShortDatePipe"));
  }
  if (const auto c = e2e::OneFact(store, "symbol", "src/app.HomeComponent")) {
    EXPECT_THAT(e2e::Targets(*c, "injects"), Contains("src/app.UserService"));
    EXPECT_THAT(e2e::Targets(*c, "calls"), Contains("src/app/user-card.UserCardComponent"));
  }
  if (const auto c = e2e::OneFact(store, "symbol", kAngularPortal + ".DashboardComponent")) {
    EXPECT_THAT(e2e::Targets(*c, "injects"), Contains(kAngularPortal + ".SessionService"));
  }
  if (const auto m = e2e::OneFact(store, "symbol", "src/app.AppModule")) {
    EXPECT_EQ(m->PropString("web_component").view(), "ng_module");
    EXPECT_THAT(e2e::Targets(*m, "depends_on"), Contains("src/app.AppComponent"));
    EXPECT_THAT(e2e::Targets(*m, "depends_on"), Contains("src/app.UserService"));
  }
  // This route is a request made by the application, not a page it serves: role tells the two
  // apart, and caller names the method that sends it.
  if (const auto r = e2e::OneFact(store, "route", "/api/users")) {
    EXPECT_EQ(r->PropString("role").view(), "client");
    EXPECT_EQ(r->PropString("caller").view(), "src/app.UserService.getUsers");
  }
  if (const auto m = e2e::OneFact(store, "module", "src/app")) {
    // The name shop does not occur in the module's path, whereas portal below does.
    EXPECT_EQ(m->PropString("workspace_project").view(), "shop");
  }
  if (const auto m = e2e::OneFact(store, "module", kAngularPortal)) {
    EXPECT_EQ(m->PropString("workspace_project").view(), "portal");
  }
  for (const char* key : {"typescript:angular-di", "typescript:angular-routes", "typescript:angular-templates",
                          "typescript:angular-requests"}) {
    // Exactly one fact per key, so a missing and a duplicated coverage record both fail; the
    // streamed key tells which.
    EXPECT_EQ(e2e::FactsOf(store, "extraction", key).size(), 1u) << key;
  }
}

}  // namespace
}  // namespace tarvo::cmd
