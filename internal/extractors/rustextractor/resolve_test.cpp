// The crate index, the use-path classification and detection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "internal/engine/testutil.h"
#include "internal/extractors/rustextractor/rust.h"
#include "internal/extractors/rustextractor/walker.h"

namespace tarvo::rustextractor {
namespace {

// The reader goes line by line and looks at the key only while the last section header seen was
// the wanted table. The first match ends the search, even when its value is empty.
TEST(RustCrateIndex, PackageNameIsTheFirstDoubleQuotedNameOfThePackageTable) {
  struct Case {
    const char* content;
    const char* want;
  };
  // Header text is trimmed before it is compared, so "[ package ]" opens the table, while
  // "[[bin]]" captures "[bin" and does not. `[package.metadata]` closes the table again. Single
  // quotes and `name.workspace` miss the key pattern, which wants `=` straight after the name and
  // then a double quote. Nothing is anchored at the line end, so a trailing "\r" does no harm, but
  // bytes ahead of the first "[" keep that header from matching.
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

// The longest directory wins whatever the order of the list: the "." crate is taken only while
// nothing else has been, and a later crate around the directory replaces it because its length is
// above zero.
TEST(RustCrateIndex, CrateLookupPrefersTheLongestDirAndTheRootLast) {
  // Two crates share crates/api on purpose. A later crate of equal length does not replace the
  // earlier one, and the name lookup stops at the first equal directory, so the answer is "api"
  // and not "api_dup".
  const CrateIndex crates = {{"root", "."}, {"api", "crates/api"}, {"api_dup", "crates/api"}, {"core", "crates/core"}};
  EXPECT_EQ(crateDirFor("crates/api/src", crates), "crates/api");
  EXPECT_EQ(crateNameFor("crates/api", crates), "api");
  // A shared prefix is not enough: after "crates/api" the next character must be "/", and here it
  // is "s", so the directory falls to the root crate.
  EXPECT_EQ(crateDirFor("crates/apis", crates), ".");
  EXPECT_EQ(crateDirFor(".", crates), ".");
  // With no crate at "." to fall back on, a directory outside every crate gives an empty string,
  // which the classification takes as "no crate".
  EXPECT_EQ(crateDirFor("src", CrateIndex{{"api", "crates/api"}}), "");
}

// A use path as written in a file, outside any inline module.
useTarget classifyFrom(const Segments& segs, const std::string& file, const std::string& crateDir,
                       const rustIndex& index) {
  // The scope's module list holds the file's module first and the innermost inline module last.
  // With one entry the two are the same, so `self` starts at the file's module and the first
  // `super` already leaves the file.
  return classifyUsePath(segs, useScope{file, crateDir, {fileModule(file, index)}}, index);
}

TEST(RustUsePaths, ClassifiedAndMappedToTheDeepestRustDirectory) {
  rustIndex index;
  index.crates = {{"my_lib", "crates/my-lib"}, {"app", "."}};
  // No rustFiles are given, so no crate root file can be found and the source root is chosen from
  // these directories alone. "." is not among them and src is, so `crate::` of the app starts at
  // src; in the same way my_lib starts at crates/my-lib/src.
  index.rustDirs = {"src", "src/models", "src/models/user", "crates/my-lib/src", "crates/my-lib/src/io", "tools"};
  struct Case {
    Segments segs;
    std::string file, crateDir, target, source;
  };
  // For an internal path the target is the directory of the deepest module reached: in
  // crate::models::User, models is a module and User an item of it, which gives src/models. An
  // empty crate directory has an empty source root, hence the empty target for tools/mod.rs.
  // Climbing with more `super` than there are parents stays at ".". Paths that are not internal
  // are not walked but joined again with "::", so std::io::self keeps its last segment.
  const Case cases[] = {
      {{}, "src/lib.rs", ".", "", "external"},
      {{"crate", "models", "User"}, "src/lib.rs", ".", "src/models", "internal"},
      {{"crate", "models", "user", "Row"}, "src/lib.rs", ".", "src/models/user", "internal"},
      {{"crate", "nothing"}, "tools/mod.rs", "", "", "internal"},
      {{"self", "user", "X"}, "src/models/mod.rs", ".", "src/models/user", "internal"},
      {{"super", "super", "super", "models"}, "src/models/mod.rs", ".", ".", "internal"},
      {{"super", "models"}, "src/models/mod.rs", ".", "src/models", "internal"},
      {{"super", "super", "x"}, "src/lib.rs", ".", ".", "internal"},
      {{"my_lib", "io", "Reader"}, "src/lib.rs", ".", "crates/my-lib/src/io", "internal"},
      {{"serde", "Serialize"}, "src/lib.rs", ".", "serde::Serialize", "external"},
      {{"proc_macro", "TokenStream"}, "src/lib.rs", ".", "proc_macro::TokenStream", "stdlib"},
      {{"std", "io", "self"}, "src/lib.rs", ".", "std::io::self", "stdlib"},
  };
  for (const Case& c : cases) {
    const useTarget got = classifyFrom(c.segs, c.file, c.crateDir, index);
    EXPECT_EQ(got.target, c.target) << c.file << " " << ::testing::PrintToString(c.segs);
    EXPECT_EQ(got.source, c.source) << ::testing::PrintToString(c.segs);
  }
  // A Rust file at the root, with nothing naming the crate root, makes the
  // root its own source root.
  index.rustDirs.insert(".");
  // The source root is now "." because the directory itself is tried before its src. From there
  // tools is a child module with a directory of its own, while models is not one, since only
  // src/models is listed; it counts as an item of the root and the target stays ".".
  EXPECT_EQ(classifyFrom({"crate", "tools"}, "src/lib.rs", ".", index).target, "tools");
  EXPECT_EQ(classifyFrom({"crate", "models"}, "src/lib.rs", ".", index).target, ".");
}

// `super` climbs modules, not directories: a file other than mod.rs, lib.rs
// and main.rs is a module of its own, each inline module takes one `super`,
// and the path's item is named after the module that holds it.
TEST(RustUsePaths, SuperClimbsModulesAndThePathNamesItsItemsSymbol) {
  rustIndex index;
  index.crates = {{"app", "."}};
  index.rustFiles = {"src/lib.rs", "src/infra.rs", "src/infra/api.rs", "src/infra/cookies.rs", "src/net/mod.rs",
                     "src/net/tcp.rs", "src/net/tls/mod.rs", "src/de.rs"};
  index.rustDirs = {"src", "src/infra", "src/net", "src/net/tls"};
  struct Case {
    Segments segs;
    std::string file;
    std::vector<std::string> inlineMods;
    std::string target, symbol;
  };
  // A symbol is the directory of the module's file followed by dotted names, so src/infra.rs gives
  // src.infra but src/infra/cookies.rs gives src/infra.cookies. Traced for
  // super::super::de::Parameters in src/infra/api.rs: the first `super` reaches src.infra, the
  // second src, then de is the module src.de and Parameters its item, giving src.de.Parameters in
  // directory src.
  const Case cases[] = {
      // infra/api.rs is the module infra::api: super is infra, whose cookies
      // is src/infra/cookies.rs.
      {{"super", "cookies", "set_cookie"}, "src/infra/api.rs", {}, "src/infra", "src/infra.cookies.set_cookie"},
      {{"super", "Config"}, "src/infra/api.rs", {}, "src", "src.infra.Config"},
      {{"super", "super", "de", "Parameters"}, "src/infra/api.rs", {}, "src", "src.de.Parameters"},
      {{"super", "tcp", "Stream"}, "src/net/tls/mod.rs", {}, "src/net", "src/net.tcp.Stream"},
      {{"super", "Stream"}, "src/net/tcp.rs", {}, "src/net", "src/net.Stream"},
      // An inline module takes a super of its own.
      {{"super", "helper"}, "src/de.rs", {"tests"}, "src", "src.de.helper"},
      {{"super", "super", "Error"}, "src/de.rs", {"tests"}, "src", "src.Error"},
      {{"self", "inner", "f"}, "src/de.rs", {"outer"}, "src", "src.de.outer.inner.f"},
      {{"crate", "infra", "cookies", "set_cookie"}, "src/net/tcp.rs", {}, "src/infra", "src/infra.cookies.set_cookie"},
      {{"crate", "net", "tls", "Config"}, "src/de.rs", {}, "src/net/tls", "src/net/tls.Config"},
  };
  for (const Case& c : cases) {
    useScope scope{c.file, ".", {fileModule(c.file, index)}};
    // Each inline module is built from the one before it and appended, so the list runs from the
    // file inwards. `super` walks back through this list before it climbs above the file: from
    // tests in src/de.rs the first one reaches src.de and the second src.
    for (const std::string& m : c.inlineMods) scope.modules.push_back(inlineModule(scope.modules.back(), m));
    const useTarget got = classifyUsePath(c.segs, scope, index);
    EXPECT_EQ(got.target, c.target) << c.file << " " << ::testing::PrintToString(c.segs);
    EXPECT_EQ(got.symbol, c.symbol) << c.file << " " << ::testing::PrintToString(c.segs);
  }
  // A glob names the module whose items it brings.
  const useTarget glob = classifyFrom({"super", "cookies", "*"}, "src/infra/api.rs", ".", index);
  // The closing `*` is dropped before the walk, so the last step lands on a module and not on an
  // item, and the symbol is that module's own prefix.
  EXPECT_TRUE(glob.module);
  EXPECT_EQ(glob.symbol, "src/infra.cookies");
}

// The crate root file decides where `crate::` starts: a build script beside
// the manifest never moves it off src.
TEST(RustUsePaths, CratePathsStartAtTheCrateRootFile) {
  rustIndex index;
  // The third value is the `[lib] path`, relative to the crate's directory. For odd it gives
  // crates/odd/lib/odd.rs, whose directory becomes the source root before src/lib.rs or
  // src/main.rs is looked for.
  index.crates = {{"app", "."}, {"server", "crates/server"}, {"odd", "crates/odd", "lib/odd.rs"}, {"bin", "tools/bin"}};
  // "." and crates/server are listed because their build.rs lies there. The root file under src
  // has to be looked for before the directory itself is accepted, or `crate::` would start beside
  // the manifest.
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
    // The search for a root file climbs from the file's directory and stays below the package. For
    // tests/suite/cases/a.rs it passes tests/suite/cases and stops at tests/suite, which holds
    // main.rs, so support is found there and not under src.
    std::string file, crateDir, target;
  } cases[] = {
      {{"crate", "routes", "x"}, "src/lib.rs", ".", "src/routes"},
      {{"crate", "routes", "x"}, "crates/server/src/main.rs", "crates/server", "crates/server/src/routes"},
      {{"server", "routes"}, "src/lib.rs", ".", "crates/server/src/routes"},
      {{"crate", "parts", "P"}, "crates/odd/lib/odd.rs", "crates/odd", "crates/odd/lib/parts"},
      {{"odd", "parts"}, "src/lib.rs", ".", "crates/odd/lib/parts"},
      // Neither a lib.rs nor a main.rs: the directory holding Rust code.
      {{"crate", "src"}, "tools/bin/gen.rs", "tools/bin", "tools/bin/src"},
      // An integration test, a binary and a lone example are crates of their own.
      {{"crate", "support", "x"}, "tests/suite/cases/a.rs", ".", "tests/suite/support"},
      {{"crate", "cli"}, "src/bin/tool/main.rs", ".", "src/bin/tool/cli"},
      {{"crate", "helpers"}, "examples/demo.rs", ".", "examples"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classifyFrom(c.segs, c.file, c.crateDir, index).target, c.target)
        << ::testing::PrintToString(c.segs) << " from " << c.file;
  }
  // The root file of the [lib] path names the crate's items.
  EXPECT_EQ(classifyFrom({"crate", "Odd"}, "crates/odd/lib/parts/p.rs", "crates/odd", index).symbol, "crates/odd/lib.odd.Odd");
  // The `path` under `[package]` is passed over, as the key counts only inside `[lib]`.
  EXPECT_EQ(parseCargoLibPath("[package]\nname = \"odd\"\npath = \"no\"\n[lib]\npath = \"lib/odd.rs\"\n"), "lib/odd.rs");
  // An empty result means that the manifest names no library path, and the source root is then
  // chosen from the files and directories.
  EXPECT_EQ(parseCargoLibPath("[package]\nname = \"x\"\n"), "");
}

TEST(RustDetection, ManifestsAndSourcesOutsideTargetCount) {
  RustExtractor ex;
  struct Case {
    std::vector<std::string> files;
    bool want;
  };
  // Detection compares case: neither MAIN.RS nor docs/cargo.toml counts, and nothing under target
  // does. Ownership is looser, as the check on src/MAIN.RS after the loop shows.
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
  // A manifest is not an owned source file, yet its package name and library path feed the crate
  // index, so a change to it must still affect the key.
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
  // A directory with a source file's name exists on disk but cannot be read as a file, which
  // brings about the read error without touching permissions.
  std::filesystem::create_directory(root + "/src/gone.rs");
  RustExtractor ex;
  ::testing::internal::CaptureStderr();
  // lib/x.RS is listed but was never created, so it covers the missing file next to the unreadable
  // one.
  auto facts = ex.Extract(base::Context(), root, {"Cargo.toml", "src/gone.rs", "src/lib.rs", "lib/x.RS"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(facts.ok());
  EXPECT_NE(log.find("[rust-extractor] error reading src/gone.rs: "), std::string::npos) << log;
  EXPECT_NE(log.find("[rust-extractor] error reading lib/x.RS: "), std::string::npos) << log;
  std::vector<std::string> modules;
  for (const facts::Fact& f : *facts) {
    if (f.kind == "module") {
      modules.emplace_back(f.name);
      // The manifest has only a `[workspace]` table, so the index stays empty and no crate name
      // can be attached.
      EXPECT_EQ(f.Prop("crate"), nullptr);
    }
  }
  // Two listed files lie in src, one of them unreadable, and they still make a single module. The
  // directory lib is kept although its only file failed.
  EXPECT_EQ(modules, (std::vector<std::string>{"src", "lib"}));
}

// Across a crate: same-named items of two sibling files are two symbols, a
// call names the item its use path reaches (through super, a re-export of
// lib.rs, a glob of a test module, an impl of a type imported from another
// file, a use inside an item-level macro), and no call guesses an item of a
// file it does not import.
TEST(RustExtract, CallsNameTheItemTheirUsePathReaches) {
  engine::testing::TempDir t;
  const std::string root = t.path();
  // Items, imports and calls are spread over files so that a wrong lookup shows: helper and
  // Parameters exist twice, set_cookie is reached directly and through lib.rs, and Session is
  // declared in infra.rs but implemented in api.rs.
  const std::pair<const char*, const char*> files[] = {
      {"Cargo.toml", "[package]\nname = \"app\"\n"},
      {"src/lib.rs", "mod de;\nmod ser;\nmod infra;\npub use infra::cookies::set_cookie;\n"
                     "cfg_feature! {\n    mod hidden;\n    pub use hidden::deep;\n}\n"},
      {"src/hidden.rs", "pub fn deep() {}\n"},
      {"src/de.rs", "pub struct Parameters { a: u8 }\npub fn helper() {}\n"},
      {"src/ser.rs", "pub struct Parameters { b: u8 }\npub fn helper() {}\n"
                     "fn run() { crate::set_cookie(); helper(); crate::deep(); }\n"
                     "#[cfg(test)]\nmod tests {\n    use super::*;\n    #[test]\n    fn t() { helper(); }\n}\n"},
      {"src/infra.rs", "pub mod api;\npub mod cookies;\npub struct Session;\n"},
      {"src/infra/cookies.rs", "pub fn set_cookie() {}\n"},
      {"src/infra/api.rs", "use super::cookies::set_cookie;\nuse super::Session;\n"
                           "impl Session { pub fn open() -> Self { Self::check(); set_cookie(); Session } fn check() {} }\n"
                           "fn handle() { set_cookie(); Session::open(); }\n"},
      {"src/other.rs", "fn stray() { set_cookie(); }\n"},
  };
  std::vector<std::string> list;
  for (const auto& [path, text] : files) {
    std::filesystem::create_directories(std::filesystem::path(root + "/" + path).parent_path());
    std::ofstream(root + "/" + path) << text;
    list.emplace_back(path);
  }
  RustExtractor ex;
  auto facts = ex.Extract(base::Context(), root, list);
  ASSERT_TRUE(facts.ok());
  std::map<std::string, std::vector<std::string>> calls;
  std::map<std::string, std::string> deps;
  for (const facts::Fact& f : *facts) {
    if (f.kind == "symbol" || f.kind == "test_ref") {
      for (const facts::Relation& r : f.Rels()) {
        if (r.kind == "calls") calls[f.name.str()].push_back(r.target.str());
      }
      // A symbol that calls nothing still gets an empty entry, so that the presence checks below
      // tell whether the symbol was extracted at all.
      if (f.kind == "symbol") calls.try_emplace(f.name.str());
    }
    // The key joins the importing file and the fact's name with a space, since the same name may
    // come from two files of one directory. The first relation holds the directory depended on.
    if (f.kind == "dependency") deps[f.file.str() + " " + f.name.str()] = f.Rels().front().target.str();
  }
  for (const char* symbol : {"src.de.Parameters", "src.ser.Parameters", "src.de.helper", "src.ser.helper",
                             "src/infra.cookies.set_cookie", "src.infra.Session", "src.infra.Session.open",
                             "src.infra.Session.check"}) {
    EXPECT_TRUE(calls.contains(symbol)) << symbol;
  }
  // This has to be asked with `contains`, as indexing the map would create the entry.
  EXPECT_FALSE(calls.contains("src.Parameters")) << "two structs of two files are never one";
  using ::testing::ElementsAre;
  // crate::deep is what a use inside lib.rs's cfg macro re-exports.
  EXPECT_THAT(calls["src.ser.run"], ElementsAre("src/infra.cookies.set_cookie", "src.ser.helper", "src.hidden.deep"));
  // Calls made in the test function are recorded under the file's path. `use super::*` inside the
  // inline module tests brings in the items of src.ser, so the call is to its helper and not to
  // the one in src.de.
  EXPECT_THAT(calls["src/ser.rs"], ElementsAre("src.ser.helper"));
  EXPECT_THAT(calls["src/infra.api.handle"], ElementsAre("src/infra.cookies.set_cookie", "src.infra.Session.open"));
  // `Self` is Session, whose symbol follows the file that declares it, so check belongs to
  // src.infra.Session although the impl stands in src/infra/api.rs. The closing `Session` is a
  // value and adds no call.
  EXPECT_THAT(calls["src.infra.Session.open"], ElementsAre("src.infra.Session.check", "src/infra.cookies.set_cookie"));
  // A bare name that nothing imports is placed in the caller's own module, even though
  // src/other.rs defines no such function.
  EXPECT_THAT(calls["src.other.stray"], ElementsAre("src.other.set_cookie")) << "no import: no other file's function";
  EXPECT_EQ(deps["src/infra/api.rs src/infra -> super::cookies::set_cookie"], "src/infra");
  // Session is an item of src/infra.rs, which lies in src, so the target is src, while the cookies
  // module has its file in src/infra.
  EXPECT_EQ(deps["src/infra/api.rs src/infra -> super::Session"], "src");
  EXPECT_EQ(deps["src/ser.rs src -> super::*"], "src");
}

}  // namespace
}  // namespace tarvo::rustextractor
