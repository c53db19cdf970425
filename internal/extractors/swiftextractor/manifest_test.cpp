// SwiftPM manifests: targets, their directories and dependencies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/extractors/swiftextractor/pipeline.h"
#include "internal/extractors/swiftextractor/testutil.h"
#include "internal/facts/testing.h"

namespace tarvo::swiftextractor {
namespace {

using namespace testutil;
using ::testing::ElementsAre;

// Checks how SwiftPM manifest text becomes target directories and facts. Each test passes a
// manifest string to manifestTargetRoots, which maps target names to directories, and to
// parsePackageManifest, which returns module and dependency facts. Both get the manifest's own
// path, and the directories they give start from its folder. The cases cover a full Package call,
// targets added after it, and text that yields nothing.
const char* kManifest = R"sw(// swift-tools-version:5.9
import PackageDescription

let package = Package(
  name: "Kit",
  products: [.library(name: "Kit", targets: ["Kit"])],
  dependencies: [.package(url: "https://example.com/x.git", from: "1.0.0")],
  targets: [
    .target(name: "Kit", dependencies: [.product(name: "Kit", package: "x"), "Missing"]),
    .executableTarget(name: "App", dependencies: ["Kit", .target(name: "Kit")], path: "App/Sources"),
    .testTarget(
      name: "KitTests",
      dependencies: ["Kit", name]),
    .binaryTarget(name: "Bin", path: "Bin.xcframework"),
    .plugin(name: "Gen", capability: .buildTool()),
    .target(name: someName),
  ]
)
)sw";

// The manifest holds entries that must not count. The target named by the identifier someName
// gives no root, and the bare `name` among the KitTests dependencies gives no dependency.
TEST(SwiftManifest, TargetsGiveModulesAndDependencies) {
  // The roots are dereferenced below, so a missing value has to stop the test here.
  const auto roots = manifestTargetRoots(kManifest, "Packages/Kit/Package.swift");
  ASSERT_TRUE(roots.has_value());
  EXPECT_EQ(roots->at("Kit"), "Packages/Kit/Sources/Kit");
  EXPECT_EQ(roots->at("App"), "Packages/Kit/App/Sources");
  // Without a path, a test target lives under Tests and a plugin under
  // Plugins, as SwiftPM looks for them.
  EXPECT_EQ(roots->at("KitTests"), "Packages/Kit/Tests/KitTests");
  EXPECT_EQ(roots->at("Gen"), "Packages/Kit/Plugins/Gen");
  // Kit, App, KitTests, Bin and Gen make five; the target without a literal name is left out.
  EXPECT_EQ(roots->size(), 5u);
  // The last argument maps a module directory to a file in it. Only Kit has an entry, which
  // decides the fact files checked below.
  const FactVec facts =
      parsePackageManifest(kManifest, "Packages/Kit/Package.swift", {{"Packages/Kit/Sources/Kit", "Packages/Kit/Sources/Kit/Kit.swift"}});
  EXPECT_THAT(NamesOf(facts, "module"), ElementsAre("Packages/Kit/Sources/Kit", "Packages/Kit/App/Sources",
                                                    "Packages/Kit/Tests/KitTests", "Packages/Kit/Bin.xcframework",
                                                    "Packages/Kit/Plugins/Gen"));
  EXPECT_EQ(ExpectFact(facts, "module", "Packages/Kit/Tests/KitTests").PropString("module_role"), "test");
  EXPECT_EQ(ExpectFact(facts, "module", "Packages/Kit/Sources/Kit").PropString("spm_package"), "Kit");
  // App names Kit twice, once as a string and once through .target, and both give a fact, so
  // duplicates are kept. "Missing" matches no target and stays a bare name.
  EXPECT_THAT(NamesOf(facts, "dependency"),
              ElementsAre("Packages/Kit/Sources/Kit -> Kit", "Packages/Kit/Sources/Kit -> Missing",
                          "Packages/Kit/App/Sources -> Packages/Kit/Sources/Kit",
                          "Packages/Kit/App/Sources -> Packages/Kit/Sources/Kit",
                          "Packages/Kit/Tests/KitTests -> Packages/Kit/Sources/Kit"));
  // The product shares its name with the target Kit, yet must not resolve to that target's
  // directory.
  const facts::Fact& product = ExpectFact(facts, "dependency", "Packages/Kit/Sources/Kit -> Kit");
  EXPECT_EQ(product.PropString("source"), "external") << "a product stays external";
  EXPECT_EQ(product.file, "Packages/Kit/Sources/Kit/Kit.swift");
  // The last fact is the dependency of KitTests, as dependencies come in target order after the
  // modules.
  const facts::Fact& test = facts.back();
  EXPECT_EQ(test.PropString("source"), "internal");
  // With no file mapped for KitTests, the fact falls back to a Package.swift path inside the
  // module directory.
  EXPECT_EQ(test.file, "Packages/Kit/Tests/KitTests/Package.swift");
  EXPECT_EQ(test.line, 11);
  EXPECT_EQ(test.PropString("manifest"), "Packages/Kit/Package.swift");
}

// Targets a manifest adds after the Package call are targets too, wherever
// the statement stands; another array's append is no target of the package,
// and a target outside the repository names no module.
TEST(SwiftManifest, TargetsAddedAfterThePackageCallAreTargets) {
  // The manifest reaches Core through a variable, and Tool and Mac through an `if` and an `#if`.
  // Neither condition is evaluated, so both targets count.
  const char* manifest = R"sw(// swift-tools-version:5.9
import PackageDescription
import Foundation

let core: [Target] = [
  .target(name: "Core"),
]

var package = Package(
  name: "Kit",
  targets: core
)

package.targets.append(contentsOf: [
  .target(name: "Net", dependencies: ["Core"]),
  .testTarget(name: "NetTests", dependencies: ["Net"]),
  .target(name: "Shared", path: "../Shared"),
])
package.targets += [.target(name: "UI", path: "Sources/UIKitSupport")]
if ProcessInfo.processInfo.environment["WITH_TOOLS"] != nil {
  package.targets.append(.executableTarget(name: "Tool", dependencies: ["Net"]))
}
#if os(macOS)
package.targets += [
  .target(name: "Mac"),
]
#endif
var other: [String] = []
other.append(contentsOf: ["NotATarget"])
package.products += [.library(name: "Kit", targets: ["Net"])]
)sw";
  // The manifest lies at the repository root, so directories carry no prefix, and "../Shared"
  // would lead out of it.
  const auto roots = manifestTargetRoots(manifest, "Package.swift");
  ASSERT_TRUE(roots.has_value());
  EXPECT_THAT(*roots, ::testing::UnorderedElementsAre(
                          ::testing::Pair("Core", "Sources/Core"), ::testing::Pair("Net", "Sources/Net"),
                          ::testing::Pair("NetTests", "Tests/NetTests"), ::testing::Pair("UI", "Sources/UIKitSupport"),
                          ::testing::Pair("Tool", "Sources/Tool"), ::testing::Pair("Mac", "Sources/Mac")));
  const FactVec facts = parsePackageManifest(manifest, "Package.swift", {});
  // Module facts follow the order of the statements in the manifest, while the map of roots above
  // is compared without order.
  EXPECT_THAT(NamesOf(facts, "module"), ElementsAre("Sources/Core", "Sources/Net", "Tests/NetTests",
                                                    "Sources/UIKitSupport", "Sources/Tool", "Sources/Mac"));
  EXPECT_THAT(NamesOf(facts, "dependency"),
              ElementsAre("Sources/Net -> Sources/Core", "Tests/NetTests -> Sources/Net", "Sources/Tool -> Sources/Net"));
  EXPECT_EQ(ExpectFact(facts, "dependency", "Sources/Tool -> Sources/Net").PropString("source"), "internal");
}

TEST(SwiftManifest, AManifestWithoutAPackageCallGivesNothing) {
  // Text with no Package call gives no map at all, and a call without arguments gives an empty
  // fact list.
  EXPECT_FALSE(manifestTargetRoots("let x = 1\n", "Package.swift").has_value());
  EXPECT_TRUE(parsePackageManifest("Package()\n", "Package.swift", {}).empty());
}

}  // namespace
}  // namespace tarvo::swiftextractor
