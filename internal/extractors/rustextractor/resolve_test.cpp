// The crate index, the use-path classification and detection.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/engine/testutil.h"
#include "internal/extractors/rustextractor/rust.h"
#include "internal/extractors/rustextractor/walker.h"

namespace tarvo::rustextractor {
namespace {

TEST(RustCrateIndex, PackageNameIsTheFirstDoubleQuotedNameOfThePackageTable) {
  struct Case {
    const char* content;
    const char* want;
  };
  const Case cases[] = {
      {"[package]\nname = \"my-lib\"\nversion = \"1\"\n", "my-lib"},
      {"  [ package ]  \n  name=\"spaced\"\n", "spaced"},
      {"[workspace]\nmembers = [\"a\"]\nname = \"ws\"\n", ""},
      {"[package]\nversion = \"1\"\n[package.metadata]\nname = \"meta\"\n", ""},
      {"[package]\nname = 'single'\n", ""},
      {"[package]\nname.workspace = true\n", ""},
      {"[package]\nname = \"\"\nname = \"second\"\n", ""},
      {"[[bin]]\nname = \"tool\"\n[package]\nname = \"late\"\n", "late"},
      {"[package]\r\nname = \"crlf\"\r\n", "crlf"},
      {"\xff\xfe[package]\nname = \"x\"\n", ""},
      {"[package]\nname = \"x\xff\"\n", "x\xff"},
  };
  for (const Case& c : cases) EXPECT_EQ(parseCargoPackageName(c.content), c.want) << c.content;
}

TEST(RustCrateIndex, CrateLookupPrefersTheLongestDirAndTheRootLast) {
  const CrateIndex crates = {{"root", "."}, {"api", "crates/api"}, {"api_dup", "crates/api"}, {"core", "crates/core"}};
  EXPECT_EQ(crateDirFor("crates/api/src", crates), "crates/api");
  EXPECT_EQ(crateNameFor("crates/api", crates), "api");
  EXPECT_EQ(crateDirFor("crates/apis", crates), ".");
  EXPECT_EQ(crateDirFor(".", crates), ".");
  EXPECT_EQ(crateDirFor("src", CrateIndex{{"api", "crates/api"}}), "");
}

TEST(RustUsePaths, ClassifiedAndMappedToTheDeepestRustDirectory) {
  rustIndex index;
  index.crates = {{"my_lib", "crates/my-lib"}, {"app", "."}};
  index.rustDirs = {"src", "src/models", "src/models/user", "crates/my-lib/src", "crates/my-lib/src/io", "tools"};
  struct Case {
    Segments segs;
    std::string fileDir, crateDir, target, source;
  };
  const Case cases[] = {
      {{}, "src", ".", "", "external"},
      {{"crate", "models", "User"}, "src", ".", "src/models", "internal"},
      {{"crate", "models", "user", "Row"}, "src", ".", "src/models/user", "internal"},
      {{"crate", "nothing"}, "tools", "", "", "internal"},
      {{"self", "user", "X"}, "src/models", ".", "src/models/user", "internal"},
      {{"super", "super", "super", "models"}, "src/models", ".", ".", "internal"},
      {{"super", "models"}, "src/models", ".", "src/models", "internal"},
      {{"super", "super", "x"}, "src", ".", ".", "internal"},
      {{"my_lib", "io", "Reader"}, "src", ".", "crates/my-lib/src/io", "internal"},
      {{"serde", "Serialize"}, "src", ".", "serde::Serialize", "external"},
      {{"proc_macro", "TokenStream"}, "src", ".", "proc_macro::TokenStream", "stdlib"},
      {{"std", "io", "self"}, "src", ".", "std::io::self", "stdlib"},
  };
  for (const Case& c : cases) {
    const useTarget got = classifyUsePath(c.segs, c.fileDir, c.crateDir, index);
    EXPECT_EQ(got.target, c.target) << c.fileDir << " " << ::testing::PrintToString(c.segs);
    EXPECT_EQ(got.source, c.source) << ::testing::PrintToString(c.segs);
  }
  // A Rust file at the root, with nothing naming the crate root, makes the
  // root its own source root.
  index.rustDirs.insert(".");
  EXPECT_EQ(classifyUsePath({"crate", "tools"}, "src", ".", index).target, "tools");
  EXPECT_EQ(classifyUsePath({"crate", "models"}, "src", ".", index).target, ".");
}

// The crate root file decides where `crate::` starts: a build script beside
// the manifest never moves it off src.
TEST(RustUsePaths, CratePathsStartAtTheCrateRootFile) {
  rustIndex index;
  index.crates = {{"app", "."}, {"server", "crates/server"}, {"odd", "crates/odd", "lib/odd.rs"}, {"bin", "tools/bin"}};
  index.rustDirs = {".", "src", "src/routes", "crates/server", "crates/server/src", "crates/server/src/routes",
                    "crates/odd", "crates/odd/lib", "crates/odd/lib/parts", "tools/bin", "tools/bin/src",
                    "tests/suite", "tests/suite/cases", "tests/suite/support", "src/bin/tool", "src/bin/tool/cli",
                    "examples"};
  index.rustFiles = {"build.rs", "src/lib.rs", "src/routes/mod.rs", "crates/server/build.rs", "crates/server/src/main.rs",
                     "crates/server/src/routes/x.rs", "crates/odd/build.rs", "crates/odd/lib/odd.rs",
                     "crates/odd/lib/parts/p.rs", "tools/bin/gen.rs", "tools/bin/src/util.rs",
                     "tests/suite/main.rs", "tests/suite/cases/a.rs", "tests/suite/support/mod.rs",
                     "src/bin/tool/main.rs", "src/bin/tool/cli/mod.rs", "examples/demo.rs"};
  struct Case {
    Segments segs;
    std::string fileDir, crateDir, target;
  } cases[] = {
      {{"crate", "routes", "x"}, "src", ".", "src/routes"},
      {{"crate", "routes", "x"}, "crates/server/src", "crates/server", "crates/server/src/routes"},
      {{"server", "routes"}, "src", ".", "crates/server/src/routes"},
      {{"crate", "parts", "P"}, "crates/odd/lib", "crates/odd", "crates/odd/lib/parts"},
      {{"odd", "parts"}, "src", ".", "crates/odd/lib/parts"},
      // Neither a lib.rs nor a main.rs: the directory holding Rust code.
      {{"crate", "src"}, "tools/bin", "tools/bin", "tools/bin/src"},
      // An integration test, a binary and a lone example are crates of their own.
      {{"crate", "support", "x"}, "tests/suite/cases", ".", "tests/suite/support"},
      {{"crate", "cli"}, "src/bin/tool", ".", "src/bin/tool/cli"},
      {{"crate", "helpers"}, "examples", ".", "examples"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classifyUsePath(c.segs, c.fileDir, c.crateDir, index).target, c.target)
        << ::testing::PrintToString(c.segs) << " from " << c.fileDir;
  }
  EXPECT_EQ(parseCargoLibPath("[package]\nname = \"odd\"\npath = \"no\"\n[lib]\npath = \"lib/odd.rs\"\n"), "lib/odd.rs");
  EXPECT_EQ(parseCargoLibPath("[package]\nname = \"x\"\n"), "");
}

TEST(RustDetection, ManifestsAndSourcesOutsideTargetCount) {
  RustExtractor ex;
  struct Case {
    std::vector<std::string> files;
    bool want;
  };
  const Case cases[] = {
      {{"target/debug/build/x.rs", "target/Cargo.toml"}, false},
      {{"README.md", "crates/a/Cargo.toml"}, true},
      {{"src/MAIN.RS"}, false},
      {{"src/main.rs"}, true},
      {{"Cargo.toml.bak", "docs/cargo.toml"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(*ex.DetectFiles(".", c.files), c.want) << c.files[0];
  EXPECT_TRUE(ex.OwnsFile("src/MAIN.RS"));
  EXPECT_FALSE(ex.OwnsFile("Cargo.toml"));
  EXPECT_TRUE(ex.AffectsKey("crates/a/Cargo.toml"));
  EXPECT_FALSE(ex.AffectsKey("crates/a/Cargo.lock"));
}

// A file that cannot be read logs its path and still leaves its directory a
// module; a manifest without a package name yields no crate.
TEST(RustExtract, UnreadableFileIsLoggedAndItsDirectoryKept) {
  engine::testing::TempDir t;
  const std::string root = t.path();
  std::filesystem::create_directories(root + "/src");
  std::ofstream(root + "/Cargo.toml") << "[workspace]\n";
  std::ofstream(root + "/src/lib.rs") << "fn f() {}\n";
  std::filesystem::create_directory(root + "/src/gone.rs");
  RustExtractor ex;
  ::testing::internal::CaptureStderr();
  auto facts = ex.Extract(base::Context(), root, {"Cargo.toml", "src/gone.rs", "src/lib.rs", "lib/x.RS"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(facts.ok());
  EXPECT_NE(log.find("[rust-extractor] error reading src/gone.rs: "), std::string::npos) << log;
  EXPECT_NE(log.find("[rust-extractor] error reading lib/x.RS: "), std::string::npos) << log;
  std::vector<std::string> modules;
  for (const facts::Fact& f : *facts) {
    if (f.kind == "module") {
      modules.emplace_back(f.name);
      EXPECT_EQ(f.Prop("crate"), nullptr);
    }
  }
  EXPECT_EQ(modules, (std::vector<std::string>{"src", "lib"}));
}

}  // namespace
}  // namespace tarvo::rustextractor
