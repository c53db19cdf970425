// The plug-in: detection, ownership and one extraction from the file list
// to the returned facts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "internal/base/cancel.h"
#include "internal/base/temp_tree_test.h"
#include "internal/extractors/dartextractor/driver.h"
#include "internal/extractors/dartextractor/testutil.h"

namespace tarvo::dartextractor {
namespace {

using testutil::ExpectWants;
using testutil::NamesOf;

// Each path is passed to DetectFiles alone and with an empty root, so no row can pass because of
// another row's path.
TEST(DartDriver, DetectionAndOwnership) {
  DartExtractor ex;
  struct Case {
    std::string path;
    // The two answers may differ: "lib/a.DART" and files under build, .dart_tool or Pods are owned
    // without being enough to detect a Dart repository. Generated files are neither, and their
    // suffix is matched in any letter case, as "lib/Model.G.DART" shows.
    bool detected, owned;
  } cases[] = {
      {"lib/main.dart", true, true},          {"pubspec.yaml", true, true},
      {"lib/model.g.dart", false, false},     {"lib/api.pbgrpc.dart", false, false},
      {"lib/Model.G.DART", false, false},     {"lib/a.DART", false, true},
      {"build/app.dart", false, true},        {".dart_tool/x.dart", false, true},
      {"ios/Pods/x/pubspec.yaml", false, true}, {"lib/pubspec.yaml.bak", false, false},
      {"README.md", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ex.DetectFiles("", {c.path}).value(), c.detected) << c.path;
    EXPECT_EQ(ex.OwnsFile(c.path), c.owned) << c.path;
  }
}

// A pubspec.yaml is enough for Detect, but facts need a hand-written Dart file. With only
// "lib/a.g.dart" to read, Extract succeeds with an empty list, without even a module for lib.
TEST(DartDriver, NothingToExtractWithoutHandWrittenDartFiles) {
  DartExtractor ex;
  const auto root_tree =
      base::TempTree("dart-driver-none", {{"pubspec.yaml", "name: app\n"}, {"lib/a.g.dart", "class A {}\n"}});
  const std::string& root = root_tree.path();
  EXPECT_TRUE(ex.Detect(root).value());
  EXPECT_TRUE(ex.Extract(base::Context(), root, {"pubspec.yaml", "lib/a.g.dart"}).value().empty());
}

// Module facts follow the directories of the listed files: two files in lib give one module, and a
// file at the root gives the module ".". Empty files count as well.
TEST(DartDriver, ModulesPerDirectoryInByteOrder) {
  DartExtractor ex;
  const auto root_tree = base::TempTree("dart-driver-modules", {{"pubspec.yaml", "name: app\n"},
                                                                {"main.dart", "void main() {}\n"},
                                                                {"lib/a.dart", ""},
                                                                {"lib/b.dart", ""}});
  const std::string& root = root_tree.path();
  // pubspec.yaml is left out of the list on purpose: the package name "app" expected below shows
  // that Extract finds the pubspecs under the root by itself.
  const plugin::FactList facts = ex.Extract(base::Context(), root, {"main.dart", "lib/a.dart", "lib/b.dart"}).value();
  // "." comes before "lib" because its byte value is lower than that of "l".
  EXPECT_EQ(NamesOf(facts, "module"), (std::vector<std::string>{".", "lib"}));
  ExpectWants(facts, {{"module", "lib", "pub_package", "app"}, {"symbol", "main", "declares", "->."}});
  // A cancelled run walks nothing and still names every directory.
  const base::Context cancel = base::Context().child();
  // Cancelling before Extract starts makes the outcome the same on each run, as no file can be
  // walked ahead of the stop.
  cancel.cancel();
  const plugin::FactList cancelled = ex.Extract(cancel, root, {"main.dart", "lib/a.dart"}).value();
  EXPECT_EQ(NamesOf(cancelled, "module"), (std::vector<std::string>{".", "lib"}));
  // The two modules are the whole output: the symbol for main, found by the run above, must be
  // missing here.
  EXPECT_EQ(cancelled.size(), 2u);
}

// Two rules that need more than one file. "a_part.dart" has no import of its own, so W becomes a
// widget only through the flutter import of "a.dart". Routes.home is declared in both "a.dart" and
// "b.dart", and the GoRoute in "b.dart" must come out as "/first", not as the "/second" declared
// beside it.
TEST(DartDriver, PartFilesSeeTheirLibrarysImportsAndFirstConstantsWin) {
  DartExtractor ex;
  const auto root_tree = base::TempTree(
      "dart-driver-parts", {{"pubspec.yaml", "name: app\n"},
                {"lib/a.dart", "import 'package:flutter/widgets.dart';\npart 'a_part.dart';\n"
                               "class Routes { static const home = '/first'; }\n"},
                {"lib/a_part.dart", "part of 'a.dart';\nclass W extends StatelessWidget {}\n"},
                {"lib/b.dart", "import 'package:go_router/go_router.dart';\n"
                               "class Routes { static const home = '/second'; }\n"
                               "final r = GoRoute(path: Routes.home);\n"}});
  const std::string& root = root_tree.path();
  // "lib/a.dart" precedes "lib/b.dart" in this list, which is what makes its constant the first
  // one; swapping the two could change the expected route.
  const plugin::FactList facts =
      ex.Extract(base::Context(), root, {"lib/a.dart", "lib/a_part.dart", "lib/b.dart"}).value();
  ExpectWants(facts, {{"symbol", "lib.W", "flutter_role", "widget"}, {"route", "/first", "framework", "go_router"}});
}

// One bad file must not cost the others their facts: Extract still returns a value, the readable
// file keeps its symbol, and each failure leaves a line on stderr.
TEST(DartDriver, UnreadableFilesAreLoggedAndStillNameTheirModule) {
  DartExtractor ex;
  const auto root_tree = base::TempTree("dart-driver-unreadable", {{"lib/ok.dart", "class Ok {}\n"}});
  const std::string& root = root_tree.path();
  // The link leads out of the root, so it is expected to end in a read error rather than in text
  // from outside the repository.
  std::filesystem::create_symlink("/etc/hostname", root + "/lib/out.dart");
  ::testing::internal::CaptureStderr();
  const plugin::FactList facts =
      ex.Extract(base::Context(), root, {"lib/out.dart", "lib/gone/missing.dart", "lib/ok.dart"}).value();
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The match stops after the colon because the reason that follows can differ between a refused
  // link and a missing file.
  EXPECT_NE(log.find("[dart-extractor] error reading lib/out.dart: "), std::string::npos) << log;
  EXPECT_NE(log.find("[dart-extractor] error reading lib/gone/missing.dart: "), std::string::npos) << log;
  EXPECT_EQ(NamesOf(facts, "symbol"), (std::vector<std::string>{"lib.Ok"}));
  // "lib/gone" does not exist on disk; its module comes from the path in the list alone.
  EXPECT_EQ(NamesOf(facts, "module"), (std::vector<std::string>{"lib", "lib/gone"}));
}

// The name is read from top-level lines: a key indented with spaces belongs to another block and
// is passed over, while one behind a tab is accepted. Quotes, a trailing comment and "\r" are
// dropped, and of two name lines the last wins.
TEST(DartPubspec, NameLines) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"name: app\n", "app"},
      {"name: \"quoted\" # comment\n", "quoted"},
      {"  name: indented\n", ""},
      {"\tname: tabbed\n", "tabbed"},
      {"name:\n", ""},
      {"name: a\ndescription: x\nname: b\r\n", "b"},
      {"dependencies:\n  name: dep\n", ""},
      {"name: 'no-newline'", "no-newline"},
  };
  for (const Case& c : cases) {
    const auto root_tree = base::TempTree("dart-driver-pubspec", {{"pubspec.yaml", c.text}});
    const auto pkg = parsePubspec(root_tree.path(), "pubspec.yaml");
    // A pubspec without a name still yields a package, with an empty Name; only an unreadable file
    // yields no value, as the last check shows.
    ASSERT_TRUE(pkg.has_value()) << c.text;
    EXPECT_EQ(pkg->Name, c.want) << c.text;
  }
  EXPECT_FALSE(parsePubspec(::testing::TempDir(), "no/such/pubspec.yaml").has_value());
}

TEST(DartPubspec, IndexScanAndLookups) {
  const auto root_tree = base::TempTree("dart-driver-index", {{"pubspec.yaml", "name: app\n"},
                                                              {"packages/core/pubspec.yaml", "name: core\n"},
                                                              {"a/b/pubspec.yaml", "name: shared\n"},
                                                              {"c/pubspec.yaml", "name: shared\n"},
                                                              {"tools/pubspec.yaml", "description: nameless\n"},
                                                              {"x/build/pubspec.yaml", "name: built\n"},
                                                              {"x/.dart_tool/pubspec.yaml", "name: tool\n"},
                                                              {"x/node_modules/pubspec.yaml", "name: npm\n"}});
  const std::string& root = root_tree.path();
  // Were the scan to follow this link, "linked/core/pubspec.yaml" would show up in the result as a
  // second copy of the core package.
  std::filesystem::create_directory_symlink(root + "/packages", root + "/linked");
  const std::vector<std::string> found = scanPubspecs(root);
  EXPECT_EQ(found, (std::vector<std::string>{"a/b/pubspec.yaml", "c/pubspec.yaml", "packages/core/pubspec.yaml",
                                             "pubspec.yaml", "tools/pubspec.yaml"}));
  const packageIndex index = buildPackageIndex(root, found);
  std::vector<std::string> dirs;
  for (const pubPackage& p : index.dirs) dirs.push_back(p.Dir);
  // Longer directories come first: 13 characters, then 3, 1 and 0 for the root. "tools" was found
  // by the scan but is absent here, as its pubspec has no name.
  EXPECT_EQ(dirs, (std::vector<std::string>{"packages/core", "a/b", "c", ""}));
  // Two directories carry the name "shared"; the URI resolves to "c", the later of the two in the
  // scan order.
  EXPECT_EQ(index.resolvePackageURI("package:shared/x.dart").value_or("-"), "c/lib/x.dart");
  // The root package has an empty directory, and the resolved path must then start at "lib"
  // without a leading slash.
  EXPECT_EQ(index.resolvePackageURI("package:app/src/a.dart").value_or("-"), "lib/src/a.dart");
  for (const char* uri : {"package:shared", "package:other/x.dart", "dart:io"}) {
    EXPECT_FALSE(index.resolvePackageURI(uri).has_value()) << uri;
  }
  EXPECT_EQ(packageForFile(index, "lib/main.dart")->Name, "app");
  EXPECT_EQ(packageForFile(index, "packages/core/lib/a.dart")->Name, "core");
  EXPECT_EQ(packageForFile(index, "tool/x.dart")->Name, "app");
  // "packages/core2" begins with the text "packages/core" but is another directory, so the file
  // falls back to the root package.
  EXPECT_EQ(packageForFile(index, "packages/core2/a.dart")->Name, "app");
  EXPECT_EQ(packageForFile(packageIndex{}, "lib/a.dart"), nullptr);
  // A checkout that lives in a directory named build is scanned as any other.
  const auto built_tree = base::TempTree("dart-driver-named", {{"build/pubspec.yaml", "name: b\n"}});
  const std::string built = built_tree.At("build");

  EXPECT_EQ(scanPubspecs(built), (std::vector<std::string>{"pubspec.yaml"}));
}

}  // namespace
}  // namespace tarvo::dartextractor
