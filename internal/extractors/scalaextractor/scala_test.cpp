// The driver: detection, file ownership and the cache key, and the
// pipeline over repositories on disk: the package index reaching every
// file, read failures, module facts and their order, cancellation, and the
// test references of the test files.
#include "internal/extractors/scalaextractor/scala.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/engine/testutil.h"
#include "internal/extractors/scalaextractor/testutil.h"
#include "internal/facts/testing.h"

namespace tarvo::scalaextractor {
namespace {

namespace fs = std::filesystem;
using engine::testing::TempDir;
using facts::testing::FindFact;
using testutil::Targets;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST(ScalaDetect, DetectFilesNeedsABuildOrASourceOutsideBuildOutput) {
  ScalaExtractor x;
  EXPECT_EQ(x.Name(), "scala");
  struct Case {
    std::vector<std::string> files;
    bool want;
  };
  for (const Case& c : std::vector<Case>{
           {{}, false},
           {{"pom.xml", "src/A.java", "build.sbt.orig"}, false},
           {{"build/gen/A.scala", "app/target/B.scala", "out/C.sc", "x/target/scala-2.13/D.scala"}, false},
           {{"build/gen/A.scala", "src/Main.SCALA"}, true},
           {{"scripts/tool.SC"}, true},
           {{"mybuild/A.scala"}, true},  // whole segments only
           {{"Target/A.scala"}, true},   // the segment test is case-sensitive
           {{"sub/build.sbt", "project/plugins.sbt"}, false},  // .sbt files are no sources
           {{"A.scala.orig", "a.scala/readme", "A.scalax"}, false},
       }) {
    auto got = x.DetectFiles("/nowhere", c.files);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, c.want) << ::testing::PrintToString(c.files);
  }
}

// Each build marker detects on its own, as a file or a directory; an .sbt
// file only at the root; a root Maven or Gradle build only by one of its
// exact, case-sensitive texts.
TEST(ScalaDetect, BuildMarkersAndRootBuildFiles) {
  ScalaExtractor x;
  for (const char* marker : {"build.sbt", "project/build.properties", "build.sc", "build.mill", "build.mill.scala"}) {
    TempDir file;
    file.Write(marker, "");
    EXPECT_TRUE(x.DetectFiles(file.path(), {}).value()) << marker;
  }
  TempDir dir;
  dir.Mkdir("build.sbt");
  EXPECT_TRUE(x.DetectFiles(dir.path(), {}).value()) << "a directory named build.sbt";

  struct Case {
    std::string file, content;
    bool want;
  };
  for (const Case& c : std::vector<Case>{
           {"plugins.sbt", "", true},
           {"sub/other.sbt", "", false},
           {"pom.xml", "<groupId>org.scala-lang</groupId>", true},
           {"pom.xml", "<artifactId>scala-maven-plugin</artifactId>", true},
           {"build.gradle", "implementation 'org.scala-lang:scala-library:2.13.12'", true},
           {"build.gradle.kts", "val scalaVersion = \"3.3.1\"", true},
           {"build.gradle", "// Scala-Library, capitalised", false},
           {"sub/pom.xml", "org.scala-lang", false},  // only the root's
           {"settings.gradle", "scala-library", false},
       }) {
    TempDir tmp;
    tmp.Write(c.file, c.content);
    EXPECT_EQ(x.DetectFiles(tmp.path(), {}).value(), c.want) << c.file << ": " << c.content;
  }

  // A directory named .sbt at the root is no build file, and unreadable
  // build files are passed over without a word.
  TempDir odd;
  odd.Mkdir("weird.sbt");
  odd.Mkdir("pom.xml");
  odd.Write("build.gradle", "scalaVersion");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(x.DetectFiles(odd.path(), {}).value());
  odd.Write("build.gradle", "java");
  EXPECT_FALSE(x.DetectFiles(odd.path(), {}).value());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(ScalaDetect, DetectWalksTheTree) {
  ScalaExtractor x;
  TempDir tmp;
  tmp.Write("target/gen/A.scala", "class A");
  tmp.Write("README.md", "scala");
  EXPECT_FALSE(x.Detect(tmp.path()).value());
  tmp.Write("app/Main.scala", "object Main");
  EXPECT_TRUE(x.Detect(tmp.path()).value());
}

TEST(ScalaDetect, OwnedFilesAndKeyFiles) {
  ScalaExtractor x;
  struct Case {
    std::string_view path;
    bool owns, affects;
  };
  for (const Case c : {
           Case{"src/A.scala", true, false},
           Case{"src/A.SCALA", true, false},
           Case{"tools/x.SC", true, false},
           Case{"target/gen/A.scala", true, false},  // ownership ignores build output
           Case{"build.sbt", false, false},
           Case{"src/A.java", false, true},
           Case{"src/B.JAVA", false, true},
           Case{"src/C.kt", false, true},
           Case{"src/C.KT", false, true},
           Case{"build.gradle.kts", false, false},
           Case{"A.scala.orig", false, false},
       }) {
    EXPECT_EQ(x.OwnsFile(c.path), c.owns) << c.path;
    EXPECT_EQ(x.AffectsKey(c.path), c.affects) << c.path;
  }
}

// Claims the Java and Kotlin sources and the sbt build, as the other JVM
// extractors and the build extractor would: files that no extractor claims
// enter every key, so only a claimed file shows what the Scala key itself
// takes in.
class ScalaKeyOtherOwner : public plugin::Extractor, public plugin::FileOwner {
 public:
  std::string Name() override { return "other-jvm"; }
  base::Result<bool> Detect(std::string_view) override { return true; }
  base::Result<plugin::FactList> Extract(const base::Context&, std::string_view, const plugin::FileList&) override {
    return plugin::FactList{};
  }
  bool OwnsFile(std::string_view path) override {
    return path.ends_with(".java") || path.ends_with(".kt") || path.ends_with(".kts") || path.ends_with(".sbt");
  }
};

TEST(ScalaCacheKey, JavaAndKotlinSourcesEnterTheKeyScriptsDoNot) {
  const std::vector<std::shared_ptr<plugin::Extractor>> extractors = {std::make_shared<ScalaExtractor>(),
                                                                      std::make_shared<ScalaKeyOtherOwner>()};
  const std::map<std::string, std::string> base = {
      {"core/src/main/scala/A.scala", "a1"}, {"lib/src/main/java/B.java", "b1"}, {"lib/src/main/kotlin/C.kt", "c1"},
      {"build.gradle.kts", "g1"},            {"build.sbt", "s1"},
  };
  auto scalaKey = [&](const std::string& file, const std::string& hash) {
    return engine::testing::ExtractorKeyWith(extractors, base, "scala", file, hash);
  };
  const std::string before = scalaKey("", "");
  EXPECT_EQ(before.size(), 64u);
  EXPECT_NE(scalaKey("core/src/main/scala/A.scala", "a2"), before);
  EXPECT_NE(scalaKey("lib/src/main/java/B.java", "b2"), before);
  EXPECT_NE(scalaKey("lib/src/main/kotlin/C.kt", "c2"), before);
  EXPECT_EQ(scalaKey("build.gradle.kts", "g2"), before);
  EXPECT_EQ(scalaKey("build.sbt", "s2"), before);
}

// ---------------------------------------------------------------------------
// The pipeline over a repository on disk.

class ScalaDriverTest : public engine::testing::ExtractorDriverTest<ScalaExtractor> {
 protected:
  static std::vector<std::string> Modules(const plugin::FactList& facts) {
    return facts::testing::ModuleNames(facts, "scala");
  }
  static std::string Role(const plugin::FactList& facts, std::string_view dir) {
    return facts::testing::ModuleRole(facts, dir);
  }
  static size_t Symbols(const plugin::FactList& facts) { return facts::testing::CountKind(facts, "symbol"); }
  std::vector<std::string> ExtractorLines() const { return LinesTagged("[scala-extractor]"); }

  plugin::FactList RunTestRefs(const std::vector<std::string>& files,
                               const base::Context& ctx = base::Context::background()) {
    ::testing::internal::CaptureStderr();
    auto got = ScalaExtractor().ExtractTestRefs(ctx, tmp_.path(), files, {});
    log_ = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(got.ok());
    return got.ok() ? *got : plugin::FactList{};
  }
};

// The package index is built from every given file, Java sources too, and
// reaches each Scala file's targets; the file's package resolves a bare
// type of its own package in another file.
TEST_F(ScalaDriverTest, PackageIndexAndFilePackagesReachEveryFile) {
  Write("core/src/main/java/com/acme/util/Clock.java", "package com.acme.util;\n\npublic class Clock {}\n");
  Write("core/src/main/scala/com/acme/model/User.scala", "package com.acme.model\n\ncase class User(id: Int)\n");
  Write("core/src/main/scala/com/acme/model/Repo.scala",
        "package com.acme.model\n\n"
        "import com.acme.util.Clock\n"
        "import scala.concurrent.Future\n\n"
        "class Repo(clock: Clock) extends Clock {\n"
        "  def make(): Unit = { val u = User(1) }\n"
        "}\n");
  const std::string model = "core/src/main/scala/com/acme/model";
  const plugin::FactList facts = Run({"core/src/main/java/com/acme/util/Clock.java", model + "/Repo.scala",
                                      model + "/User.scala"});
  EXPECT_THAT(ExtractorLines(), IsEmpty());
  const facts::Fact* repo = FindFact(facts, "symbol", model + ".Repo");
  ASSERT_NE(repo, nullptr);
  EXPECT_THAT(Targets(*repo, "implements"), ElementsAre("core/src/main/java/com/acme/util.Clock"));
  // A local val is named after the enclosing types alone.
  const facts::Fact* local = FindFact(facts, "symbol", model + ".Repo.u");
  ASSERT_NE(local, nullptr);
  EXPECT_THAT(Targets(*local, "instantiates"), ElementsAre(model + ".User"));
  const facts::Fact* dep = FindFact(facts, "dependency", model + " -> com.acme.util.Clock");
  ASSERT_NE(dep, nullptr);
  EXPECT_EQ(dep->PropString("source"), "internal");
  EXPECT_THAT(Targets(*dep, "imports"), ElementsAre("core/src/main/java/com/acme/util"));
  const facts::Fact* future = FindFact(facts, "dependency", model + " -> scala.concurrent.Future");
  ASSERT_NE(future, nullptr);
  EXPECT_EQ(future->PropString("source"), "stdlib");
  // The Java file is read by the index, never extracted: no module for it.
  EXPECT_THAT(Modules(facts), ElementsAre(model));
  EXPECT_EQ(FindFact(facts, "module", model)->PropString("jvm_module"), "core");
}

// A directory named like a Scala file cannot be read: one line in the
// exact form, no facts of its own, and its directory still gets a module,
// as a missing file's does.
TEST_F(ScalaDriverTest, UnreadableFileIsLoggedOnceAndStillMakesItsModule) {
  Write("d/Good.scala", "package p\n\nclass Good { def run(): Unit = () }\n");
  tmp_.Mkdir("d/Broken.scala");
  const plugin::FactList facts = Run({"d/Broken.scala", "d/Good.scala", "gone/Missing.scala"});
  EXPECT_THAT(ExtractorLines(),
              ElementsAre("[scala-extractor] error reading d/Broken.scala: " + ReadError("d/Broken.scala"),
                          "[scala-extractor] error reading gone/Missing.scala: " + ReadError("gone/Missing.scala")));
  EXPECT_THAT(ReadError("d/Broken.scala"), HasSubstr("not a regular file"));
  EXPECT_NE(FindFact(facts, "symbol", "d.Good.run"), nullptr);
  EXPECT_EQ(FindFact(facts, "symbol", "d.Broken"), nullptr);
  EXPECT_THAT(Modules(facts), ElementsAre("d", "gone"));
}

// A FIFO and a link out of the repository, both named like Scala files,
// are refused unopened.
TEST_F(ScalaDriverTest, FifoAndOutsideLinkAreNeverOpened) {
  TempDir outside;
  const std::string secret = outside.Write("Evil.scala", "package evil\n\nclass Evil { def steal(): Unit = () }\n");
  tmp_.Mkdir("pipe");
  ASSERT_EQ(::mkfifo((fs::path(tmp_.path()) / "pipe/X.scala").c_str(), 0644), 0);
  tmp_.Mkdir("link");
  fs::create_symlink(secret, fs::path(tmp_.path()) / "link/X.scala");
  const plugin::FactList facts = Run({"link/X.scala", "pipe/X.scala"});
  EXPECT_THAT(ExtractorLines(),
              ElementsAre(HasSubstr("error reading link/X.scala: "), HasSubstr("error reading pipe/X.scala: ")));
  EXPECT_THAT(log_, HasSubstr("path leads outside the repository"));
  EXPECT_THAT(log_, HasSubstr("not a regular file"));
  EXPECT_EQ(Symbols(facts), 0u);
  EXPECT_THAT(Modules(facts), ElementsAre("link", "pipe"));
}

// Bytes that are not text are skipped as binary, each file named once; a
// file with a few bytes that are not valid UTF-8 (a comment in Latin-1) is
// read like any other.
TEST_F(ScalaDriverTest, InvalidUtf8AndNulBytes) {
  Write("bin/Blob.scala", std::string("\x7f" "ELF\0\0\xff\xfe\x00\x01", 10) + std::string(4096, '\0'));
  const std::string nul(1, '\0');
  Write("mixed/A.scala", "package p\n// \xc3\x28 \xff\nclass A {\n  val s = \"\xfe\"\n  def run(): Unit = ()\n}\n");
  Write("nul/N.scala", "package p\nobject B { val t = \"" + nul + "\" }\n");
  const plugin::FactList facts = Run({"bin/Blob.scala", "mixed/A.scala", "nul/N.scala"});
  EXPECT_THAT(ExtractorLines(), ElementsAre(HasSubstr("skipping binary file bin/Blob.scala"),
                                           HasSubstr("skipping binary file nul/N.scala")));
  EXPECT_NE(FindFact(facts, "symbol", "mixed.A"), nullptr);
  EXPECT_NE(FindFact(facts, "symbol", "mixed.A.run"), nullptr);
  EXPECT_THAT(Modules(facts), ElementsAre("bin", "mixed", "nul"));
}

// One module per directory however many files, in byte order of the
// directories whatever the file order, after every other fact; a file at
// the root makes the module "." without a build module.
TEST_F(ScalaDriverTest, ModulesComeLastInByteOrderOfTheirDirectories) {
  const std::vector<std::string> files = {
      "z/Z.scala",
      "\xc3\xa9t\xc3\xa9/E.scala",  // a byte above ASCII sorts after every ASCII name
      "a/b/AB.scala",
      "a/A1.scala",
      "Root.scala",
      "A/Upper.scala",
      "a/A2.SCALA",
      "a-b/Dash.sc",  // "-" sorts before "/"
      "svc/src/test/scala/com/acme/ATest.scala",
      "svc/src/main/scala/com/acme/Impl.scala",
      "project/Deps.scala",
      "build.sbt",
  };
  for (const std::string& f : files) Write(f, "class C\n");
  const plugin::FactList facts = Run(files);
  EXPECT_THAT(Modules(facts), ElementsAre(".", "A", "a", "a-b", "a/b", "project", "svc/src/main/scala/com/acme",
                                          "svc/src/test/scala/com/acme", "z", "\xc3\xa9t\xc3\xa9"));
  EXPECT_EQ(Role(facts, "svc/src/test/scala/com/acme"), "test");
  EXPECT_EQ(Role(facts, "svc/src/main/scala/com/acme"), "production");
  EXPECT_EQ(Role(facts, "project"), "tooling");
  EXPECT_EQ(FindFact(facts, "module", "svc/src/main/scala/com/acme")->PropString("jvm_module"), "svc");
  const facts::Fact* root = FindFact(facts, "module", ".");
  ASSERT_NE(root, nullptr);
  EXPECT_FALSE(root->props->contains("jvm_module"));
  EXPECT_NE(FindFact(facts, "symbol", "..C"), nullptr) << "a root-level symbol starts with two dots";
  EXPECT_NE(FindFact(facts, "symbol", "a.C"), nullptr) << "the upper-case suffix is a source too";
  // Every module follows every other fact.
  bool seenModule = false;
  for (const facts::Fact& f : facts) {
    if (f.kind == "module") seenModule = true;
    else EXPECT_FALSE(seenModule) << f.kind.view() << " " << f.name.view() << " after a module";
  }
}

// A cancelled run reads no file (no read errors are logged) yet returns
// without an error: the Play routes, the cross-file passes and the module
// facts still run, and every selected file's directory has its module.
TEST_F(ScalaDriverTest, CancelledRunStillWritesPlayRoutesAndModules) {
  Write("src/main/scala/p/A.scala", "package p\n\nclass A { def f(): Unit = () }\n");
  Write("conf/routes", "GET /ping controllers.Ping.ping\n");
  base::Context ctx = base::Context::background().child();
  ctx.cancel();
  const plugin::FactList facts = Run({"src/main/scala/p/A.scala", "gone/Missing.scala"}, ctx);
  EXPECT_THAT(ExtractorLines(), IsEmpty());
  EXPECT_EQ(Symbols(facts), 0u);
  EXPECT_NE(FindFact(facts, "route", "/ping"), nullptr);
  EXPECT_THAT(Modules(facts), ElementsAre("gone", "src/main/scala/p"));
  EXPECT_EQ(facts.size(), 3u);
}

// The test references keep only Scala files, in the order given, log an
// unreadable one in its own form and skip files that record nothing.
TEST_F(ScalaDriverTest, TestReferencesInFileOrderWithTheirReadErrors) {
  Write("b/BSpec.scala", "class BSpec { svc.create(Order(1)) }\n");
  Write("a/ASpec.scala", "class ASpec { compute(1) }\n");
  Write("c/Empty.scala", "class Empty { assert(true) }\n");
  Write("a/Helper.java", "class Helper { void run() { make(); } }\n");
  tmp_.Mkdir("d/Dir.scala");
  const plugin::FactList facts =
      RunTestRefs({"b/BSpec.scala", "d/Dir.scala", "a/Helper.java", "c/Empty.scala", "a/ASpec.scala"});
  EXPECT_THAT(ExtractorLines(),
              ElementsAre("[scala-extractor] error reading test file d/Dir.scala: " + ReadError("d/Dir.scala")));
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts[0].name, "b/BSpec.scala");
  EXPECT_EQ(facts[1].name, "a/ASpec.scala");
  EXPECT_THAT(Targets(facts[0], "calls"), ElementsAre("Order", "create", "svc.create"));
  EXPECT_THAT(RunTestRefs({"a/Helper.java"}), IsEmpty());

  base::Context ctx = base::Context::background().child();
  ctx.cancel();
  EXPECT_THAT(RunTestRefs({"a/ASpec.scala"}, ctx), IsEmpty());
  EXPECT_THAT(ExtractorLines(), IsEmpty());
}

}  // namespace
}  // namespace tarvo::scalaextractor
