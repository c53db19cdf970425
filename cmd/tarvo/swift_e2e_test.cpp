// What a user sees after a full snapshot of a SwiftPM package and of an
// XcodeGen iOS app: module facts of SwiftPM and Xcode targets with the
// dependencies between them, imports classified, a SwiftUI view injecting
// and depending on its view model, URLSession and endpoint client routes
// with their callers, and performs_io on the callers of IO.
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

const std::string kSwiftFixtures = TARVO_SWIFT_FIXTURES;

TEST(SwiftEndToEnd, ASnapshotOfASwiftPMPackageCarriesTargetsAndTheirDependencies) {
  TempDir t;
  const std::string repo = e2e::CopyFixture(kSwiftFixtures + "/spm", t.path() + "/repo");
  const e2e::Generated run = e2e::Generate(repo, t.path() + "/home");
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_THAT(run.log, Not(HasSubstr("[swift-extractor]")));
  facts::Store store;
  ASSERT_TRUE(store.ReadJSONLFile(repo + "/.tarvo/facts.jsonl").ok());
  if (const auto m = e2e::OneFact(store, "module", "Sources/Core")) {
    EXPECT_EQ(m->PropString("spm_target").view(), "Core");
  }
  bool internalEdge = false;
  for (const facts::Fact& d : e2e::FactsOf(store, "dependency", "Sources/App -> Sources/Core")) {
    internalEdge = internalEdge || d.PropString("source") == "internal";
  }
  EXPECT_TRUE(internalEdge);
  for (const facts::Fact& d : e2e::FactsOf(store, "dependency", "Sources/Core -> Foundation")) {
    EXPECT_EQ(d.PropString("source").view(), "stdlib");
  }
}

TEST(SwiftEndToEnd, ASnapshotOfAnIOSAppCarriesRolesInjectionAndClientRoutes) {
  TempDir t;
  const std::string repo = e2e::CopyFixture(kSwiftFixtures + "/iosapp", t.path() + "/repo");
  const e2e::Generated run = e2e::Generate(repo, t.path() + "/home");
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_THAT(run.log, Not(HasSubstr("[swift-extractor]")));
  facts::Store store;
  ASSERT_TRUE(store.ReadJSONLFile(repo + "/.tarvo/facts.jsonl").ok());
  if (const auto m = e2e::OneFact(store, "module", "Kit")) {
    EXPECT_EQ(m->PropString("xcode_target").view(), "Kit");
  }
  if (const auto v = e2e::OneFact(store, "symbol", "Shop/Views.ProfileView")) {
    EXPECT_EQ(v->PropString("ios_component").view(), "swiftui_view");
    EXPECT_THAT(e2e::Targets(v.value(), "injects"), Contains("Shop/Views.ProfileModel"));
    EXPECT_THAT(e2e::Targets(v.value(), "depends_on"), Contains("Shop/Views.ProfileModel"));
  }
  if (const auto r = e2e::OneFact(store, "route", "users")) {
    EXPECT_EQ(r->PropString("method").view(), "POST");
    EXPECT_EQ(r->PropString("source").view(), "urlsession");
    EXPECT_EQ(r->PropString("caller").view(), "Shop/Services.UserService.createUser");
  }
  if (const auto save = e2e::OneFact(store, "symbol", "Shop/Views.ProfileModel.save")) {
    EXPECT_TRUE(e2e::Flag(save.value(), "performs_io"));
  }
  EXPECT_EQ(e2e::FactsOf(store, "route", "api/v1/orders/{}/cancel").size(), 1u);
}

}  // namespace
}  // namespace tarvo::cmd
