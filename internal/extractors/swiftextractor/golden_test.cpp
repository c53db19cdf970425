// End-to-end runs of Extract over the fixture repositories under testdata/
// (a SwiftPM package; an XcodeGen iOS app with a SwiftUI view, a
// URLSession service, an endpoint enum, a request wrapper and its call
// sites, "#if DEBUG" members, file-scope code and includes that try to
// leave the repository), as the engine drives them. The whole output is
// compared with each expected.jsonl; run with TARVO_UPDATE_GOLDEN=1 to
// rewrite them after an intended change, and review the diff.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/golden_test.h"
#include "internal/config/config.h"
#include "internal/engine/walk.h"
#include "internal/extractors/swiftextractor/swift.h"
#include "internal/facts/testing.h"
#include "internal/extractors/tsutil/testing.h"

namespace tarvo::swiftextractor {
namespace {

using facts::testing::FactLines;

const std::string kSwiftGoldenData = TARVO_TESTDATA;

std::vector<std::string> swiftGoldenFiles(const std::string& root) {
  const config::Config cfg = config::Default();
  engine::WalkResult walked = engine::WalkRepo(base::Context(), root, cfg.ignore, cfg.test_globs, cfg.output.dir);
  std::erase(walked.files, "expected.jsonl");
  return walked.files;
}

plugin::FactList swiftGoldenFacts(const std::string& root, std::string* log) {
  SwiftExtractor ex;
  ::testing::internal::CaptureStderr();
  auto facts = ex.Extract(base::Context(), root, swiftGoldenFiles(root));
  *log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(facts.ok());
  return facts.ok() ? *facts : plugin::FactList{};
}

// The files are walked in parallel: two runs must write the same lines.
TEST(SwiftGoldenFixture, OutputMatchesExpectedAndIsStable) {
  for (const char* name : {"spm", "iosapp"}) {
    SCOPED_TRACE(name);
    const std::string root = kSwiftGoldenData + "/" + name;
    std::string log;
    const std::string got = FactLines(swiftGoldenFacts(root, &log));
    EXPECT_EQ(tsutil::testing::WithoutSyntaxErrorLines(log), "");
    std::string againLog;
    EXPECT_EQ(FactLines(swiftGoldenFacts(root, &againLog)), got) << "a second run differs";
    base::testing::ExpectGoldenFile(root + "/expected.jsonl", got);
  }
}

// What a user looks for first, checked by name so that a refreshed golden
// cannot quietly lose it.
TEST(SwiftGoldenFixture, HeadlineFacts) {
  std::string log;
  const plugin::FactList spm = swiftGoldenFacts(kSwiftGoldenData + "/spm", &log);
  facts::testing::ExpectWants(spm, {
                                       {"module", "Sources/Core", "spm_target", "Core"},
                                       {"module", "Tests/CoreTests", "module_role", "test"},
                                       {"dependency", "Sources/App -> Sources/Core", "source", "internal"},
                                       {"dependency", "Sources/Core -> Logging", "source", "external"},
                                       {"dependency", "Sources/Core -> Foundation", "source", "stdlib"},
                                       {"symbol", "Sources/Core.Cart.add", "calls", "->Sources/Core.Cart.persist"},
                                       {"symbol", "Sources/Core.Cart", "injects", "->Sources/Core.CartStore"},
                                       {"symbol", "Sources/Core.FileCartStore.save", "io_direct", "true"},
                                       {"file_ref", "Sources/App/main.swift", "instantiates", "->Sources/Core.Cart"},
                                   });
  const plugin::FactList ios = swiftGoldenFacts(kSwiftGoldenData + "/iosapp", &log);
  facts::testing::ExpectWants(
      ios, {
               {"module", "Kit", "xcode_target", "Kit"},
               {"module", "Shop/Views", "module_role", "unknown"},
               {"dependency", "Kit -> UIKit", "source", "external"},
               {"dependency", "Kit -> Charts", "source", "external"},
               {"symbol", "Shop/Views.ProfileView", "ios_component", "swiftui_view"},
               {"symbol", "Shop/Views.ProfileView", "injects", "->Shop/Views.ProfileModel"},
               {"symbol", "Shop/Views.ProfileView", "depends_on", "->Shop/Views.ProfileModel"},
               {"symbol", "Shop/Views.ProfileView.debugLabel", "conditional", "true"},
               {"symbol", "Shop/Views.ProfileModel", "ios_component", "viewmodel"},
               {"symbol", "Shop/Views.ProfileModel.save", "performs_io", "true"},
               {"symbol", "Shop/Services.UserService.createUser", "io_direct", "true"},
               {"route", "users", "method", "POST"},
               {"route", "users", "caller", "Shop/Services.UserService.createUser"},
               {"route", "users", "source", "urlsession"},
               {"route", "users", "host", "api.shop.example"},
               {"route", "api/v1/orders/{}/cancel", "method", "DELETE"},
               {"route", "api/v1/orders", "source", "swift-endpoint"},
               {"route", "api/v2/products", "method", "GET"},
               {"route", "api/v2/favorites", "method", "POST"},
               {"file_ref", "Shop/ShopApp.swift", "calls", "->Kit.Bootstrap"},
           });
  for (const facts::Fact& f : ios) {
    EXPECT_NE(f.name, "Evil") << "an include outside the repository was read";
  }
}

TEST(SwiftGoldenFixture, DetectionByFiles) {
  SwiftExtractor ex;
  struct Case {
    std::vector<std::string> files;
    bool want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{"App.xcodeproj/project.pbxproj"}, true},
           {{"Pods/X/A.swift", "Carthage/B.swift"}, false},
           {{"Sources/A.SWIFT"}, false},
           {{"Lib/Package.swift"}, true},
           {{"README.md"}, false},
       }) {
    EXPECT_EQ(ex.DetectFiles("", c.files).value(), c.want) << c.files.front();
  }
  EXPECT_TRUE(ex.OwnsFile("Sources/A.SWIFT"));
  EXPECT_TRUE(ex.Detect(kSwiftGoldenData + "/spm").value());
}

}  // namespace
}  // namespace tarvo::swiftextractor
