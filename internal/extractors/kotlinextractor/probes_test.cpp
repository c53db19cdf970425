// The project probes: a file's source root and the repository's counted
// one, the Gradle namespace, the resolution of imports through them, and
// files that are not text or cannot be read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/engine/testutil.h"
#include "internal/extractors/kotlinextractor/pipeline.h"

namespace tarvo::kotlinextractor {
namespace {

using engine::testing::TempDir;

TEST(KotlinSourceRoot, OneFileReportsItsDirectoryWithoutThePackagePath) {
  struct Case {
    std::string file, content;
    bool found;
    std::string root;
  };
  const std::vector<Case> cases = {
      {"src/main/kotlin/com/example/A.kt", "package com.example\n", true, "src/main/kotlin/"},
      {"app/src/main/java/com/ex/B.kt", "// header\n@file:JvmName(\"B\")\n  package com.ex;\n", true,
       "app/src/main/java/"},
      {"com/example/C.kt", "package com.example\n", true, ""},  // the package is the whole directory
      {"D.kt", "package top\n", true, ""},                       // the root's directory is "."
      // A package that does not end the directory reports the empty root.
      {"src/main/kotlin/other/E.kt", "package com.example\n", true, ""},
      // Only whole segments count: b.c does not end src/ab/c.
      {"src/ab/c/F.kt", "package b.c\n", true, ""},
      {"src/a/b/c/G.kt", "package b.c\n", true, "src/a/"},
      {"r/x/H.kt", "package x\npackage r.x\n", true, "r/"},  // the first clause decides
      {"x/I.kt", "// package x\nclass I\n", false, ""},
      {"x/J.kt", "packagex x\nval y = \"package x\"\n", false, ""},
      {"x/K.kt", "", false, ""},
      // The package layout's clauses, read from the same lines, go on past
      // the clause that decides the root, or stop before it.
      {"a/b/L.kt", "package a\n// note\npackage b\n\nclass L\npackage z\n", true, ""},
      {"late/M.kt", "import q.r\nclass M\npackage late\nval v = 1\n", true, ""},
  };
  TempDir tmp;
  for (const Case& c : cases) tmp.Write(c.file, c.content);
  for (const Case& c : cases) {
    const fileSourceRoot got = kotlinFileSourceRoot(tmp.path(), c.file);
    EXPECT_EQ(got.found, c.found) << c.file;
    EXPECT_EQ(got.root, c.root) << c.file;
    EXPECT_EQ(got.readError, "") << c.file;
    EXPECT_EQ(got.head, jvmsrc::readPackage(tmp.path(), c.file)) << c.file;
  }
}

TEST(KotlinSourceRoot, UnopenableFilesReportNothingSilently) {
  TempDir tmp;
  tmp.Mkdir("d/Dir.kt");
  for (const std::string file : {"d/Dir.kt", "gone/Missing.kt", "../Outside.kt"}) {
    const fileSourceRoot got = kotlinFileSourceRoot(tmp.path(), file);
    EXPECT_FALSE(got.found) << file;
    EXPECT_EQ(got.readError, "") << file;
  }
}

// Files that are not text, or whose lines are huge, are scanned like any
// other: the clause is found past them.
TEST(KotlinSourceRoot, BinaryAndHugeLinesBeforeTheClause) {
  TempDir tmp;
  const std::string nul(1, '\0');
  tmp.Write("src/p/q/A.kt", "\xff\xfe" + nul + "\xc3\x28\n" + std::string(10 << 20, 'x') + "\npackage p.q" + nul +
                                "junk\n");
  tmp.Write("src/B.kt", "package " + std::string(10 << 20, 'a') + "\n");
  tmp.Write("src/C.kt", std::string(4096, '\0'));
  const fileSourceRoot a = kotlinFileSourceRoot(tmp.path(), "src/p/q/A.kt");
  EXPECT_TRUE(a.found);
  EXPECT_EQ(a.root, "src/");
  const fileSourceRoot b = kotlinFileSourceRoot(tmp.path(), "src/B.kt");
  EXPECT_TRUE(b.found);
  EXPECT_EQ(b.root, "");
  EXPECT_FALSE(kotlinFileSourceRoot(tmp.path(), "src/C.kt").found);
  // One vote each for src/ and the empty root; the empty one is smaller.
  EXPECT_EQ(detectKotlinSourceRoot(tmp.path(), {"src/p/q/A.kt", "src/B.kt", "src/C.kt"}), "");
}

class KotlinSourceRootCount : public ::testing::Test {
 protected:
  // Writes each file with the package its path names below the marker
  // "kotlin/" (or the given package) and returns the counted root.
  std::string Count(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::string> list;
    for (const auto& [file, pkg] : files) {
      if (!pkg.empty()) tmp_.Write(file, "package " + pkg + "\n\nclass X\n");
      list.push_back(file);
    }
    ::testing::internal::CaptureStderr();
    std::string got = detectKotlinSourceRoot(tmp_.path(), list);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    return got;
  }
  TempDir tmp_;
};

TEST_F(KotlinSourceRootCount, TheMostCountedRootWins) {
  EXPECT_EQ(Count({{"a/src/main/kotlin/p/A.kt", "p"},
                   {"b/src/main/kotlin/p/B.kt", "p"},
                   {"b/src/main/kotlin/q/C.kt", "q"}}),
            "b/src/main/kotlin/");
}

TEST_F(KotlinSourceRootCount, EqualCountsGoToTheBytewiseSmaller) {
  // Input order does not matter: b comes first.
  EXPECT_EQ(Count({{"b/src/main/kotlin/p/B.kt", "p"}, {"a/src/main/kotlin/p/A.kt", "p"}}), "a/src/main/kotlin/");
  // The empty root is the smallest of all.
  EXPECT_EQ(Count({{"c/src/main/kotlin/p/C.kt", "p"}, {"c/src/main/kotlin/other/D.kt", "p"}}), "");
}

// Files whose package does not match their directory count toward the
// empty root, and can outvote a real one.
TEST_F(KotlinSourceRootCount, MismatchedPackagesCountTowardTheEmptyRoot) {
  EXPECT_EQ(Count({{"src/main/kotlin/com/ex/A.kt", "com.ex"},
                   {"src/main/kotlin/misc/B.kt", "com.ex"},
                   {"src/main/kotlin/misc/C.kt", "com.ex.misc"}}),
            "");
  // The suffix that is not a whole segment counts as a mismatch too.
  EXPECT_EQ(Count({{"src/ab/c/D.kt", "b.c"}, {"src/ab/c/E.kt", "b.c"}, {"lib/x/F.kt", "x"}}), "");
}

// Test sources never count; without a counted root the first root any
// source reported is taken, a test source's included.
TEST_F(KotlinSourceRootCount, TestSourcesOnlyGiveTheFirstRoot) {
  EXPECT_EQ(Count({{"m/src/test/kotlin/p/ATest.kt", "p"},
                   {"m/src/test/kotlin/p/BTest.kt", "p"},
                   {"n/src/main/kotlin/p/C.kt", "p"}}),
            "n/src/main/kotlin/");
  EXPECT_EQ(Count({{"x/src/test/kotlin/Plain.kt", ""},  // unreadable (never written): no root
                   {"x/src/androidTest/kotlin/p/UiTest.kt", "p"},
                   {"src/test/kotlin/p/Unit.kt", "p"}}),
            "x/src/androidTest/kotlin/");
}

TEST_F(KotlinSourceRootCount, OnlyKotlinSourcesWithAClauseAreAsked) {
  tmp_.Write("j/src/main/java/p/A.java", "package p;\n");
  tmp_.Write("k/NoPkg.kt", "class NoPkg\n");
  EXPECT_EQ(Count({{"j/src/main/java/p/A.java", ""}, {"k/NoPkg.kt", ""}, {"s/src/main/kotlin/p/B.KT", "p"}}),
            "s/src/main/kotlin/");
  EXPECT_EQ(Count({{"j/src/main/java/p/A.java", ""}, {"k/NoPkg.kt", ""}}), "");
  EXPECT_EQ(Count({}), "");
}

TEST(KotlinTestSource, TestSourceSetsByPath) {
  for (const auto& [path, want] : std::vector<std::pair<std::string, bool>>{
           {"src/test/kotlin/A.kt", true},
           {"src/androidTest/kotlin/A.kt", true},
           {"app/src/test/A.kt", true},
           {"app/src/androidTest/A.kt", true},
           {"src/main/kotlin/test/A.kt", false},
           {"app/src/testFixtures/A.kt", false},
           {"mysrc/test/A.kt", false},
           {"app/src/Test/A.kt", false},
       }) {
    EXPECT_EQ(isKotlinTestSource(path), want) << path;
  }
}

TEST(KotlinBasePackage, NamespaceFormsInCandidateOrder) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {{{"app/build.gradle.kts", "android {\n    namespace = \"com.example.app\"\n}\n"}}, "com.example.app"},
           {{{"app/build.gradle", "android {\n    namespace 'com.example.groovy'\n}\n"}}, "com.example.groovy"},
           {{{"build.gradle", "android { namespace \"com.dq\" }"}}, "com.dq"},
           {{{"build.gradle.kts", "namespace='com.tight'"}}, "com.tight"},
           // The candidates in order: the app module's Kotlin script first.
           {{{"app/build.gradle.kts", "namespace = \"a.kts\""},
             {"app/build.gradle", "namespace = \"a.groovy\""},
             {"build.gradle.kts", "namespace = \"r.kts\""},
             {"build.gradle", "namespace = \"r.groovy\""}},
            "a.kts"},
           {{{"app/build.gradle", "namespace = \"a.groovy\""}, {"build.gradle.kts", "namespace = \"r.kts\""}},
            "a.groovy"},
           {{{"build.gradle.kts", "namespace = \"r.kts\""}, {"build.gradle", "namespace = \"r.groovy\""}}, "r.kts"},
           // A candidate without a namespace passes to the next one.
           {{{"app/build.gradle.kts", "plugins {}\n"}, {"build.gradle", "namespace 'r.groovy'"}}, "r.groovy"},
           // The first match of the file.
           {{{"build.gradle", "namespace = \"first\"\nnamespace = \"second\""}}, "first"},
           {{{"lib/build.gradle.kts", "namespace = \"lib.only\""}}, ""},
           {{{"build.gradle", "namespace = \"\"\n"}}, ""},
           {{}, ""},
       }) {
    TempDir tmp;
    for (const auto& [file, content] : c.files) tmp.Write(file, content);
    EXPECT_EQ(detectKotlinBasePackage(tmp.path()), c.want) << ::testing::PrintToString(c.files);
  }
}

TEST(KotlinBasePackage, UnreadableAndBinaryBuildFiles) {
  TempDir tmp;
  tmp.Mkdir("app/build.gradle.kts");
  tmp.Mkdir("app/build.gradle");
  const std::string nul(1, '\0');
  tmp.Write("build.gradle.kts",
            "\xff\xfe" + nul + "\xc3\x28\n" + std::string(10 << 20, 'z') + "\nnamespace = \"com.past.noise\"\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(detectKotlinBasePackage(tmp.path()), "com.past.noise");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(KotlinImports, ResolvedThroughTheIndexTheBasePackageOrNot) {
  const jvmsrc::PackageIndex index = {
      {"com.example.data", "app/src/main/kotlin/com/example/data"},
      {"org.lib", "lib/src/main/java/org/lib"},
  };
  const std::string root = "app/src/main/kotlin/";
  struct Case {
    std::string import, sourceRoot, basePackage, target;
    bool external;
  };
  for (const Case& c : std::vector<Case>{
           // The index wins, under the base package or not.
           {"com.example.data.User", root, "com.example", "app/src/main/kotlin/com/example/data/User", false},
           {"org.lib.Util", root, "com.example", "lib/src/main/java/org/lib/Util", false},
           {"org.lib", "", "", "lib/src/main/java/org/lib", false},
           // A package no file declares, below the base package.
           {"com.example.ui.Screen", root, "com.example", "app/src/main/kotlin/com/example/ui/Screen", false},
           {"com.example.ui.Screen", "./src//", "com.example", "src/com/example/ui/Screen", false},
           // The root's trailing slash is the only separator.
           {"com.example.ui.Screen", "src", "com.example", "srccom/example/ui/Screen", false},
           // An empty probe, the base package itself, or a longer first
           // segment leave the import external.
           {"com.example.ui.Screen", "", "com.example", "com.example.ui.Screen", true},
           {"com.example.ui.Screen", root, "", "com.example.ui.Screen", true},
           {"com.example", root, "com.example", "com.example", true},
           {"com.examples.Other", root, "com.example", "com.examples.Other", true},
           {"kotlinx.coroutines.flow.Flow", root, "com.example", "kotlinx.coroutines.flow.Flow", true},
       }) {
    const auto [target, external] = resolveKotlinImport(c.import, index, c.sourceRoot, c.basePackage);
    EXPECT_EQ(target, c.target) << c.import << " under " << c.sourceRoot;
    EXPECT_EQ(external, c.external) << c.import << " under " << c.sourceRoot;
  }
}

// The probes of one run, end to end: the source root counted over the
// files, the namespace of the app module, the manifest's existence.
TEST(KotlinProbeProject, ProbesOfARepository) {
  TempDir tmp;
  tmp.Write("app/build.gradle", "android { namespace 'com.example.app' }\n");
  tmp.Write("app/src/main/AndroidManifest.xml", "");
  const std::vector<std::string> files = {"app/src/main/kotlin/com/example/app/A.kt",
                                          "app/src/main/kotlin/com/example/app/B.kt"};
  for (const std::string& f : files) tmp.Write(f, "package com.example.app\n");
  const jvmsrc::PackageIndex index;
  const kotlinProbes probes = probeProject(tmp.path(), files, index);
  EXPECT_TRUE(probes.android);
  EXPECT_EQ(probes.sourceRoot, "app/src/main/kotlin/");
  EXPECT_EQ(probes.basePackage, "com.example.app");
  EXPECT_EQ(probes.pkgIndex, &index);
}

}  // namespace
}  // namespace tarvo::kotlinextractor
