// The driver: file selection, the indexes of the merge, unreadable files,
// cancellation, directory modules, type-reference dependencies and the
// classification of imports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/engine/testutil.h"
#include "internal/extractors/swiftextractor/swift.h"
#include "internal/extractors/swiftextractor/testutil.h"

namespace tarvo::swiftextractor {
namespace {

using namespace testutil;
using engine::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

FactVec ExtractAll(const TempDir& t, const std::vector<std::string>& files, std::string* log = nullptr,
            const base::Context& ctx = base::Context()) {
  SwiftExtractor ex;
  ::testing::internal::CaptureStderr();
  auto facts = ex.Extract(ctx, t.path(), files);
  const std::string err = ::testing::internal::GetCapturedStderr();
  if (log != nullptr) *log = err;
  EXPECT_TRUE(facts.ok()) << facts.error().message();
  return facts.ok() ? *facts : FactVec{};
}

TEST(SwiftDriver, TypeReferencesJoinPlainDirectoriesOnce) {
  TempDir t;
  t.Write("Models/User.swift", "struct User {}\nstruct Shared {}\n");
  t.Write("Other/Shared.swift", "struct Shared {}\n");
  t.Write("Feature/A.swift",
          "// let a: User\nlet u: User = load()\nlet v: User? = nil\nlet s: String = \"\"\nlet o: Shared\nfunc f<T>(x: T) {}\n"
          "struct Local {}\nlet l: Local\n");
  t.Write("Feature/B.swift", "let w: User\n");
  const FactVec facts = ExtractAll(t, {"Models/User.swift", "Other/Shared.swift", "Feature/A.swift", "Feature/B.swift"});
  EXPECT_THAT(NamesOf(facts, "module"), UnorderedElementsAre("Models", "Other", "Feature"));
  EXPECT_THAT(NamesOf(facts, "dependency"), ElementsAre("Feature -> Models"));
  const facts::Fact& dep = ExpectFact(facts, "dependency", "Feature -> Models");
  EXPECT_EQ(dep.PropString("source"), "internal") << "a top-level directory is a module of this repository";
  EXPECT_TRUE(Flag(dep, "internal"));
  EXPECT_EQ(dep.file, "Feature/A.swift");
}

TEST(SwiftDriver, UnreadableFilesLogAndKeepTheirModule) {
  TempDir t;
  t.Write("Lib/Package.swift.bak", "");
  t.Write("lib/package.swift", "func notAManifest() {}\n");
  const FactVec facts = ExtractAll(t, {"Gone/Missing.swift", "lib/package.swift"}, nullptr);
  EXPECT_THAT(NamesOf(facts, "module"), UnorderedElementsAre("Gone", "lib"));
  EXPECT_NE(Find(facts, "symbol", "lib.notAManifest"), nullptr) << "only the exact name is a manifest";
  std::string log;
  ExtractAll(t, {"Gone/Missing.swift"}, &log);
  EXPECT_THAT(log, HasSubstr("[swift-extractor] error reading Gone/Missing.swift: "));
}

TEST(SwiftDriver, AmbiguousTypesAndTheIndexesAcrossFiles) {
  TempDir t;
  t.Write("A/Feed.swift", "struct Feed {}\nfunc <+>(a: Int, b: Int) -> Int { a }\nclass Store { func sync() {} }\n");
  t.Write("B/Feed.swift", "struct Feed {}\n");
  t.Write("C/Use.swift", "func use() { let f = Feed(); store.sync(); x <+> y; gone() }\nlet z: Feed\n");
  const FactVec facts = ExtractAll(t, {"A/Feed.swift", "B/Feed.swift", "C/Use.swift"});
  const facts::Fact& use = ExpectFact(facts, "symbol", "C.use");
  EXPECT_THAT(Targets(use, "instantiates"), ElementsAre("B.Feed")) << "the last declaring file wins";
  EXPECT_THAT(Targets(use, "calls"), ElementsAre("A.Store.sync", "A.<+>", "C.gone"));
  EXPECT_THAT(NamesOf(facts, "dependency"), ElementsAre()) << "an ambiguous type joins no module";
}

// An extension of an outside type declared in another module is seen only
// where that module is imported: Apple's AVCaptureDevice.default(for:)
// called in one pod never reaches another pod's extension method of that
// name unless the pod is imported. A pod is its podspec's directory, imported
// by the podspec's name; a SwiftPM target by its name; a plugin's `ios`
// directory is its package's with no name known; what nothing places is
// the repository's one module.
TEST(SwiftDriver, AnOutsideTypesExtensionIsReachedOnlyWhereItsModuleIsSeen) {
  TempDir t;
  const std::string ext = "import AVFoundation\nextension AVCaptureDevice {\n  static func `default`(for p: Pos) -> "
                          "AVCaptureDevice? { nil }\n}\nstruct Pos {}\n";
  const std::string call = "func pick() { _ = AVCaptureDevice.default(for: .video) }\n";
  t.Write("Cam/Vision-Cam.podspec", "");
  t.Write("Cam/ios/Extensions/AVCaptureDevice+defaultFor.swift", ext);
  t.Write("Cam/ios/Utils/Session.swift", "import AVFoundation\n" + call);
  t.Write("Expo/Expo.podspec", "");
  t.Write("Expo/ios/Camera.swift", "import AVFoundation\nimport ExpoModulesCore\n" + call);
  t.Write("Expo/ios/UsesCam.swift", "import Vision_Cam\n" + call);
  t.Write("Package.swift",
          "// swift-tools-version:5.9\nimport PackageDescription\nlet package = Package(name: \"P\", targets: [\n"
          "  .target(name: \"Kit\", path: \"Sources/Kit\"),\n  .target(name: \"App\", path: \"Sources/App\"),\n])\n");
  t.Write("Sources/Kit/Ext.swift", ext);
  t.Write("Sources/App/Plain.swift", "import AVFoundation\n" + call);
  t.Write("Sources/App/Imports.swift", "import Kit\n" + call);
  t.Write("node/vision/ios/Extensions/Ext.swift", ext);
  t.Write("node/vision/ios/Utils/Same.swift", call);
  t.Write("node/expo/ios/Other.swift", "import AVFoundation\n" + call);
  t.Write("Loose/Ext.swift", ext);
  t.Write("Elsewhere/Same.swift", call);
  const std::vector<std::string> files = {"Cam/Vision-Cam.podspec",
                                          "Cam/ios/Extensions/AVCaptureDevice+defaultFor.swift",
                                          "Cam/ios/Utils/Session.swift",
                                          "Expo/Expo.podspec",
                                          "Expo/ios/Camera.swift",
                                          "Expo/ios/UsesCam.swift",
                                          "Package.swift",
                                          "Sources/Kit/Ext.swift",
                                          "Sources/App/Plain.swift",
                                          "Sources/App/Imports.swift",
                                          "node/vision/ios/Extensions/Ext.swift",
                                          "node/vision/ios/Utils/Same.swift",
                                          "node/expo/ios/Other.swift",
                                          "Loose/Ext.swift",
                                          "Elsewhere/Same.swift"};
  const FactVec facts = ExtractAll(t, files);
  const struct {
    const char* file;
    const char* callee;
  } cases[] = {
      {"Cam/ios/Utils/Session.swift", "Cam/ios/Extensions.AVCaptureDevice.default"},  // the same pod
      {"Expo/ios/Camera.swift", "AVCaptureDevice.default"},                           // another pod, not imported
      {"Expo/ios/UsesCam.swift", "Cam/ios/Extensions.AVCaptureDevice.default"},      // imported by its podspec's name
      {"Sources/App/Plain.swift", "AVCaptureDevice.default"},                         // another target
      {"Sources/App/Imports.swift", "Sources/Kit.AVCaptureDevice.default"},           // imported by the target's name
      {"node/vision/ios/Utils/Same.swift", "node/vision/ios/Extensions.AVCaptureDevice.default"},  // one plugin
      {"node/expo/ios/Other.swift", "AVCaptureDevice.default"},                                // another plugin
      {"Elsewhere/Same.swift", "Loose.AVCaptureDevice.default"},  // one module: nothing tells them apart
  };
  for (const auto& c : cases) {
    const facts::Fact* pick = nullptr;
    for (const facts::Fact& f : facts) {
      if (f.kind == "symbol" && f.file == c.file && f.name.view().ends_with(".pick")) pick = &f;
    }
    ASSERT_NE(pick, nullptr) << c.file;
    EXPECT_THAT(Targets(*pick, "calls"), ElementsAre("AVCaptureDevice", c.callee)) << c.file;
  }
}

// A method called on a value of unknown type is matched by its name only
// where the shared rule leaves one candidate: never a private member of
// another file, never test, mock or preview code from production code,
// never another module's method the caller does not import, never a method
// reached through a chain from a library type; a typed receiver whose type
// declares no such method is never a protocol's only implementer that is a
// mock. Each ruled-out call keeps its bare name, as an ambiguous one does.
TEST(SwiftDriver, AGuessedTargetIsOnlyOneTheSharedRuleLeaves) {
  TempDir t;
  t.Write("Package.swift",
          "// swift-tools-version:5.9\nimport PackageDescription\nlet package = Package(name: \"P\", targets: [\n"
          "  .target(name: \"App\", path: \"Sources/App\"),\n  .target(name: \"Stats\", path: \"Sources/Stats\"),\n"
          "  .target(name: \"Kit\", path: \"Sources/Kit\"),\n  .target(name: \"AppMocks\", path: \"Sources/AppMocks\"),\n"
          "  .testTarget(name: \"AppTests\", path: \"Tests/AppTests\"),\n])\n");
  t.Write("Sources/App/Style.swift",
          "struct FancyStyle {\n  private func foregroundColor(_ c: Int) {}\n  func write(to url: String) {}\n}\n"
          "fileprivate struct Painter { func paint() {} }\n"
          "struct Store { static let shared = Store()\n  func load() {} }\n"
          "struct Relay { func relay() { next.relay() } }\n"
          "struct Hub { func relay() { peer.relay() } }\n"
          "protocol Client { func importSecretsBundle() }\n");
  t.Write("Sources/App/Previews.swift",
          "struct ContentView_Previews: PreviewProvider {\n  static func reveal() {}\n}\n");
  t.Write("Sources/AppMocks/MockClient.swift", "struct ClientDouble: Client { func importSecretsBundle() {} }\n");
  t.Write("Sources/Stats/Stats.swift", "struct StatsStore { func fetchStats() {} }\n");
  t.Write("Sources/Kit/Kit.swift", "public struct Sync { public func syncAll() {} }\n");
  t.Write("Tests/AppTests/Helpers.swift", "struct Continuation { func finish() {} }\n");
  t.Write("Tests/AppTests/ViewTests.swift", "func testIt() { task.finish() }\n");
  t.Write("Sources/App/Screen.swift",
          "import Kit\n"
          "struct Screen {\n  let client: Client\n  func tap() {\n"
          "    theme.foregroundColor(1)\n    painter.paint()\n    view.reveal()\n    store.send(.task).finish()\n"
          "    database.fetchStats()\n    client.importSecretsBundle()\n    Text(\"a\").bold().load()\n"
          "    Store.shared.load()\n    writer.write(to: \"x\")\n    engine.syncAll()\n  }\n}\n");
  const std::vector<std::string> files = {"Package.swift",
                                          "Sources/App/Style.swift",
                                          "Sources/App/Previews.swift",
                                          "Sources/AppMocks/MockClient.swift",
                                          "Sources/Stats/Stats.swift",
                                          "Sources/Kit/Kit.swift",
                                          "Tests/AppTests/Helpers.swift",
                                          "Tests/AppTests/ViewTests.swift",
                                          "Sources/App/Screen.swift"};
  const FactVec facts = ExtractAll(t, files);
  EXPECT_THAT(Targets(ExpectFact(facts, "symbol", "Sources/App.Screen.tap"), "calls"),
              ElementsAre("foregroundColor", "paint", "reveal", "finish", "fetchStats", "Client.importSecretsBundle",
                          "load", "Text.bold", "Sources/App.Store", "Sources/App.Store.load",
                          "Sources/App.FancyStyle.write", "Sources/Kit.Sync.syncAll"));
  // A method calling its own name on another value is no guessed recursion.
  // Nor, where the caller is one of the candidates, is another type's method.
  EXPECT_THAT(Targets(ExpectFact(facts, "symbol", "Sources/App.Relay.relay"), "calls"), ElementsAre("relay"));
  EXPECT_THAT(Targets(ExpectFact(facts, "symbol", "Sources/App.Hub.relay"), "calls"), ElementsAre("relay"));
  // Test code may call test code.
  EXPECT_THAT(Targets(ExpectFact(facts, "symbol", "Tests/AppTests.testIt"), "calls"),
              ElementsAre("Tests/AppTests.Continuation.finish"));
}

TEST(SwiftDriver, ACancelledRunReturnsTheContextsError) {
  TempDir t;
  t.Write("A/A.swift", "struct A {}\n");
  const base::Context ctx = base::Context().child();
  ctx.cancel();
  SwiftExtractor ex;
  auto facts = ex.Extract(ctx, t.path(), {"A/A.swift"});
  ASSERT_FALSE(facts.ok());
  EXPECT_TRUE(facts.error().is(base::ErrorKind::Cancelled));
  auto none = ex.Extract(ctx, t.path(), {});
  EXPECT_TRUE(none.ok()) << "with no Swift file the check never runs";
}

TEST(SwiftDriver, AProjectWithoutFilesStillGivesItsTargetsAndABrokenOneIsLogged) {
  TempDir t;
  t.Write("project.yml", "targets:\n  Core:\n    type: framework\n    sources: [Core]\n");
  EXPECT_THAT(NamesOf(ExtractAll(t, {}), "module"), ElementsAre("Core"));
  t.Write("project.yml", "targets: [1, 2\n");
  std::string log;
  EXPECT_TRUE(ExtractAll(t, {}, &log).empty());
  EXPECT_THAT(log, HasSubstr("[swift-extractor] project.yml parse error: project.yml: line "));
}

}  // namespace
}  // namespace tarvo::swiftextractor
