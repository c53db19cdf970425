// The driver: detection, file ownership and the cache key, and the
// pipeline over repositories on disk: read failures, module facts and
// their order, cancellation.
#include "internal/extractors/javaextractor/java.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/engine/testutil.h"
#include "internal/extractors/javaextractor/testutil.h"
#include "internal/facts/testing.h"

namespace tarvo::javaextractor {
namespace {

namespace fs = std::filesystem;
using engine::testing::TempDir;
using facts::testing::FindFact;
using testutil::Targets;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST(JavaDetect, DetectFilesNeedsAJavaFileOutsideBuildOutput) {
  JavaExtractor x;
  EXPECT_EQ(x.Name(), "java");
  struct Case {
    std::vector<std::string> files;
    bool want;
  };
  for (const Case& c : std::vector<Case>{
           {{"pom.xml"}, false},
           {{"build/gen/A.java", "app/target/classes/B.java", "target/C.java"}, false},
           {{"build/gen/A.java", "src/Main.JAVA"}, true},
           {{"mybuild/A.java"}, true},   // whole segments only
           {{"Build/A.java"}, true},     // the segment test is case-sensitive
           {{"A.java.txt", "a.java/readme", "A.kt"}, false},
           {{}, false},
       }) {
    auto got = x.DetectFiles("/nowhere", c.files);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, c.want) << ::testing::PrintToString(c.files);
  }
}

// A root pom.xml alone satisfies Detect, never DetectFiles; without it
// Detect walks the tree, which skips hidden and vendored directories.
TEST(JavaDetect, DetectTakesARootPomOrWalksTheTree) {
  JavaExtractor x;
  TempDir pom;
  pom.Write("pom.xml", "<project/>");
  EXPECT_TRUE(x.Detect(pom.path()).value());
  EXPECT_FALSE(x.DetectFiles(pom.path(), {"pom.xml"}).value());
  ::testing::internal::CaptureStderr();
  auto facts = x.Extract(base::Context::background(), pom.path(), {"pom.xml"});
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(facts.ok());
  EXPECT_THAT(*facts, IsEmpty());

  TempDir nested;
  nested.Write("sub/pom.xml", "<project/>");
  nested.Write("target/A.java", "class A {}");
  nested.Write(".hidden/B.java", "class B {}");
  nested.Write("node_modules/x/C.java", "class C {}");
  EXPECT_FALSE(x.Detect(nested.path()).value());
  nested.Write("src/Main.JAVA", "class Main {}");
  EXPECT_TRUE(x.Detect(nested.path()).value());
}

TEST(JavaDetect, OwnedFilesAndKeyFiles) {
  JavaExtractor x;
  struct Case {
    std::string_view path;
    bool owns, affects;
  };
  for (const Case c : {
           Case{"src/A.java", true, false},
           Case{"src/A.JAVA", true, false},
           Case{"build/gen/A.java", true, false},  // ownership ignores build output
           Case{"src/A.kt", false, true},
           Case{"src/B.KT", false, true},
           Case{"src/C.scala", false, true},
           Case{"build.sc", false, true},
           Case{"Build.SC", false, true},
           Case{"build.gradle.kts", false, false},
           Case{"settings.gradle", false, false},
           Case{"pom.xml", false, false},
           Case{"A.java.orig", false, false},
       }) {
    EXPECT_EQ(x.OwnsFile(c.path), c.owns) << c.path;
    EXPECT_EQ(x.AffectsKey(c.path), c.affects) << c.path;
  }
}

// Owns the Kotlin and Scala sources and the Gradle scripts, as the other
// JVM extractors would: files that no extractor claims enter every key, so
// only a claimed file shows what the Java key itself takes in.
class JavaKeyScriptOwner : public plugin::Extractor, public plugin::FileOwner {
 public:
  std::string Name() override { return "other-jvm"; }
  base::Result<bool> Detect(std::string_view) override { return true; }
  base::Result<plugin::FactList> Extract(const base::Context&, std::string_view, const plugin::FileList&) override {
    return plugin::FactList{};
  }
  bool OwnsFile(std::string_view path) override {
    return path.ends_with(".kt") || path.ends_with(".kts") || path.ends_with(".scala");
  }
};

TEST(JavaCacheKey, KotlinAndScalaSourcesEnterTheKeyGradleScriptsDoNot) {
  const std::vector<std::shared_ptr<plugin::Extractor>> extractors = {std::make_shared<JavaExtractor>(),
                                                                      std::make_shared<JavaKeyScriptOwner>()};
  const std::map<std::string, std::string> base = {
      {"app/src/main/java/A.java", "a1"},
      {"app/src/main/kotlin/B.kt", "b1"},
      {"lib/src/main/scala/C.scala", "c1"},
      {"build.gradle.kts", "g1"},
  };
  auto javaKey = [&](const std::string& file, const std::string& hash) {
    return engine::testing::ExtractorKeyWith(extractors, base, "java", file, hash);
  };
  const std::string before = javaKey("", "");
  EXPECT_EQ(before.size(), 64u);
  EXPECT_NE(javaKey("app/src/main/java/A.java", "a2"), before);
  EXPECT_NE(javaKey("app/src/main/kotlin/B.kt", "b2"), before);
  EXPECT_NE(javaKey("lib/src/main/scala/C.scala", "c2"), before);
  EXPECT_EQ(javaKey("build.gradle.kts", "g2"), before);
}

// ---------------------------------------------------------------------------
// The pipeline over a repository on disk.

class JavaDriverTest : public engine::testing::ExtractorDriverTest<JavaExtractor> {
 protected:
  static std::vector<std::string> Modules(const plugin::FactList& facts) {
    return facts::testing::ModuleNames(facts, "java");
  }
  static std::string Role(const plugin::FactList& facts, std::string_view dir) {
    return facts::testing::ModuleRole(facts, dir);
  }
  static size_t Symbols(const plugin::FactList& facts) { return facts::testing::CountKind(facts, "symbol"); }
  std::vector<std::string> ExtractorLines() const { return LinesTagged("[java-extractor]"); }
};

// A directory named like a Java file cannot be read: one line in the exact
// form, no facts of its own, and its directory still gets a module, as a
// missing file's does.
TEST_F(JavaDriverTest, UnreadableFileIsLoggedAndStillMakesItsModule) {
  Write("d/Good.java", "package p;\npublic class Good { void run() {} }\n");
  tmp_.Mkdir("d/Broken.java");
  const plugin::FactList facts = Run({"d/Broken.java", "d/Good.java", "gone/Missing.java"});
  EXPECT_THAT(ExtractorLines(),
              ElementsAre("[java-extractor] error reading d/Broken.java: " + ReadError("d/Broken.java"),
                          "[java-extractor] error reading gone/Missing.java: " + ReadError("gone/Missing.java")));
  EXPECT_THAT(ReadError("d/Broken.java"), HasSubstr("not a regular file"));
  EXPECT_NE(FindFact(facts, "symbol", "d.Good.run"), nullptr);
  EXPECT_EQ(FindFact(facts, "symbol", "d.Broken"), nullptr);
  EXPECT_THAT(Modules(facts), ElementsAre("d", "gone"));
}

// A FIFO and a link out of the repository, both named like Java files, are
// refused unopened (the FIFO would block a reader) and read as failures.
TEST_F(JavaDriverTest, FifoAndOutsideLinkAreNeverOpened) {
  TempDir outside;
  const std::string secret = outside.Write("Evil.java", "package evil;\npublic class Evil { void steal() {} }\n");
  tmp_.Mkdir("pipe");
  ASSERT_EQ(::mkfifo((fs::path(tmp_.path()) / "pipe/X.java").c_str(), 0644), 0);
  tmp_.Mkdir("link");
  fs::create_symlink(secret, fs::path(tmp_.path()) / "link/X.java");
  const plugin::FactList facts = Run({"link/X.java", "pipe/X.java"});
  EXPECT_THAT(ExtractorLines(),
              ElementsAre(HasSubstr("error reading link/X.java: "), HasSubstr("error reading pipe/X.java: ")));
  EXPECT_THAT(log_, HasSubstr("path leads outside the repository"));
  EXPECT_THAT(log_, HasSubstr("not a regular file"));
  EXPECT_EQ(Symbols(facts), 0u);
  EXPECT_THAT(Modules(facts), ElementsAre("link", "pipe"));
}

// Bytes that are not text are skipped as binary, each file named once; a
// file with a few bytes that are not valid UTF-8 (a comment in Latin-1) is
// read like any other.
TEST_F(JavaDriverTest, InvalidUtf8AndNulBytes) {
  Write("bin/Blob.java", std::string("\x7f" "ELF\0\0\xff\xfe\x00\x01", 10) + std::string(4096, '\0'));
  const std::string nul(1, '\0');
  Write("mixed/A.java", "package p;\n// \xc3\x28 \xff\npublic class A {\n  String s = \"\xfe\";\n  void run() {}\n}\n");
  Write("nul/N.java", "package p;\npublic class N {\n  String s = \"" + nul + "\";\n}\n");
  const plugin::FactList facts = Run({"bin/Blob.java", "mixed/A.java", "nul/N.java"});
  EXPECT_THAT(ExtractorLines(), ElementsAre(HasSubstr("skipping binary file bin/Blob.java"),
                                           HasSubstr("skipping binary file nul/N.java")));
  const facts::Fact* a = FindFact(facts, "symbol", "mixed.A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->PropString("fqn"), "p.A");
  EXPECT_NE(FindFact(facts, "symbol", "mixed.A.run"), nullptr);
  EXPECT_THAT(Modules(facts), ElementsAre("bin", "mixed", "nul"));
}

// One module per directory however many files, in byte order of the
// directories whatever the file order, after every other fact (the
// service-provider references included).
TEST_F(JavaDriverTest, ModulesComeLastInByteOrderOfTheirDirectories) {
  const std::vector<std::string> files = {
      "z/Z.java",
      "\xc3\xa9t\xc3\xa9/E.java",  // a byte above ASCII sorts after every ASCII name
      "a/b/AB.java",
      "a/A1.java",
      "Root.java",
      "A/Upper.java",
      "a/A2.java",
      "svc/src/test/java/com/acme/ATest.java",
      "svc/src/main/java/com/acme/Impl.java",
      "svc/src/main/resources/META-INF/services/com.acme.Api",
  };
  for (const std::string& f : files) {
    if (f.ends_with(".java")) Write(f, "class C {}\n");
  }
  Write("svc/src/main/java/com/acme/Impl.java", "package com.acme;\npublic class Impl implements Api {}\n");
  Write("svc/src/main/resources/META-INF/services/com.acme.Api", "com.acme.Impl\n");
  const plugin::FactList facts = Run(files);
  EXPECT_THAT(Modules(facts), ElementsAre(".", "A", "a", "a/b", "svc/src/main/java/com/acme",
                                          "svc/src/test/java/com/acme", "z", "\xc3\xa9t\xc3\xa9"));
  EXPECT_EQ(Role(facts, "svc/src/test/java/com/acme"), "test");
  EXPECT_EQ(Role(facts, "svc/src/main/java/com/acme"), "production");
  EXPECT_EQ(Role(facts, "."), "production");
  ASSERT_NE(FindFact(facts, "file_ref", "svc/src/main/resources/META-INF/services/com.acme.Api"), nullptr);
}

// A cancelled run reads no file (no read errors are logged) yet returns
// without an error: the cross-file passes and the module facts still run
// over what there is.
TEST_F(JavaDriverTest, CancelledRunStillFinishesTheRepositoryPasses) {
  Write("src/main/java/p/A.java", "package p;\npublic class A {}\n");
  Write("src/main/resources/META-INF/services/p.Api", "p.A\n");
  base::Context ctx = base::Context::background().child();
  ctx.cancel();
  const plugin::FactList facts =
      Run({"src/main/java/p/A.java", "gone/Missing.java", "src/main/resources/META-INF/services/p.Api"}, ctx);
  EXPECT_THAT(ExtractorLines(), IsEmpty());
  EXPECT_EQ(Symbols(facts), 0u);
  EXPECT_THAT(Modules(facts), ElementsAre("gone", "src/main/java/p"));
  EXPECT_EQ(facts.size(), 2u);
}

// A class in one file, an injection and an import of it in another, and a
// Kotlin package the Java import resolves through: the passes join files
// and languages.
TEST_F(JavaDriverTest, CrossFilePassesJoinFilesAndLanguages) {
  Write("orders/src/main/java/com/acme/orders/OrderRepository.java",
        "package com.acme.orders;\npublic interface OrderRepository {}\n");
  Write("util/src/main/kotlin/com/acme/util/Strings.kt", "package com.acme.util\n\nobject Strings\n");
  Write("svc/src/main/java/com/acme/svc/OrderService.java",
        "package com.acme.svc;\n"
        "import com.acme.orders.OrderRepository;\n"
        "import com.acme.util.Strings;\n"
        "import java.util.List;\n"
        "public class OrderService {\n"
        "  @Autowired private OrderRepository repo;\n"
        "}\n");
  const plugin::FactList facts =
      Run({"orders/src/main/java/com/acme/orders/OrderRepository.java", "svc/src/main/java/com/acme/svc/OrderService.java",
           "util/src/main/kotlin/com/acme/util/Strings.kt"});
  const std::string svcDir = "svc/src/main/java/com/acme/svc";
  const facts::Fact* service = FindFact(facts, "symbol", svcDir + ".OrderService");
  ASSERT_NE(service, nullptr);
  EXPECT_THAT(Targets(*service, "injects"),
              ElementsAre("orders/src/main/java/com/acme/orders.OrderRepository"));
  struct Want {
    std::string import, source, target;
  };
  for (const Want& w : {
           Want{"com.acme.orders.OrderRepository", "internal", "orders/src/main/java/com/acme/orders"},
           Want{"com.acme.util.Strings", "internal", "util/src/main/kotlin/com/acme/util"},
           Want{"java.util.List", "external", "java.util.List"},
       }) {
    const facts::Fact* dep = FindFact(facts, "dependency", svcDir + " -> " + w.import);
    ASSERT_NE(dep, nullptr) << w.import;
    EXPECT_EQ(dep->PropString("source"), w.source) << w.import;
    EXPECT_THAT(Targets(*dep, "imports"), ElementsAre(w.target)) << w.import;
  }
  // Kotlin files make no Java modules.
  EXPECT_THAT(Modules(facts), ElementsAre("orders/src/main/java/com/acme/orders", svcDir));
}

// A repository method another file declares returning an Optional: its map
// in the caller is no loop; a name some file also declares with another
// return type stays a stream operation.
TEST_F(JavaDriverTest, OptionalReturnedByAnotherFileIsNoLoop) {
  Write("a/ArticleRepository.java",
        "package a;\npublic interface ArticleRepository {\n"
        "  Optional<Article> findBySlug(String slug);\n  Optional<Article> findAny();\n}\n");
  Write("a/Feed.java", "package a;\npublic class Feed { List<Article> findAny() { return null; } }\n");
  Write("a/ArticleService.java",
        "package a;\npublic class ArticleService {\n"
        "  String bySlug(String s) { return repo.findBySlug(s).map(x -> render.html(x)).orElse(null); }\n"
        "  void any() { repo.findAny().map(x -> render.html(x)); }\n}\n");
  const plugin::FactList facts = Run({"a/ArticleRepository.java", "a/ArticleService.java", "a/Feed.java"});
  const facts::Fact* bySlug = FindFact(facts, "symbol", "a.ArticleService.bySlug");
  const facts::Fact* any = FindFact(facts, "symbol", "a.ArticleService.any");
  ASSERT_NE(bySlug, nullptr);
  ASSERT_NE(any, nullptr);
  EXPECT_EQ(bySlug->Prop("loop_count"), nullptr);
  EXPECT_EQ(bySlug->Prop("calls_in_loop"), nullptr);
  EXPECT_EQ(facts::testing::Int(*any, "loop_count"), 1);
}

}  // namespace
}  // namespace tarvo::javaextractor
