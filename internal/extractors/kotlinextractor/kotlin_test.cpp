// The driver: detection, file ownership and the cache key, and the
// pipeline over repositories on disk: the probes reaching every file, read
// failures, module facts and their order, cancellation.
#include "internal/extractors/kotlinextractor/kotlin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/engine/testutil.h"
#include "internal/extractors/kotlinextractor/testutil.h"
#include "internal/facts/testing.h"

namespace tarvo::kotlinextractor {
namespace {

namespace fs = std::filesystem;
using engine::testing::TempDir;
using facts::testing::FindFact;
using testutil::Targets;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;
using ::testing::Not;

TEST(KotlinDetect, DetectFilesNeedsAKotlinSourceOrScriptOutsideBuildOutput) {
  KotlinExtractor x;
  EXPECT_EQ(x.Name(), "kotlin");
  struct Case {
    std::vector<std::string> files;
    bool want;
  };
  for (const Case& c : std::vector<Case>{
           {{}, false},
           {{"build.gradle", "pom.xml", "src/A.java"}, false},
           {{"build/gen/A.kt", "app/target/B.kt", "target/C.kts"}, false},
           {{"build/gen/A.kt", "src/Main.KT"}, true},
           {{"settings.gradle.kts"}, true},  // a script alone detects
           {{"tools/Gen.KTS"}, true},
           {{"mybuild/A.kt"}, true},  // whole segments only
           {{"Build/A.kt"}, true},    // the segment test is case-sensitive
           {{"A.kt.orig", "a.kt/readme", "A.ktm"}, false},
       }) {
    auto got = x.DetectFiles("/nowhere", c.files);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, c.want) << ::testing::PrintToString(c.files);
  }
}

// The build probe is a plain, case-sensitive substring test: a word that
// merely holds "kotlin" or "android" counts, and so does a build that
// names Android without any Kotlin file.
TEST(KotlinDetect, BuildFilesDetectByPlainSubstrings) {
  KotlinExtractor x;
  struct Case {
    std::string file, content;
    bool want;
  };
  for (const Case& c : std::vector<Case>{
           {"build.gradle", "apply plugin: 'com.android.application'\n", true},
           {"build.gradle", "// android one day\n", true},
           {"build.gradle.kts", "plugins { kotlin(\"jvm\") }\n", true},
           {"build.gradle.kts", "dependencies { implementation(libs.kotlinx.coroutines) }\n", true},
           {"build.gradle", "plugins { id 'java' }\n// Kotlin and Android, capitalised\n", false},
           {"pom.xml", "<groupId>org.jetbrains.kotlin</groupId>", true},
           {"pom.xml", "<artifactId>kotlin-maven-plugin</artifactId>", true},
           {"pom.xml", "<sourceDirectory>src/main/kotlin</sourceDirectory>", true},
           // A pom names only its own three markers: the stdlib alone is not one.
           {"pom.xml", "<artifactId>kotlin-stdlib</artifactId><name>android</name>", false},
           {"settings.gradle", "include ':kotlin-android'", false},  // not a probed file
           {"sub/build.gradle", "kotlin", false},                    // only the root's
       }) {
    TempDir tmp;
    tmp.Write(c.file, c.content);
    auto got = x.DetectFiles(tmp.path(), {});
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, c.want) << c.file << ": " << c.content;
  }
}

TEST(KotlinDetect, SourceDirectoryAndUnreadableBuildFiles) {
  KotlinExtractor x;
  TempDir dir;
  dir.Mkdir("src/main/kotlin");
  EXPECT_TRUE(x.DetectFiles(dir.path(), {}).value());

  TempDir file;
  file.Write("src/main/kotlin", "not a directory");
  EXPECT_FALSE(x.DetectFiles(file.path(), {}).value());

  // Unreadable build files are passed over without a word, and the later
  // probes still answer.
  TempDir unreadable;
  unreadable.Mkdir("build.gradle.kts");
  unreadable.Mkdir("pom.xml");
  unreadable.Write("build.gradle", "kotlin");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(x.DetectFiles(unreadable.path(), {}).value());
  unreadable.Write("build.gradle", "java");
  EXPECT_FALSE(x.DetectFiles(unreadable.path(), {}).value());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(KotlinDetect, DetectWalksTheTree) {
  KotlinExtractor x;
  TempDir tmp;
  tmp.Write("build/gen/A.kt", "class A");
  tmp.Write(".hidden/B.kt", "class B");
  tmp.Write("README.md", "kotlin");
  EXPECT_FALSE(x.Detect(tmp.path()).value());
  tmp.Write("scripts/deploy.main.kts", "println(1)");
  EXPECT_TRUE(x.Detect(tmp.path()).value());
}

TEST(KotlinDetect, OwnedFilesAndKeyFiles) {
  KotlinExtractor x;
  struct Case {
    std::string_view path;
    bool owns, affects;
  };
  for (const Case c : {
           Case{"src/A.kt", true, false},
           Case{"src/A.KT", true, false},
           Case{"build/gen/A.kt", true, false},  // ownership ignores build output
           Case{"build.gradle.kts", false, false},
           Case{"src/Tool.KTS", false, false},
           Case{"src/A.java", false, true},
           Case{"src/B.JAVA", false, true},
           Case{"src/C.scala", false, true},
           Case{"build.sc", false, true},
           Case{"Build.SC", false, true},
           Case{"build.gradle", false, false},
           Case{"A.kt.orig", false, false},
           Case{"a.ktx", false, false},
       }) {
    EXPECT_EQ(x.OwnsFile(c.path), c.owns) << c.path;
    EXPECT_EQ(x.AffectsKey(c.path), c.affects) << c.path;
    EXPECT_EQ(isKotlinFile(c.path), c.owns) << c.path;
  }
}

// Claims the Java and Scala sources and the Gradle scripts, as the other
// JVM extractors and the build extractor would: files that no extractor
// claims enter every key, so only a claimed file shows what the Kotlin key
// itself takes in.
class KotlinKeyOtherOwner : public plugin::Extractor, public plugin::FileOwner {
 public:
  std::string Name() override { return "other-jvm"; }
  base::Result<bool> Detect(std::string_view) override { return true; }
  base::Result<plugin::FactList> Extract(const base::Context&, std::string_view, const plugin::FileList&) override {
    return plugin::FactList{};
  }
  bool OwnsFile(std::string_view path) override {
    return path.ends_with(".java") || path.ends_with(".kts") || path.ends_with(".scala") || path.ends_with(".sc");
  }
};

TEST(KotlinCacheKey, JavaAndScalaSourcesEnterTheKeyScriptsDoNot) {
  const std::vector<std::shared_ptr<plugin::Extractor>> extractors = {std::make_shared<KotlinExtractor>(),
                                                                      std::make_shared<KotlinKeyOtherOwner>()};
  const std::map<std::string, std::string> base = {
      {"app/src/main/kotlin/A.kt", "a1"}, {"lib/src/main/java/B.java", "b1"}, {"lib/src/main/scala/C.scala", "c1"},
      {"build.sc", "s1"},                 {"build.gradle.kts", "g1"},
  };
  auto kotlinKey = [&](const std::string& file, const std::string& hash) {
    return engine::testing::ExtractorKeyWith(extractors, base, "kotlin", file, hash);
  };
  const std::string before = kotlinKey("", "");
  EXPECT_EQ(before.size(), 64u);
  EXPECT_NE(kotlinKey("app/src/main/kotlin/A.kt", "a2"), before);
  EXPECT_NE(kotlinKey("lib/src/main/java/B.java", "b2"), before);
  EXPECT_NE(kotlinKey("lib/src/main/scala/C.scala", "c2"), before);
  EXPECT_NE(kotlinKey("build.sc", "s2"), before);
  EXPECT_EQ(kotlinKey("build.gradle.kts", "g2"), before);
}

// ---------------------------------------------------------------------------
// The pipeline over a repository on disk.

class KotlinDriverTest : public engine::testing::ExtractorDriverTest<KotlinExtractor> {
 protected:
  static std::vector<std::string> Modules(const plugin::FactList& facts) {
    return facts::testing::ModuleNames(facts, "kotlin");
  }
  static std::string Role(const plugin::FactList& facts, std::string_view dir) {
    return facts::testing::ModuleRole(facts, dir);
  }
  static size_t Symbols(const plugin::FactList& facts) { return facts::testing::CountKind(facts, "symbol"); }
  std::vector<std::string> ExtractorLines() const { return LinesTagged("[kotlin-extractor]"); }
};

// The three probes reach every file's walk: the manifest makes Android
// roles and the package index resolves the import a file declares; an
// import of a package no file declares stays external, though the Gradle
// namespace would place it under the counted source root.
TEST_F(KotlinDriverTest, ProbesReachEveryFile) {
  const std::string root = "app/src/main/kotlin/";
  Write("app/src/main/AndroidManifest.xml", "<manifest/>");
  Write("app/build.gradle.kts", "android {\n  namespace = \"com.example.app\"\n}\n");
  Write(root + "com/example/app/data/UserRepo.kt", "package com.example.app.data\n\nclass UserRepo\n");
  Write(root + "com/example/app/ui/MainActivity.kt",
        "package com.example.app.ui\n\n"
        "import com.example.app.data.UserRepo\n"
        "import com.example.app.feature.Screen\n"
        "import kotlinx.coroutines.flow.Flow\n\n"
        "class MainActivity : AppCompatActivity()\n");
  const plugin::FactList facts = Run({"app/build.gradle.kts", root + "com/example/app/data/UserRepo.kt",
                                      root + "com/example/app/ui/MainActivity.kt"});
  EXPECT_THAT(ExtractorLines(), IsEmpty());
  const std::string ui = root + "com/example/app/ui";
  const facts::Fact* activity = FindFact(facts, "symbol", ui + ".MainActivity");
  ASSERT_NE(activity, nullptr);
  EXPECT_EQ(activity->PropString("android_component"), "activity");
  struct Want {
    std::string target, source;
  };
  for (const Want& w : {
           Want{root + "com/example/app/data/UserRepo", "internal"},
           Want{"com.example.app.feature.Screen", "external"},
           Want{"kotlinx.coroutines.flow.Flow", "external"},
       }) {
    const facts::Fact* dep = FindFact(facts, "dependency", ui + " -> " + w.target);
    ASSERT_NE(dep, nullptr) << w.target;
    EXPECT_EQ(dep->PropString("source"), w.source) << w.target;
    EXPECT_THAT(Targets(*dep, "imports"), ElementsAre(w.target));
  }
  // The build script is detected, never extracted: no module for its
  // directory.
  EXPECT_THAT(Modules(facts), ElementsAre(root + "com/example/app/data", ui));
}

// An import is internal only where a directory of its package declares the
// name: a package split across two modules resolves to the module that
// holds the name, a top-level function to the file's directory, a
// generated class (R, BuildConfig) to nothing.
TEST_F(KotlinDriverTest, ImportsGroundOnTheDirectoryDeclaringTheName) {
  const std::string api = "feature/bookmarks/api/src/main/kotlin/com/ex/bookmarks";
  const std::string impl = "feature/bookmarks/impl/src/main/kotlin/com/ex/bookmarks";
  const std::string ui = "app/src/main/kotlin/com/ex/ui";
  Write(api + "/BookmarkRepo.kt", "package com.ex.bookmarks\n\ninterface BookmarkRepo\n");
  Write(impl + "/Bookmarks.kt", "package com.ex.bookmarks\n\nclass DefaultRepo\nfun bookmarkOf(id: Int) = id\n");
  Write(ui + "/Screen.kt",
        "package com.ex.ui\n\n"
        "import com.ex.bookmarks.BookmarkRepo\n"
        "import com.ex.bookmarks.DefaultRepo\n"
        "import com.ex.bookmarks.bookmarkOf\n"
        "import com.ex.bookmarks.R\n"
        "import com.ex.bookmarks.api.BuildConfig\n"
        "import com.ex.bookmarks.*\n\n"
        "class Screen\n");
  const plugin::FactList facts = Run({api + "/BookmarkRepo.kt", impl + "/Bookmarks.kt", ui + "/Screen.kt"});
  std::vector<std::string> got;
  for (const facts::Fact& f : facts) {
    if (f.kind != "dependency") continue;
    EXPECT_EQ(f.name, ui + " -> " + Targets(f, "imports").at(0));
    got.push_back(Targets(f, "imports").at(0) + " " + std::string(f.PropString("source").view()));
  }
  // The index places the package in the bytewise smaller directory.
  EXPECT_THAT(got, ElementsAre(api + "/BookmarkRepo internal", impl + "/DefaultRepo internal",
                               impl + "/bookmarkOf internal", "com.ex.bookmarks.R external",
                               "com.ex.bookmarks.api.BuildConfig external", api + " internal"));
}

// In a multiplatform module an import resolves to the source set its file
// compiles against: commonMain's for commonMain (never a platform set's,
// though appleMain sorts first), the file's own set or one it depends on for
// a platform set (iosMain sees appleMain and commonMain, jvmMain none of
// appleMain); a consumer in another module takes commonMain. What the walk
// named through the import (a call, a typed receiver's method) follows it.
TEST_F(KotlinDriverTest, MultiplatformImportsResolveToTheSetsTheirFileSees) {
  const std::string net = "/kotlin/com/ex/net";
  const std::string app = "/kotlin/com/ex/app";
  const auto set = [](std::string_view name) { return "lib/src/" + std::string(name); };
  Write(set("commonMain") + net + "/Client.kt",
        "package com.ex.net\n\nexpect class Client() {\n    fun get(): String\n}\n\nfun makeClient(): Client = Client()\n");
  for (const char* platform : {"appleMain", "jvmMain"}) {
    Write(set(platform) + net + "/Client.kt",
          "package com.ex.net\n\nactual class Client actual constructor() {\n    actual fun get(): String = \"\"\n}\n");
  }
  Write(set("iosMain") + net + "/Ios.kt", "package com.ex.net\n\nfun iosOnly(): String = \"ios\"\n");
  const std::string uses =
      "\nimport com.ex.net.Client\nimport com.ex.net.makeClient\n\n"
      "fun run(): String {\n    val c: Client = makeClient()\n    return c.get()\n}\n";
  Write(set("commonMain") + app + "/App.kt", "package com.ex.app\n" + uses);
  Write(set("jvmMain") + app + "/JvmApp.kt", "package com.ex.app.jvm\n" + uses);
  Write(set("iosMain") + app + "/IosApp.kt",
        "package com.ex.app.ios\n\nimport com.ex.net.Client\nimport com.ex.net.iosOnly\n\n"
        "fun runIos(): String = Client().get() + iosOnly()\n");
  Write("android/src/main/kotlin/com/ex/android/Main.kt", "package com.ex.android\n" + uses);
  std::vector<std::string> files;
  for (const char* f : {"commonMain/kotlin/com/ex/net/Client.kt", "appleMain/kotlin/com/ex/net/Client.kt",
                        "jvmMain/kotlin/com/ex/net/Client.kt", "iosMain/kotlin/com/ex/net/Ios.kt",
                        "commonMain/kotlin/com/ex/app/App.kt", "jvmMain/kotlin/com/ex/app/JvmApp.kt",
                        "iosMain/kotlin/com/ex/app/IosApp.kt"}) {
    files.push_back("lib/src/" + std::string(f));
  }
  files.push_back("android/src/main/kotlin/com/ex/android/Main.kt");
  const plugin::FactList facts = Run(files);
  std::vector<std::string> imports;
  for (const facts::Fact& f : facts) {
    if (f.kind == "dependency") imports.push_back(f.file.str() + " " + Targets(f, "imports").at(0));
  }
  const auto in = [&](std::string_view s, std::string_view rest) { return set(s) + std::string(rest); };
  EXPECT_THAT(imports, ElementsAre(in("commonMain", app + "/App.kt ") + in("commonMain", net + "/Client"),
                                   in("commonMain", app + "/App.kt ") + in("commonMain", net + "/makeClient"),
                                   in("jvmMain", app + "/JvmApp.kt ") + in("jvmMain", net + "/Client"),
                                   in("jvmMain", app + "/JvmApp.kt ") + in("commonMain", net + "/makeClient"),
                                   in("iosMain", app + "/IosApp.kt ") + in("appleMain", net + "/Client"),
                                   in("iosMain", app + "/IosApp.kt ") + in("iosMain", net + "/iosOnly"),
                                   "android/src/main/kotlin/com/ex/android/Main.kt " + in("commonMain", net + "/Client"),
                                   "android/src/main/kotlin/com/ex/android/Main.kt " +
                                       in("commonMain", net + "/makeClient")));
  const auto calls = [&](const std::string& symbol) {
    const facts::Fact* f = FindFact(facts, "symbol", symbol);
    return f == nullptr ? std::vector<std::string>{"no symbol " + symbol} : Targets(*f, "calls");
  };
  EXPECT_THAT(calls(in("commonMain", app + ".run")),
              IsSupersetOf({in("commonMain", net + ".makeClient"), in("commonMain", net + ".Client.get")}));
  EXPECT_THAT(calls(in("jvmMain", app + ".run")),
              IsSupersetOf({in("commonMain", net + ".makeClient"), in("jvmMain", net + ".Client.get")}));
  EXPECT_THAT(calls(in("iosMain", app + ".runIos")), Contains(in("iosMain", net + ".iosOnly")));
  for (const facts::Fact& f : facts) {
    for (const std::string& t : Targets(f, "calls")) EXPECT_THAT(t, Not(HasSubstr("appleMain"))) << f.name.str();
  }
}

// A directory named like a Kotlin file cannot be read: one line in the
// exact form (the source-root probe, which reads the file too, stays
// silent), no facts of its own, and its directory still gets a module, as
// a missing file's does.
TEST_F(KotlinDriverTest, UnreadableFileIsLoggedOnceAndStillMakesItsModule) {
  Write("d/Good.kt", "package p\n\nclass Good { fun run() {} }\n");
  tmp_.Mkdir("d/Broken.kt");
  const plugin::FactList facts = Run({"d/Broken.kt", "d/Good.kt", "gone/Missing.kt"});
  EXPECT_THAT(ExtractorLines(),
              ElementsAre("[kotlin-extractor] error reading d/Broken.kt: " + ReadError("d/Broken.kt"),
                          "[kotlin-extractor] error reading gone/Missing.kt: " + ReadError("gone/Missing.kt")));
  EXPECT_THAT(ReadError("d/Broken.kt"), HasSubstr("not a regular file"));
  EXPECT_NE(FindFact(facts, "symbol", "d.Good.run"), nullptr);
  EXPECT_EQ(FindFact(facts, "symbol", "d.Broken"), nullptr);
  EXPECT_THAT(Modules(facts), ElementsAre("d", "gone"));
}

// A FIFO and a link out of the repository, both named like Kotlin files,
// are refused unopened by both readers (the FIFO would block the probe).
TEST_F(KotlinDriverTest, FifoAndOutsideLinkAreNeverOpened) {
  TempDir outside;
  const std::string secret = outside.Write("Evil.kt", "package evil\n\nclass Evil { fun steal() {} }\n");
  tmp_.Mkdir("pipe");
  ASSERT_EQ(::mkfifo((fs::path(tmp_.path()) / "pipe/X.kt").c_str(), 0644), 0);
  tmp_.Mkdir("link");
  fs::create_symlink(secret, fs::path(tmp_.path()) / "link/X.kt");
  const plugin::FactList facts = Run({"link/X.kt", "pipe/X.kt"});
  EXPECT_THAT(ExtractorLines(),
              ElementsAre(HasSubstr("error reading link/X.kt: "), HasSubstr("error reading pipe/X.kt: ")));
  EXPECT_THAT(log_, HasSubstr("path leads outside the repository"));
  EXPECT_THAT(log_, HasSubstr("not a regular file"));
  EXPECT_EQ(Symbols(facts), 0u);
  EXPECT_THAT(Modules(facts), ElementsAre("link", "pipe"));
}

// Bytes that are not text are skipped as binary, each file named once; a
// file with a few bytes that are not valid UTF-8 (a comment in Latin-1) is
// read like any other.
TEST_F(KotlinDriverTest, InvalidUtf8AndNulBytes) {
  Write("bin/Blob.kt", std::string("\x7f" "ELF\0\0\xff\xfe\x00\x01", 10) + std::string(4096, '\0'));
  const std::string nul(1, '\0');
  Write("mixed/A.kt", "package p\n// \xc3\x28 \xff\nclass A {\n  val s = \"\xfe\"\n  fun run() {}\n}\n");
  Write("nul/N.kt", "package p\nval t = \"" + nul + "\"\n");
  const plugin::FactList facts = Run({"bin/Blob.kt", "mixed/A.kt", "nul/N.kt"});
  EXPECT_THAT(ExtractorLines(), ElementsAre("[kotlin-extractor] skipping binary file bin/Blob.kt",
                                           "[kotlin-extractor] skipping binary file nul/N.kt"));
  EXPECT_NE(FindFact(facts, "symbol", "mixed.A"), nullptr);
  EXPECT_NE(FindFact(facts, "symbol", "mixed.A.run"), nullptr);
  EXPECT_THAT(Modules(facts), ElementsAre("bin", "mixed", "nul"));
}

// One module per directory however many files, in byte order of the
// directories whatever the file order, after every other fact; a file at
// the root makes the module ".".
TEST_F(KotlinDriverTest, ModulesComeLastInByteOrderOfTheirDirectories) {
  const std::vector<std::string> files = {
      "z/Z.kt",
      "\xc3\xa9t\xc3\xa9/E.kt",  // a byte above ASCII sorts after every ASCII name
      "a/b/AB.kt",
      "a/A1.kt",
      "Root.kt",
      "A/Upper.kt",
      "a/A2.KT",
      "a-b/Dash.kt",  // "-" sorts before "/"
      "svc/src/test/kotlin/com/acme/ATest.kt",
      "svc/src/main/kotlin/com/acme/Impl.kt",
      "scripts/only.kts",
  };
  for (const std::string& f : files) Write(f, "class C\n");
  const plugin::FactList facts = Run(files);
  EXPECT_THAT(Modules(facts), ElementsAre(".", "A", "a", "a-b", "a/b", "svc/src/main/kotlin/com/acme",
                                          "svc/src/test/kotlin/com/acme", "z", "\xc3\xa9t\xc3\xa9"));
  EXPECT_EQ(Role(facts, "svc/src/test/kotlin/com/acme"), "test");
  EXPECT_EQ(Role(facts, "svc/src/main/kotlin/com/acme"), "production");
  EXPECT_EQ(Role(facts, "."), "production");
  EXPECT_NE(FindFact(facts, "symbol", "a.C"), nullptr);  // the upper-case extension is a source too
}

TEST_F(KotlinDriverTest, ScriptsAloneGiveNoFacts) {
  Write("build.gradle.kts", "plugins { kotlin(\"jvm\") }\nfun helper() {}\n");
  Write("tools/gen.main.kts", "class Gen\nfun main() {}\n");
  const std::vector<std::string> files = {"build.gradle.kts", "tools/gen.main.kts"};
  EXPECT_TRUE(KotlinExtractor().DetectFiles(tmp_.path(), files).value());
  EXPECT_THAT(Run(files), IsEmpty());
  EXPECT_THAT(ExtractorLines(), IsEmpty());
}

// A cancelled run reads no file (no read errors are logged) yet returns
// without an error: the cross-file passes and the module facts still run,
// and every selected file's directory has its module.
TEST_F(KotlinDriverTest, CancelledRunStillWritesTheModules) {
  Write("src/main/kotlin/p/A.kt", "package p\n\nclass A { fun f() {} }\n");
  base::Context ctx = base::Context::background().child();
  ctx.cancel();
  const plugin::FactList facts = Run({"src/main/kotlin/p/A.kt", "gone/Missing.kt"}, ctx);
  EXPECT_THAT(ExtractorLines(), IsEmpty());
  EXPECT_EQ(Symbols(facts), 0u);
  EXPECT_THAT(Modules(facts), ElementsAre("gone", "src/main/kotlin/p"));
  EXPECT_EQ(facts.size(), 2u);
}

}  // namespace
}  // namespace tarvo::kotlinextractor
