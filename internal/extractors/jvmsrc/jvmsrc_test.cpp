// The JVM package index, import resolution, module roles and build modules,
// with the files on disk that the index reads (and must not read).
#include "internal/extractors/jvmsrc/jvmsrc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "internal/engine/testutil.h"

namespace tarvo::jvmsrc {
namespace {

namespace fs = std::filesystem;
using engine::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// Every path goes through all three classifiers because their answers are independent: "Build.SC"
// is a JVM source, yet neither a test nor part of a main source set. The extension is matched
// whatever its case ("A.KT"), while directory names are matched exactly. The extension must also
// end the name, so "A.java.orig" is refused.
TEST(JvmSources, PathClasses) {
  struct Case {
    std::string_view path;
    bool jvm, test, main;
  };
  // The array behind the braced list lives as long as the loop, and the views in each Case point
  // at string literals, so copying a Case is cheap and leaves nothing dangling.
  for (const Case c : {
           Case{"a/src/main/java/A.java", true, false, true},
           Case{"src/main/kotlin/A.KT", true, false, true},
           Case{"Build.SC", true, false, false},
           Case{"x/Y.Scala", true, false, false},
           Case{"build.gradle.kts", false, false, false},
           Case{"A.java.orig", false, false, false},
           Case{"src/test/java/ATest.java", true, true, false},
           Case{"app/src/test/java/ATest.java", true, true, false},
           Case{"app/src/androidTest/java/UiTest.kt", true, true, false},
           Case{"src/androidTest/UiTest.kt", true, true, false},
           Case{"app/src/Test/java/A.java", true, false, false},  // case-sensitive
           Case{"mysrc/test/A.java", true, false, false},          // "src" must be a whole segment
           Case{"app/src/testFixtures/A.java", true, false, false},
           Case{"mysrc/main/A.java", true, false, false},
       }) {
    EXPECT_EQ(isJVMSource(c.path), c.jvm) << c.path;
    EXPECT_EQ(isTestSource(c.path), c.test) << c.path;
    EXPECT_EQ(isMainSourceSet(c.path), c.main) << c.path;
  }
}

// Each text is read from a file by readPackage and from memory by
// packageOfText: both must follow one rule.
TEST(JvmPackageClauses, ReadFromFileAndText) {
  // text is a std::string because two of the cases carry NUL bytes, which a C string could not
  // hold past the first one.
  struct Case {
    std::string name, text, want;
    bool found;
  };
  // The explicit lengths 9 and 13 count the NUL bytes. Without them the literals would be cut at
  // the first NUL: the junk line would shrink to two bytes glued to the clause behind it, and the
  // name case would lose the very byte it is about. Consecutive clauses are joined ("a" and "b.c"
  // give "a.b.c"), but a code line after a clause ends the search, so "package q" is not reached.
  const std::vector<Case> cases = {
      {"java", "package com.acme.orders;\n\nimport java.util.List;\n", "com.acme.orders", true},
      {"spaces", "  \tpackage   p.q ;\n", "p.q", true},
      {"crlf", "package p;\r\nclass A {}\r\n", "p", true},
      {"no final newline", "package last", "last", true},
      {"kotlin file annotation first", "@file:JvmName(\"Util\")\npackage com.k\n\nfun f() = 1\n", "com.k", true},
      {"comments before", "// header\n/* licence\n * text\n */\npackage p;\n", "p", true},
      // Block comments are not tracked: a bare line inside one is code, but
      // code before any clause never ends the search.
      {"bare comment line", "/*\nLicensed under X\n*/\npackage p;\n", "p", true},
      {"chained scala clauses", "package a\npackage b.c\n\nclass X\n", "a.b.c", true},
      {"package object only", "package object util {\n}\n", "", false},
      {"clause then package object", "package com.acme\npackage object util\n", "com.acme", true},
      {"stops at first code line", "package p;\nclass A {}\npackage q;\n", "p", true},
      {"name stops at other chars", "package com.acme-x.y;\n", "com.acme", true},
      {"ascii word characters only", "package caf\xc3\xa9.x;\n", "caf", true},
      {"no space after keyword", "packagep;\n", "", false},
      {"no name", "package ;\n", "", false},
      {"keyword alone", "package\n", "", false},
      {"qualified keyword", "package.x;\n", "", false},
      {"empty", "", "", false},
      {"invalid utf-8 and nul first", std::string("\xff\xfe\0\0junk\n", 9) + "package p;\n", "p", true},
      {"nul inside the name", std::string("package p\0q;\n", 13), "p", true},
  };
  TempDir tmp;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // The index keeps the file names apart. All texts get the same .kt extension, Java and Scala
    // ones too, so the expected results cannot depend on the language the name suggests.
    const std::string rel = "f" + std::to_string(i) + ".kt";
    tmp.Write(rel, c.text);
    EXPECT_THAT(readPackage(tmp.path(), rel), Pair(c.want, c.found)) << c.name;
    EXPECT_THAT(packageOfText(c.text), Pair(c.want, c.found)) << c.name;
  }
}

TEST(JvmPackageClauses, TenMegabyteLines) {
  TempDir tmp;
  // 10u << 20 is 10,485,760 bytes, so a reader with a fixed line buffer or a line length limit
  // would cut the name or lose the clause.
  const std::string huge(10u << 20, 'a');
  // The clause itself on one huge line.
  tmp.Write("Long.java", "package " + huge + ";\nclass A {}\n");
  auto [name, found] = readPackage(tmp.path(), "Long.java");
  EXPECT_TRUE(found);
  // Comparing sizes makes a failure print two numbers instead of ten megabytes of text.
  EXPECT_EQ(name.size(), huge.size());
  // A huge comment line before the clause, a huge code line after it.
  tmp.Write("Around.java", "// " + huge + "\npackage p;\nclass A { String s = \"" + huge + "\"; }\n");
  EXPECT_THAT(readPackage(tmp.path(), "Around.java"), Pair("p", true));
}

// Only regular files inside the root are opened: a directory, a FIFO and a
// link that leads outside are not found, and the FIFO is never waited on.
TEST(JvmPackageClauses, OnlyRegularFilesInsideTheRoot) {
  TempDir tmp;
  TempDir outside;
  const std::string secret = outside.Write("Secret.java", "package evil;\n");
  // A directory that bears a source file's name: the extension alone does not make an entry
  // readable.
  tmp.Mkdir("dir/X.java");
  tmp.Mkdir("fifo");
  // This must be an ASSERT: if the FIFO were not created, the path would simply be missing, which
  // gives the same ("", false), and the test would pass without having tried a FIFO. No writer
  // ever opens it, so a plain blocking open for reading would hang here.
  ASSERT_EQ(::mkfifo((fs::path(tmp.path()) / "fifo/X.java").c_str(), 0644), 0);
  tmp.Mkdir("link");
  fs::create_symlink(secret, fs::path(tmp.path()) / "link/X.java");
  tmp.Write("real/Y.java", "package inside;\n");
  // A relative link target is resolved from the directory of the link, so "../real/Y.java" leads
  // from link/ to real/Y.java, still inside the root.
  fs::create_symlink("../real/Y.java", fs::path(tmp.path()) / "link/Y.java");

  for (const char* rel : {"dir/X.java", "fifo/X.java", "link/X.java", "missing/X.java", "../Secret.java"}) {
    EXPECT_THAT(readPackage(tmp.path(), rel), Pair("", false)) << rel;
  }
  EXPECT_THAT(readPackage(tmp.path(), "link/Y.java"), Pair("inside", true));  // a link that stays inside
  // Unreadable entries are skipped without spoiling the rest of the index. The package is filed
  // under "link", the directory of the listed path, and not under "real", where the link leads.
  const PackageIndex index = BuildPackageIndex(
      tmp.path(), {"dir/X.java", "fifo/X.java", "link/X.java", "missing/X.java", "link/Y.java"});
  EXPECT_THAT(index, ElementsAre(Pair("inside", "link")));
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// temporary directory and sees no files from another.
class JvmIndexTest : public ::testing::Test {
 protected:
  // pkg is pasted in as it stands, so the caller chooses the style of the clause: "com.x;" writes
  // a Java one, "p" one without a semicolon as in Kotlin or Scala.
  void Write(const std::string& rel, const std::string& pkg) { tmp_.Write(rel, "package " + pkg + "\n\nclass X\n"); }
  // Only the paths passed here are offered to the index. Write does not register anything, so a
  // test can leave a file on disk unlisted or list one that does not exist.
  PackageIndex Build(const std::vector<std::string>& files) { return BuildPackageIndex(tmp_.path(), files); }
  TempDir tmp_;
};

// Two packages show the tie-break. Both directories of "p" are main source sets, so
// "a/src/main/java/p" beats "b/src/main/kotlin/p"; neither directory of "q2" is one, and again the
// smaller, "a/q2", is taken.
TEST_F(JvmIndexTest, MainSourceSetWinsThenTheSmallerDirectory) {
  Write("app/src/main/java/com/x/A.java", "com.x;");
  Write("app/src/test/java/com/x/ATest.java", "com.x;");
  Write("b/src/main/kotlin/p/B.kt", "p");
  Write("a/src/main/java/p/A.java", "p;");
  Write("legacy/q/Old.java", "q;");
  Write("core/src/main/java/q/New.java", "q;");
  Write("a/q2/One.scala", "q2");
  Write("b/q2/Two.scala", "q2");
  std::vector<std::string> files = {"app/src/test/java/com/x/ATest.java", "app/src/main/java/com/x/A.java",
                                    "b/src/main/kotlin/p/B.kt",           "a/src/main/java/p/A.java",
                                    "legacy/q/Old.java",                  "core/src/main/java/q/New.java",
                                    "b/q2/Two.scala",                     "a/q2/One.scala"};
  // ElementsAre checks order as well as content, so the pairs are listed by package name, the
  // order in which the index is walked.
  const auto want = ElementsAre(Pair("com.x", "app/src/main/java/com/x"), Pair("p", "a/src/main/java/p"),
                                Pair("q", "core/src/main/java/q"), Pair("q2", "a/q2"));
  EXPECT_THAT(Build(files), want);
  // The index must depend on which files are listed and not on their order. The first list names
  // b/ before a/ for both "p" and "q2"; the reversal turns that round, so neither a first-wins nor
  // a last-wins rule could pass both checks.
  std::reverse(files.begin(), files.end());
  EXPECT_THAT(Build(files), want);
  // Rotating the reversed list by three puts legacy/q/Old.java first and
  // core/src/main/java/q/New.java last, splitting a pair that stood side by side until now.
  std::rotate(files.begin(), files.begin() + 3, files.end());
  EXPECT_THAT(Build(files), want);
}

// No package is indexed to a test directory: a package declared only there
// is unknown to the index. The layout still knows the test directories, as
// the last of their package's, since a test's helpers are declared there.
TEST_F(JvmIndexTest, TestSourcesAreNeverIndexed) {
  Write("svc/src/test/java/com/only/OnlyTest.java", "com.only;");
  Write("src/androidTest/kotlin/ui/UiTest.kt", "ui");
  Write("svc/src/main/java/com/svc/Svc.java", "com.svc;");
  Write("svc/src/test/java/com/svc/FakeSvc.java", "com.svc;");
  // A second main directory for com.svc, whose path does not match the package. The index keeps
  // only the smaller "svc/src/main/java/com/svc", while the layout lists both before the test
  // directory.
  Write("svc/src/main/java/zz/com/svc/Later.java", "com.svc;");
  tmp_.Mkdir("svc/src/test");
  // The FIFO is listed below as a test source. It yields no package, so svc/src/test does not
  // appear among the directories of com.svc, and building either structure must not block on it.
  ASSERT_EQ(::mkfifo((fs::path(tmp_.path()) / "svc/src/test/Pipe.java").c_str(), 0644), 0);
  const std::vector<std::string> files = {"svc/src/test/java/com/only/OnlyTest.java",
                                          "src/androidTest/kotlin/ui/UiTest.kt",
                                          "svc/src/test/Pipe.java",
                                          "svc/src/test/java/com/svc/FakeSvc.java",
                                          "svc/src/main/java/com/svc/Svc.java",
                                          "svc/src/main/java/zz/com/svc/Later.java"};
  EXPECT_THAT(Build(files), ElementsAre(Pair("com.svc", "svc/src/main/java/com/svc")));
  // Built from the same list as the index above, so the difference lies in the structure: com.only
  // is absent from the index but has an entry in dirs.
  const PackageLayout layout = BuildPackageLayout(tmp_.path(), files);
  EXPECT_THAT(layout.dirs.at("com.svc"),
              ElementsAre("svc/src/main/java/com/svc", "svc/src/main/java/zz/com/svc", "svc/src/test/java/com/svc"));
  EXPECT_THAT(layout.dirs.at("com.only"), ElementsAre("svc/src/test/java/com/only"));
  // The source is asked for by directory and by file name without its extension.
  EXPECT_TRUE(layout.HoldsSourceNamed("svc/src/test/java/com/svc", "FakeSvc"));
}

// Each file drops out for a different reason: build.gradle.kts and readme.txt hold a readable
// clause but are not JVM sources, N.java has no clause, Missing.java is listed but not on disk.
// Build.SC stays, since the case of its extension does not matter.
TEST_F(JvmIndexTest, OnlyListedJvmSourcesCount) {
  Write("Root.java", "rootpkg;");
  Write("build.gradle.kts", "gradle.script");
  Write("tools/Build.SC", "mill.build");
  Write("notes/readme.txt", "not.source");
  // Left out of the list given to Build, to show that the index does not search the disk by
  // itself.
  Write("unlisted/U.java", "unlisted;");
  tmp_.Write("nopkg/N.java", "class N {}\n");
  // A file directly in the root gets "." as its directory and not an empty string.
  EXPECT_THAT(Build({"Root.java", "build.gradle.kts", "tools/Build.SC", "notes/readme.txt", "nopkg/N.java",
                     "gone/Missing.java"}),
              ElementsAre(Pair("mill.build", "tools"), Pair("rootpkg", ".")));
  EXPECT_THAT(Build({}), IsEmpty());
}

// What an extractor already read stands for the file's head: such a file
// is not opened again (here it is not on disk at all, or says otherwise),
// and the others are read as before.
TEST_F(JvmIndexTest, KnownHeadsStandForTheFiles) {
  Write("disk/D.java", "disk;");
  Write("stale/S.java", "on.disk;");
  const std::vector<std::string> files = {"mem/M.kt", "disk/D.java", "stale/S.java", "nopkg/N.scala"};
  // Each value has the form readPackage returns, a name and whether a clause was found. {"",
  // false} is therefore an answer too: the file is known to declare no package.
  const KnownPackages known = {{files[0], {"in.memory", true}},
                               {files[2], {"from.text", true}},
                               {files[3], {"", false}}};
  const PackageLayout layout = BuildPackageLayout(tmp_.path(), files, &known);
  // stale/S.java says "on.disk" but is indexed as "from.text", so the known head wins over the
  // file. disk/D.java has no known head and is read.
  EXPECT_THAT(layout.index, ElementsAre(Pair("disk", "disk"), Pair("from.text", "stale"), Pair("in.memory", "mem")));
  EXPECT_TRUE(layout.HoldsSourceNamed("mem", "M"));
  // A file without a package clause is not recorded in the layout, even though it was listed.
  EXPECT_FALSE(layout.HoldsSourceNamed("nopkg", "N"));
}

// The longest indexed package that is a prefix gives the directory, and the segments left over are
// appended as a path. "com.acme.ordersx.A" starts with the text "com.acme.orders", but its third
// segment differs, so "com.acme" matches and "ordersx/A" is appended. "com" fails because it is
// shorter than any indexed package, and the root's "." is kept as it is, giving "./Main".
TEST(JvmResolveImport, LongestKnownPrefix) {
  const PackageIndex index = {
      {"com.acme.orders", "orders/src/main/java/com/acme/orders"},
      {"com.acme", "core/src/main/java/com/acme"},
      {"root", "."},
  };
  struct Case {
    std::string_view import;
    std::string want;
    bool found;
  };
  for (const Case& c : {
           Case{"com.acme.orders", "orders/src/main/java/com/acme/orders", true},
           Case{"com.acme.orders.*", "orders/src/main/java/com/acme/orders", true},
           Case{"com.acme.orders.Order", "orders/src/main/java/com/acme/orders/Order", true},
           Case{"com.acme.orders.model.Item", "orders/src/main/java/com/acme/orders/model/Item", true},
           Case{"com.acme.billing.Invoice", "core/src/main/java/com/acme/billing/Invoice", true},
           Case{"com.acme.ordersx.A", "core/src/main/java/com/acme/ordersx/A", true},  // whole segments only
           Case{"root.Main", "./Main", true},
           Case{"com", "", false},
           Case{"org.other.Thing", "", false},
           Case{"", "", false},
           Case{".*", "", false},
       }) {
    EXPECT_THAT(ResolveImport(c.import, index), Pair(c.want, c.found)) << c.import;
  }
  EXPECT_THAT(ResolveImport("com.acme.X", {}), Pair("", false));
}

TEST(JvmSourceSets, WhatEachSetSees) {
  struct Case {
    std::string_view dir;
    bool multiplatform;
    std::string_view module, set;
  };
  // The module keeps its trailing slash ("lib/") and is empty when src is at the top. "src/Main"
  // is no set because a set name starts with a lower-case target, and "lib/commonMain" is none
  // because no src segment stands before it.
  for (const Case& c : {
           Case{"lib/src/commonMain/kotlin/com/ex", true, "lib/", "commonMain"},
           Case{"src/iosArm64Test/kotlin", true, "", "iosArm64Test"},
           Case{"app/src/main/kotlin/com/ex", false, "", ""},
           Case{"app/src/test/java", false, "", ""},
           Case{"lib/src/Main/kotlin", false, "", ""},
           Case{"lib/commonMain/kotlin", false, "", ""},
           Case{"tools/src/test/resources/sample/src/jvmMain/kotlin", true, "tools/src/test/resources/sample/", "jvmMain"},
       }) {
    const std::optional<SourceSet> set = MultiplatformSourceSet(c.dir);
    ASSERT_EQ(set.has_value(), c.multiplatform) << c.dir;
    // The ASSERT above has already compared presence with the expectation, so this skips just the
    // rows that expect no set and keeps the dereferences below valid.
    if (!set) continue;
    EXPECT_EQ(set->module, c.module) << c.dir;
    EXPECT_EQ(set->name, c.set) << c.dir;
  }
  EXPECT_THAT(SourceSetsSeenBy("commonMain"), ElementsAre("commonMain"));
  EXPECT_THAT(SourceSetsSeenBy("jvmMain"), ElementsAre("jvmMain", "commonMain"));
  EXPECT_THAT(SourceSetsSeenBy("desktopMain"), ElementsAre("desktopMain", "commonMain"));
  // The target is climbed one parent at a time: iosArm64, ios, apple, native, common. jvm and
  // desktop have no parent in the table and go straight to common.
  EXPECT_THAT(SourceSetsSeenBy("iosArm64Main"),
              ElementsAre("iosArm64Main", "iosMain", "appleMain", "nativeMain", "commonMain"));
  // A test set sees, at each level, the Test set before the Main set.
  EXPECT_THAT(SourceSetsSeenBy("jvmTest"), ElementsAre("jvmTest", "jvmMain", "commonTest", "commonMain"));
}

// The directories of a multiplatform package in the order an importer
// tries them; a package without such sets keeps the layout's order.
TEST(JvmSourceSets, PackageDirectoriesInTheOrderAnImporterSeesThem) {
  // The layout is filled in by hand, so nothing here touches the disk. com.plain lists b/ before
  // a/ on purpose: sorted output would then be noticed.
  PackageLayout layout;
  layout.dirs["com.ex.net"] = {"lib/src/appleMain/kotlin/com/ex/net", "lib/src/commonMain/kotlin/com/ex/net",
                               "lib/src/iosMain/kotlin/com/ex/net", "lib/src/jvmMain/kotlin/com/ex/net",
                               "other/src/main/kotlin/com/ex/net"};
  layout.dirs["com.plain"] = {"b/src/main/kotlin/com/plain", "a/src/main/kotlin/com/plain"};
  layout.index = {{"com.ex.net", "lib/src/appleMain/kotlin/com/ex/net"}, {"com.plain", "b/src/main/kotlin/com/plain"}};
  const auto in = [](std::string_view set) { return "lib/src/" + std::string(set) + "/kotlin/com/ex/net"; };
  // Traced for jvmMain: it sees two sets, so jvmMain ranks 0 and commonMain 1, the other module's
  // plain directory 2, and appleMain and iosMain, which it cannot see, both 4, in their listed
  // order. commonMain gets no unseen sets of its own module at all. An importer outside any set
  // sees none, so commonMain and the plain directory share rank 0 and keep their listed order.
  struct Case {
    std::string_view from;
    std::vector<std::string> want;
  } cases[] = {
      {"lib/src/commonMain/kotlin/com/ex/app", {in("commonMain"), "other/src/main/kotlin/com/ex/net"}},
      {"lib/src/jvmMain/kotlin/com/ex/app",
       {in("jvmMain"), in("commonMain"), "other/src/main/kotlin/com/ex/net", in("appleMain"), in("iosMain")}},
      {"lib/src/iosX64Main/kotlin/com/ex/app",
       {in("iosMain"), in("appleMain"), in("commonMain"), "other/src/main/kotlin/com/ex/net", in("jvmMain")}},
      {"app/src/main/kotlin/com/ex/app",
       {in("commonMain"), "other/src/main/kotlin/com/ex/net", in("appleMain"), in("iosMain"), in("jvmMain")}},
  };
  for (const Case& c : cases) {
    // The views are copied into strings below so that both sides of the comparison have the same
    // type.
    const std::vector<std::string_view> got = PackageDirsFor("com.ex.net", c.from, layout);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.want) << c.from;
  }
  EXPECT_THAT(PackageDirsFor("com.plain", "lib/src/jvmMain/kotlin", layout),
              ElementsAre("b/src/main/kotlin/com/plain", "a/src/main/kotlin/com/plain"));
  EXPECT_THAT(PackageDirsFor("com.none", "lib/src/jvmMain/kotlin", layout), IsEmpty());
  // layout.index names appleMain for this package, so these two results show that the importer's
  // directory decides, not the index entry.
  EXPECT_THAT(ResolveImport("com.ex.net.Client", layout, "lib/src/commonMain/kotlin/com/ex/app"),
              Pair(in("commonMain") + "/Client", true));
  EXPECT_THAT(ResolveImport("com.ex.net.Client", layout, "lib/src/jvmMain/kotlin/com/ex/app"),
              Pair(in("jvmMain") + "/Client", true));
}

TEST(JvmModuleRole, ByTheModulePartOfTheDirectory) {
  struct Case {
    std::string_view dir, want;
  };
  // "service/src/main/java/com/acme/test" is judged by "service" alone. "x/src/mainframe/test" has
  // no main source set to cut at, so the whole path counts and its last segment makes it a test.
  // "projects/app" is not tooling, since only a first segment of exactly "project" or "buildSrc"
  // is.
  for (const Case c : {
           Case{"project", "tooling"},
           Case{"project/plugins", "tooling"},
           Case{"buildSrc/src/main/kotlin", "tooling"},
           Case{"buildSrc/src/test/kotlin/x", "tooling"},
           Case{"projects/app", "production"},
           Case{"src/main/java/com/acme", "production"},
           Case{"src/main", "production"},
           Case{".", "production"},
           Case{"", "production"},
           Case{"service/src/test/java/com/acme", "test"},
           Case{"app/src/androidTest/java/x", "test"},
           Case{"service/src/main/java/com/acme/test", "production"},  // a package named test
           Case{"integration-tests/src/main/java/x", "test"},         // the module itself is a test module
           Case{"service/src/main", "production"},
           Case{"tests/src/main", "test"},
           Case{"x/src/mainframe/test", "test"},  // not a main source set
           Case{"scripts/src/main/java", "tooling"},
           Case{"legacy/com/acme", "production"},
       }) {
    EXPECT_EQ(ModuleRole(c.dir), c.want) << c.dir;
  }
}

TEST(JvmBuildModule, BeforeTheFirstSrcSegment) {
  struct Case {
    std::string_view dir, want;
  };
  // "." and "" mean different things: "src/main/scala" belongs to the root module, while
  // "scripts/tools" has no src segment and so no module. In "a/src/b/src/main" the first src
  // decides, giving "a".
  for (const Case c : {
           Case{"/billing/core/src/main/scala/", "billing/core"},
           Case{"billing/core/src/main/scala", "billing/core"},
           Case{"src/main/scala", "."},
           Case{"a/src/b/src/main", "a"},
           Case{"scripts/tools", ""},
           Case{"mysrc/main", ""},
           Case{"/", ""},
           Case{"", ""},
       }) {
    EXPECT_EQ(BuildModule(c.dir), c.want) << c.dir;
  }
}

}  // namespace
}  // namespace tarvo::jvmsrc
