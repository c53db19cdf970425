// XcodeGen projects and the module resolver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/engine/testutil.h"
#include "internal/extractors/swiftextractor/pipeline.h"
#include "internal/extractors/swiftextractor/testutil.h"

namespace tarvo::swiftextractor {
namespace {

using namespace testutil;
using engine::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Checks project parsing, file-to-module resolution and the emitted facts. The parsing tests write
// small YAML trees into a temporary directory, and one of them carries the result on through the
// resolver to the facts. The other resolver and fact tests build projects in memory with Project,
// Src, Target and Dep, so they do not depend on the decoder.
TEST(SwiftXcodeGen, IncludesAreFoundInAnyCaseAndTheRootFileWins) {
  TempDir t;
  t.Write("project.yml", R"sw(include:
  - Shared.yml
  - path: off.yml
    enable: false
targets:
  App:
    type: application
    sources: [App]
)sw");
  // The name on disk differs in case from the "Shared.yml" in the include, which on a
  // case-sensitive file system forces the directory search. Its own App is a framework, so the
  // type check below shows which definition was kept.
  t.Write("shared.yml", R"sw(targets:
  App:
    type: framework
    sources: [Elsewhere]
  Core:
    type: framework
    sources:
      - path: Core
      - path: Core/Assets
        type: folder
packages:
  Kit:
    path: Packages/Kit
)sw");
  // The file exists and is well formed, so the absence of its target can only come from "enable:
  // false".
  t.Write("off.yml", "targets:\n  Off:\n    type: framework\n    sources: [Off]\n");
  auto project = parseXcodeGenProject(t.path(), "project.yml");
  ASSERT_TRUE(project.ok()) << project.error().message();
  ASSERT_TRUE(project->has_value());
  const xcodeProject& p = **project;
  EXPECT_EQ(p.targets.at("App").type, "application");
  // A resource source stays in the list and is merely flagged; the resolver is what passes over it
  // later.
  EXPECT_EQ(p.targets.at("Core").sources.size(), 2u);
  EXPECT_TRUE(p.targets.at("Core").sources[1].resource);
  EXPECT_FALSE(p.targets.contains("Off"));
  EXPECT_TRUE(p.packages.at("Kit").isLocal());
}

// A project file must not make the program read YAML outside the
// repository: an absolute include, one that climbs out and one through a
// link that leads out are skipped as missing includes are.
TEST(SwiftXcodeGen, IncludesThatLeaveTheRepositoryAreSkipped) {
  TempDir t;
  // The repository is a subdirectory of the temporary one, so the files outside it really exist.
  // An include of them is then skipped for where it leads, not because nothing is there.
  const std::string repo = t.Mkdir("repo");
  t.Write("outside.yml", "targets:\n  Evil:\n    type: framework\n    sources: [Evil]\n");
  t.Mkdir("elsewhere");
  t.Write("elsewhere/linked.yml", "targets:\n  Linked:\n    type: framework\n    sources: [Linked]\n");
  std::filesystem::create_directory_symlink(t.path() + "/elsewhere", repo + "/out");
  // The includes cover a climb, an absolute path, a link in its exact spelling, the same link in
  // another case, and a climb hidden behind a directory: "Sub/../../outside.yml" reduces to
  // "../outside.yml".
  t.Write("repo/project.yml", "include:\n  - ../outside.yml\n  - " + t.path() +
                                  "/outside.yml\n  - out/linked.yml\n  - OUT/linked.yml\n  - Sub/../../outside.yml\n"
                                  "targets:\n  App:\n    type: application\n    sources: [App]\n");
  auto project = parseXcodeGenProject(repo, "project.yml");
  ASSERT_TRUE(project.ok()) << project.error().message();
  EXPECT_EQ((*project)->targets.size(), 1u) << "only the root file's App";
  // "OUT" does match the name of the link, so the refusal comes at the next segment, when the
  // link's target would have to be listed.
  EXPECT_FALSE(resolveCaseInsensitive(repo, "OUT/linked.yml").has_value());
  EXPECT_FALSE(resolveCaseInsensitive(repo, "../outside.yml").has_value());
}

// Paths inside an included file are relative to that file, as XcodeGen
// reads them since 2.2 (unless the include says relativePaths: false), an
// include's own includes too; a cycle of includes ends, and no module is
// named outside the repository.
TEST(SwiftXcodeGen, PathsOfAnIncludedFileAreRelativeToIt) {
  TempDir t;
  t.Write("project.yml", R"sw(include:
  - path: App/SupportingFiles/target.yml
  - path: Flat/flat.yml
    relativePaths: false
targets:
  Outside:
    type: framework
    sources: [../Elsewhere]
)sw");
  // From "App/SupportingFiles", "../Sources" is "App/Sources". The path in Escape climbs three
  // levels from a directory two deep and ends outside the repository, so that target gets no
  // module.
  t.Write("App/SupportingFiles/target.yml", R"sw(include:
  - more/lib.yml
targets:
  App:
    type: application
    sources:
      - path: ../Sources
  Escape:
    type: framework
    sources: [../../../Sources]
)sw");
  // Includes its includer again to close a cycle. Its source climbs two levels from
  // "App/SupportingFiles/more", which gives "App/Lib".
  t.Write("App/SupportingFiles/more/lib.yml", R"sw(include:
  - ../target.yml
targets:
  Lib:
    type: framework
    sources: [../../Lib]
)sw");
  // The path is already written from the project's directory. Joined to the file's own directory
  // it would be "Flat/Flat/Sources", and the lookup below would fail.
  t.Write("Flat/flat.yml", "targets:\n  Flat:\n    type: framework\n    sources: [Flat/Sources]\n");
  auto project = parseXcodeGenProject(t.path(), "project.yml");
  ASSERT_TRUE(project.ok()) << project.error().message();
  ASSERT_TRUE(project->has_value());
  const moduleResolver r = buildModuleResolver(*project, {});
  EXPECT_EQ(r.moduleFor("App/Sources/Home/Home.swift"), "App/Sources/Home");
  EXPECT_EQ(r.moduleFor("App/Lib/Lib.swift"), "App/Lib");
  EXPECT_EQ(r.moduleFor("Flat/Sources/F.swift"), "Flat/Sources");
  const FactVec facts = emitXcodeGenFacts(r, *project, {}, {});
  // Facts follow target names, so Flat comes before Lib. App is subdivided and has no module fact,
  // while Outside and Escape never received an identity.
  EXPECT_THAT(NamesOf(facts, "module"), ElementsAre("Flat/Sources", "App/Lib"));
  for (const std::string& identity : r.identities) EXPECT_FALSE(identity.starts_with("..")) << identity;
}

TEST(SwiftXcodeGen, AMissingProjectIsNoneAndAWrongShapeFailsNamingTheLine) {
  TempDir t;
  auto none = parseXcodeGenProject(t.path(), "project.yml");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  // The sources key holds a string where a list is required, and it stands on the fourth line,
  // which the message must name.
  t.Write("project.yml", "targets:\n  App:\n    type: application\n    sources: App\n");
  auto bad = parseXcodeGenProject(t.path(), "project.yml");
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(bad.error().message(), HasSubstr("project.yml"));
  EXPECT_THAT(bad.error().message(), HasSubstr("line 4"));
  // Aliases that expand a small file into a huge tree stop at the bound.
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char level = 'b'; level <= 'i'; ++level) {
    const std::string prev = std::string("*") + static_cast<char>(level - 1);
    bomb += std::string(1, level) + ": &" + level + " [" + prev;
    for (int k = 1; k < 10; ++k) bomb += ", " + prev;
    bomb += "]\n";
  }
  t.Write("project.yml", "targets:\n  App:\n    type: application\n    sources:\n      - path: App\n        excludes: *i\n" + bomb);
  EXPECT_FALSE(parseXcodeGenProject(t.path(), "project.yml").ok());
}

// With "." as the project's directory and no baseDir on the targets, source paths stand for
// themselves. Packages start empty; a test that needs them adds them afterwards.
xcodeProject Project(std::initializer_list<std::pair<const std::string, xcodeTarget>> targets) {
  xcodeProject p;
  p.projectDir = ".";
  p.targets = targets;
  return p;
}

xcodeSource Src(std::string path, StringList excludes = {}) {
  xcodeSource s;
  s.path = std::move(path);
  s.excludes = std::move(excludes);
  return s;
}

xcodeTarget Target(std::string type, std::vector<xcodeSource> sources, std::vector<xcodeDep> deps = {}) {
  xcodeTarget t;
  t.type = std::move(type);
  t.sources = std::move(sources);
  t.deps = std::move(deps);
  return t;
}

// One dependency with one key set (or a package with its product).
xcodeDep Dep(std::string xcodeDep::*key, std::string value, std::string product = "") {
  xcodeDep d;
  d.*key = std::move(value);
  // The product is replaced only when one is passed, so a value just set through key is not wiped
  // if key is the product itself.
  d.product = product.empty() ? d.product : std::move(product);
  return d;
}

TEST(SwiftResolver, PriorityThenSpecificityThenUniqueness) {
  // Each target sets up one rule: App has the highest priority and excludes, A and B tie on
  // "Shared", B also names a single file, C repeats the root of A, and Tool has a type that
  // defines no module.
  const std::optional<xcodeProject> p = Project({
      {"App", Target("application", {Src("App", {"*.md", "Gen/*.swift"}), Src("Sources")})},
      {"A", Target("framework", {Src("A"), Src("Shared")})},
      {"B", Target("framework", {Src("B"), Src("Shared"), Src("Lib/Shared/Log.swift")})},
      {"C", Target("framework", {Src("A")})},
      {"Tool", Target("tool", {Src("Tool")})},
  });
  moduleResolver r = buildModuleResolver(p, {{"Kit", "Sources/Kit"}, {"Lib", "Lib/Shared"}});
  struct Case {
    const char* file;
    std::optional<std::string> want;
  };
  // Answered by scanning the entries, then with half the files resolved up
  // front (the rest still scanned): the same answers.
  const StringList given = {"App/Views/Home.swift", "App/Docs/a.md", "App/Gen/Sub/Y.swift", "A/x.swift",
                            "Lib/Shared/Log.swift", "Tool/t.swift", "App/main.swift"};
  for (int round = 0; round < 2; ++round) {
    if (round == 1) r.resolveEach(given);
    SCOPED_TRACE(round == 0 ? "scanned" : "resolved up front");
    // "Sources/Kit/K.swift" is claimed by the application at priority 4 and by the SwiftPM root at
    // 2. The application wins, and its subdivision gives "Sources/Kit". "Lib/Shared/Log.swift"
    // goes to B by its exact-file entry, while its neighbour "Other.swift" stays with the SwiftPM
    // root.
    for (const Case& c : std::initializer_list<Case>{
           {"App/Views/Home.swift", "App/Views"},
           {"App/main.swift", "App"},
           {"App/Docs/a.md", std::nullopt},
           {"App/Gen/X.swift", std::nullopt},
           {"App/Gen/Sub/Y.swift", "App/Gen/Sub"},
           {"Sources/Kit/K.swift", "Sources/Kit"},
           {"A/x.swift", "A"},
           {"Shared/x.swift", std::nullopt},
           {"Lib/Shared/Log.swift", "B"},
           {"Lib/Shared/Other.swift", "Lib/Shared"},
           {"Tool/t.swift", std::nullopt},
       }) {
      EXPECT_EQ(r.moduleFor(c.file), c.want) << c.file;
    }
    EXPECT_TRUE(r.subdividesFile("App/main.swift"));
    EXPECT_FALSE(r.subdividesFile("A/x.swift"));
  }
  EXPECT_FALSE(r.targetIdentity.contains("C")) << "a root another target took defines nothing";
  // A pattern without a slash is compared with the last element, here "x.swift", so naming a
  // directory does not exclude the files below it.
  EXPECT_FALSE(matchExcludes("App/Tests/x.swift", {"Tests"}));
  EXPECT_TRUE(matchExcludes("Tests", {"Tests"}));
}

TEST(SwiftXcodeGen, FactsOfFrameworkAndTestTargets) {
  // Three of Core's dependencies must give no fact: App is subdivided and has no identity by name,
  // Core is the target itself, and Nope does not exist.
  std::optional<xcodeProject> p = Project({
      {"App", Target("application", {Src("App")})},
      {"Core", Target("framework", {Src("Core")},
                      {Dep(&xcodeDep::package, "Kit", "KitCore"), Dep(&xcodeDep::framework, "Lottie.xcframework"),
                       Dep(&xcodeDep::sdk, "UIKit.framework"), Dep(&xcodeDep::sdk, "libz.tbd"),
                       Dep(&xcodeDep::target, "App"), Dep(&xcodeDep::target, "Core"), Dep(&xcodeDep::target, "Nope"),
                       Dep(&xcodeDep::package, "Remote", "R")})},
      {"CoreTests", Target("bundle.unit-test", {Src("Tests")}, {Dep(&xcodeDep::target, "Core")})},
  });
  p->packages["Kit"].path = "Packages/Kit";
  p->packages["Remote"].url = "https://example.com/r";
  // Keyed by the product name, not by the package name "Kit", so the lookup has to go through the
  // product to find the directory.
  const TextMap spm = {{"KitCore", "Packages/Kit/Sources/KitCore"}};
  const moduleResolver r = buildModuleResolver(p, spm);
  // The two anchors differ on purpose: "Core/A.swift" lies directly in its module, while
  // "Tests/Sub/T.swift" lies one level too deep to be used.
  const FactVec facts = emitXcodeGenFacts(r, p, spm, {{"Core", "Core/A.swift"}, {"Tests", "Tests/Sub/T.swift"}});
  EXPECT_THAT(NamesOf(facts, "module"), ElementsAre("Core", "Tests"));
  EXPECT_EQ(ExpectFact(facts, "module", "Tests").PropString("module_role"), "test");
  EXPECT_EQ(ExpectFact(facts, "module", "Core").PropString("xcode_type"), "framework");
  // The order is that of target names and, within a target, of its dependency list. The local
  // package appears as its directory and the remote one as its product name.
  EXPECT_THAT(NamesOf(facts, "dependency"),
              ElementsAre("Core -> Packages/Kit/Sources/KitCore", "Core -> Lottie", "Core -> UIKit", "Core -> libz.tbd",
                          "Core -> R", "Tests -> Core"));
  EXPECT_EQ(ExpectFact(facts, "dependency", "Core -> Packages/Kit/Sources/KitCore").PropString("source"), "internal");
  EXPECT_EQ(ExpectFact(facts, "dependency", "Core -> R").PropString("source"), "external");
  EXPECT_EQ(ExpectFact(facts, "dependency", "Core -> UIKit").file, "Core/A.swift");
  EXPECT_EQ(ExpectFact(facts, "dependency", "Tests -> Core").file, "Tests/project.yml");
}

}  // namespace
}  // namespace tarvo::swiftextractor
