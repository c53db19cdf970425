/*
 * Builds small trees on disk, runs the walk and its helpers over them, and compares whole lists,
 * counts and sample lines with literal expectations. Most walk cases follow one path: write files,
 * call WalkRepo with ignore and test globs, then read the kept files, test files and skips out of
 * the WalkResult. Since the lists are compared element by element, the byte order of names is part
 * of what is checked. The rule functions, the exemption, the hashing and the path resolver are
 * also called directly, where a case needs no walk or needs finer control.
 */
#include "internal/engine/walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/fs.h"
#include "internal/base/open_watch_test.h"
#include "internal/base/sha256.h"
#include "internal/engine/testutil.h"

namespace tarvo::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TempDir;

const std::vector<std::string> kIgnore = {".tarvo/**", "**/node_modules/**", "**/build/**",
                                          "dist/**", "**/dist/**", "**/*.pb.go"};
// These sort entries that an ignore glob has already matched. Alone they move nothing, so the
// second pattern is the one that puts vendor/lib_test.pb.go into test_files.
const std::vector<std::string> kTests = {"**/*_test.go", "**/*_test.pb.go"};

// One tree holds a case for each outcome: kept, exempted, pruned, ignored, and ignored but
// recognised as a test.
TEST(WalkRepo, KeepsIgnoresAndExemptsInWalkOrder) {
  TempDir t;
  t.Write("b.go");
  t.Write("a_test.go");  // a test glob alone keeps a file ordinary
  t.Write(".tarvo/facts.jsonl");
  t.Write("node_modules/m.js");
  t.Write("pkg/build/gen.py");        // a Python package: exempt
  t.Write("other/CMakeLists.txt");
  t.Write("other/build/sub/x.c");     // beside a build manifest, holds only a directory: pruned
  t.Write("scripts/build");           // a file named build: exempt
  t.Write("dist/setup.py");           // "dist/**" is not exemptible
  t.Write("vendor/lib_test.pb.go");
  t.Write("vendor/lib.pb.go");
  // Were the link followed, link/build/gen.py would show up beside pkg/build/gen.py. Instead
  // "link" itself is listed once, as a file.
  std::filesystem::create_directory_symlink(t.path() + "/pkg", t.path() + "/link");

  WalkResult r = WalkRepo(base::Context(), t.path(), kIgnore, kTests, ".tarvo");
  ASSERT_FALSE(r.error) << r.error->message();
  EXPECT_THAT(r.files, ElementsAre("a_test.go", "b.go", "link", "other/CMakeLists.txt", "pkg/build/gen.py", "scripts/build"));
  EXPECT_THAT(r.test_files, ElementsAre("vendor/lib_test.pb.go"));
  // Ignored files appear here too, but nothing from inside a pruned directory does, because such a
  // directory is never entered. "lib.pb.go" precedes "lib_test.pb.go" since '.' sorts before '_'.
  EXPECT_THAT(r.all_names, ElementsAre("a_test.go", "b.go", "link", "other/CMakeLists.txt", "pkg/build/gen.py",
                                       "scripts/build", "vendor/lib.pb.go", "vendor/lib_test.pb.go"));
  // Both vendor files count, so a file in test_files is counted as a skip as well.
  EXPECT_EQ(r.skips.count, 2);
  // dist, node_modules and other/build make three; .tarvo is pruned as the output directory and
  // leaves neither a count nor a sample line.
  EXPECT_EQ(r.skips.dir_count, 3);
  EXPECT_THAT(r.skips.sample,
              ElementsAre("dist/ (glob: dist/**)", "node_modules/ (glob: **/node_modules/**)",
                          "other/build/ (glob: **/build/**)", "vendor/lib.pb.go (glob: **/*.pb.go)",
                          "vendor/lib_test.pb.go (glob: **/*.pb.go)"));
  EXPECT_TRUE(r.unreadable_dirs.empty());
}

// Each depth's directories are listed on the workers: the lists, the
// sample and the unreadable directories keep the order of a walk that meets
// every directory's entries depth first, in byte order, wherever a
// directory's listing was made.
TEST(WalkRepo, DirectoriesListedAtOnceKeepTheDepthFirstOrder) {
  TempDir t;
  std::vector<std::string> files, tests, sample;
  // The expected lists are filled in the same loop that writes the tree, so the pushes must follow
  // byte order: node_modules, s0 to s2, then x.go, and within each s directory deep, w_test.pb.go,
  // y.go. The "d0" prefix pads the numbers below ten, which keeps d09 ahead of d10.
  for (int i = 0; i < 24; ++i) {
    const std::string d = (i < 10 ? "d0" : "d") + std::to_string(i);
    t.Write(d + "/node_modules/m.js");
    sample.push_back(d + "/node_modules/ (glob: **/node_modules/**)");
    for (int j = 0; j < 3; ++j) {
      const std::string s = d + "/s" + std::to_string(j);
      t.Write(s + "/deep/er/z.go");
      t.Write(s + "/w_test.pb.go");
      t.Write(s + "/y.go");
      files.push_back(s + "/deep/er/z.go");
      tests.push_back(s + "/w_test.pb.go");
      sample.push_back(s + "/w_test.pb.go (glob: **/*.pb.go)");
      files.push_back(s + "/y.go");
    }
    t.Write(d + "/x.go");
    files.push_back(d + "/x.go");
  }
  // Every d directory adds four lines, 96 in all, so the cut at 20 keeps exactly those of d00 to
  // d04.
  sample.resize(WalkSkips::kMaxSample);
  WalkResult r = WalkRepo(base::Context(), t.path(), kIgnore, kTests, ".tarvo");
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.files, files);
  EXPECT_EQ(r.test_files, tests);
  EXPECT_EQ(r.skips.sample, sample);
  // The counts go on past the full sample: 24 directories with three ignored files each give 72,
  // and one node_modules in each gives 24.
  EXPECT_EQ(r.skips.count, 72);
  EXPECT_EQ(r.skips.dir_count, 24);
}

// PHPUnit's test trees and test classes are test files with no glob naming
// them, counted as skips; a trait named *Test, a link and a file of another
// language in a test tree stay where they were.
TEST(WalkRepo, PhpTestFilesAreTestFilesOfTheBuiltInRule) {
  TempDir t;
  t.Write("src/Billing.php", "<?php class Billing {}");
  t.Write("src/BillingTest.php", "<?php\nuse PHPUnit\\Framework\\TestCase;\nfinal class BillingTest extends TestCase {}");
  t.Write("src/Concerns/CreatesMatchingTest.php", "<?php trait CreatesMatchingTest { }");
  t.Write("tests/Unit/FixturesTest.php", "<?php class FixturesTest {}");
  // No class is declared here; lying under "tests" is enough, and the text plays no part.
  t.Write("tests/Pest.php", "<?php uses(Tests\\TestCase::class);");
  // Covers two variations at once: the capitalised "Tests" directory and an extension in upper
  // case.
  t.Write("lib/Tests/Fixtures/Thing.PHP", "<?php class Thing {}");
  t.Write("tests/js/a.test.js", "x()");
  // The glob prunes vendor before the built-in rule could see this file, so it appears in no list
  // and adds to dir_count instead of count.
  t.Write("vendor/pkg/tests/ATest.php", "<?php class ATest extends TestCase {}");
  // The name ends in "Test.php" and the target extends TestCase, yet the link stays an ordinary
  // file: the text rule is not applied through links.
  std::filesystem::create_symlink(t.path() + "/src/BillingTest.php", t.path() + "/src/LinkTest.php");

  WalkResult r = WalkRepo(base::Context(), t.path(), {"**/vendor/**"}, {}, ".tarvo");
  ASSERT_FALSE(r.error);
  EXPECT_THAT(r.files, ElementsAre("src/Billing.php", "src/Concerns/CreatesMatchingTest.php", "src/LinkTest.php",
                                   "tests/js/a.test.js"));
  EXPECT_THAT(r.test_files, ElementsAre("lib/Tests/Fixtures/Thing.PHP", "src/BillingTest.php", "tests/Pest.php",
                                        "tests/Unit/FixturesTest.php"));
  EXPECT_EQ(r.skips.count, 4);
  EXPECT_EQ(r.skips.dir_count, 1);
  EXPECT_THAT(r.skips.sample,
              ElementsAre("lib/Tests/Fixtures/Thing.PHP (test file)", "src/BillingTest.php (test file)",
                          "tests/Pest.php (test file)", "tests/Unit/FixturesTest.php (test file)",
                          "vendor/ (glob: **/vendor/**)"));
}

// C and C++ test trees and Gradle's test source sets are test files with
// no glob naming them; so are PHP's IDE stubs left out, a file or a whole
// directory. A package named test inside a main source set, a "testing"
// directory and a text file of a test tree stay code.
TEST(WalkRepo, NativeAndKotlinTestTreesAndIdeStubsAreBuiltInSkips) {
  TempDir t;
  // Near misses of the rules. "testing" is not "test", because segments are compared whole; in
  // app/src/main/kotlin/test the parent of "test" is "kotlin", not "src"; "commonMain" has no test
  // suffix; and .txt is not a native extension.
  for (const char* code : {"src/lib.c", "src/testing/x.c", "tests/notes.txt", "lib/src/commonMain/kotlin/Api.kt",
                           "app/src/main/kotlin/test/Helper.kt", "app/Models/Post.php"}) {
    t.Write(code, "x");
  }
  // For jvmTestFixtures the suffix "TestFixtures" is preceded by 'm', and for commonTest the
  // suffix "Test" by 'n'. A lower-case letter or a digit must stand there for the name to count as
  // a source set.
  for (const char* test : {"tests/test_lib.c", "test/unit/util.cpp", "include/tests/fake.hpp",
                           "lib/src/commonTest/kotlin/ApiTest.kt", "lib/src/jvmTestFixtures/kotlin/F.kt",
                           "app/src/androidUnitTest/kotlin/T.kt", "app/src/test/kotlin/T.kt"}) {
    t.Write(test, "x");
  }
  t.Write("_ide_helper.php", "<?php");
  t.Write("stubs/_ide_helper_models.php", "<?php");
  // Here the stub name belongs to a directory, which is pruned whole: laravel.php is never visited
  // and dir_count rises by one.
  t.Write(".phpstorm.meta.php/laravel.php", "<?php");

  WalkResult r = WalkRepo(base::Context(), t.path(), {}, {}, ".tarvo");
  ASSERT_FALSE(r.error);
  EXPECT_THAT(r.files, ElementsAre("app/Models/Post.php", "app/src/main/kotlin/test/Helper.kt",
                                   "lib/src/commonMain/kotlin/Api.kt", "src/lib.c", "src/testing/x.c",
                                   "tests/notes.txt"));
  EXPECT_THAT(r.test_files, ElementsAre("app/src/androidUnitTest/kotlin/T.kt", "app/src/test/kotlin/T.kt",
                                        "include/tests/fake.hpp", "lib/src/commonTest/kotlin/ApiTest.kt",
                                        "lib/src/jvmTestFixtures/kotlin/F.kt", "test/unit/util.cpp",
                                        "tests/test_lib.c"));
  // Seven test files and the two stub files; the stub directory is counted separately below.
  EXPECT_EQ(r.skips.count, 9);
  EXPECT_EQ(r.skips.dir_count, 1);
  EXPECT_THAT(r.skips.sample, ::testing::IsSupersetOf({".phpstorm.meta.php/ (IDE stub)", "_ide_helper.php (IDE stub)",
                                                       "stubs/_ide_helper_models.php (IDE stub)",
                                                       "tests/test_lib.c (test file)"}));
}

// Reading a file costs more than looking at its path, so the rule must settle what it can from the
// path. The counter proves which calls asked for text.
TEST(IsBuiltinTestFile, TheTextIsReadOnlyForATestClassNameOutsideATestTree) {
  int reads = 0;
  // Returns a callback that counts its calls. It holds its own copy of text, since the parameter
  // is gone by the time the callback runs, but shares reads by reference.
  const auto head = [&](std::string text) {
    return [&reads, text] {
      ++reads;
      return text;
    };
  };
  EXPECT_TRUE(IsBuiltinTestFile("tests/Feature/x.php", head("")));
  EXPECT_TRUE(IsBuiltinTestFile("module/test/a.php", head("")));
  EXPECT_FALSE(IsBuiltinTestFile("src/Testing/a.php", head("")));
  // Only directory segments can make a test tree, so neither a file called tests.php nor one
  // called "tests" qualifies.
  EXPECT_FALSE(IsBuiltinTestFile("tests.php", head("")));
  EXPECT_FALSE(IsBuiltinTestFile("src/tests", head("")));
  EXPECT_FALSE(IsBuiltinTestFile("src/ATest.phpx", head("")));
  EXPECT_EQ(reads, 0);
  // A "Test" directory, singular and capitalised, is not among the tree names, so this answer
  // comes from the class text and costs the first read.
  EXPECT_TRUE(IsBuiltinTestFile("Test/Unit/ModelTest.php", head("class ModelTest extends TestCase")));
  EXPECT_FALSE(IsBuiltinTestFile("src/IncompleteTest.php", head("interface IncompleteTest extends Throwable")));
  EXPECT_EQ(reads, 2);
}

// The check works on raw text, so the cases cover spacing, namespaces and stray uses of the word
// "extends".
TEST(ExtendsPhpTestCase, ABaseWhoseNameEndsInTestCaseOrTestBase) {
  // The base name may be namespace-qualified, and a newline or tab may surround the keyword. In
  // the last case the first "extends" names another class, so the search has to go on to the next
  // one.
  for (const char* yes : {"class ATest extends TestCase {", "class A extends \\PHPUnit\\Framework\\TestCase",
                          "final class A\n  extends\tKernelTestCase", "class A extends BrowserTestBase implements I",
                          "/* extends Other */ class A extends WebTestCase"}) {
    EXPECT_TRUE(ExtendsPhpTestCase(yes)) << yes;
  }
  // The suffix must end the name, which rules out TestCaseHelper; the keyword needs a space after
  // it and must not be part of an "@extends" annotation; and text that stops right after the
  // keyword has no base at all.
  for (const char* no : {"", "class A extends Base", "interface SkippedTest extends Throwable",
                         "class A extends TestCaseHelper", "@extends TestCase<int>", "class A extendsTestCase",
                         "class A extends"}) {
    EXPECT_FALSE(ExtendsPhpTestCase(no)) << no;
  }
}

// Both .tarvo directories match the glob, but only the one at the root is the output directory.
// The nested one is an ordinary pruned directory, counted and sampled.
TEST(WalkRepo, OutputDirectoryDeeperInTheTreeIsCounted) {
  TempDir t;
  t.Write(".tarvo/a");
  t.Write("sub/.tarvo/b");
  WalkResult r = WalkRepo(base::Context(), t.path(), {"**/.tarvo/**"}, {}, ".tarvo");
  EXPECT_THAT(r.files, IsEmpty());
  EXPECT_EQ(r.skips.dir_count, 1);
  EXPECT_THAT(r.skips.sample, ElementsAre("sub/.tarvo/ (glob: **/.tarvo/**)"));
}

// The root's own path is ".", a single character, so "?" matches it. The same glob cannot match
// "a.go", so the empty lists show that the root itself was pruned.
TEST(WalkRepo, GlobMatchingTheRootPrunesEverything) {
  TempDir t;
  t.Write("a.go");
  WalkResult r = WalkRepo(base::Context(), t.path(), {"?"}, {}, ".tarvo");
  EXPECT_FALSE(r.error);
  EXPECT_THAT(r.files, IsEmpty());
  EXPECT_THAT(r.all_names, IsEmpty());
  EXPECT_EQ(r.skips.dir_count, 1);
}

TEST(WalkRepo, SampleStopsAtTwentyWhileCountsGoOn) {
  TempDir t;
  // Starting at 100 gives every name three digits, so byte order is number order and f100 comes
  // first in the sample.
  for (int i = 0; i < 25; ++i) t.Write("gen/f" + std::to_string(100 + i) + ".pb");
  WalkResult r = WalkRepo(base::Context(), t.path(), {"**/*.pb"}, {}, ".tarvo");
  EXPECT_EQ(r.skips.count, 25);
  ASSERT_EQ(r.skips.sample.size(), 20u);
  EXPECT_EQ(r.skips.sample.front(), "gen/f100.pb (glob: **/*.pb)");
}

TEST(WalkRepo, SurvivesLinkLoopsFifosAndDeepTrees) {
  TempDir t;
  // The link points back to the directory holding it, so a walk that followed links would never
  // finish.
  std::filesystem::create_directory_symlink(".", t.path() + "/loop");
  // The second FIFO's name is one whose text the walk reads for a test
  // class: it is not opened either.
  for (const char* fifo : {"pipe", "PipeTest.php"}) ASSERT_EQ(::mkfifo((t.path() + "/" + fifo).c_str(), 0644), 0);
  // A thousand nested levels give a relative path of about 2000 bytes, deep but still short enough
  // to open.
  std::string deep;
  for (int i = 0; i < 1000; ++i) deep += "d/";
  t.Write(deep + "leaf.txt");
  // Set up before the walk and checked after the hashing, so an open of either FIFO by either step
  // would be noticed. Opening a FIFO for reading normally blocks until a writer appears.
  const base::OpenWatch watch({t.path() + "/pipe", t.path() + "/PipeTest.php"});
  ASSERT_TRUE(watch.ok());

  WalkResult r = WalkRepo(base::Context(), t.path(), {}, {}, ".tarvo");
  ASSERT_FALSE(r.error);
  EXPECT_THAT(r.files, ElementsAre("PipeTest.php", deep + "leaf.txt", "loop", "pipe"));
  // Neither the FIFO nor a link to a directory is read.
  auto hashes = ComputeFileHashes(base::Context(), t.path(), r.files);
  // Of the four entries only leaf.txt is a regular file; loop resolves to a directory and the
  // other two are FIFOs.
  EXPECT_EQ(hashes.size(), 1u);
  EXPECT_TRUE(hashes.contains(deep + "leaf.txt"));
  EXPECT_FALSE(watch.Opened());
}

// A path the system cannot open (4096 bytes or more) is skipped with a log
// line and counted, never dropped silently.
TEST(WalkRepo, APathTooLongToOpenIsLoggedAndCounted) {
  TempDir t;
  const std::string name(200, 'n');
  // Made one level at a time from a descriptor: no single call names the
  // whole path.
  int fd = ::open(t.path().c_str(), O_DIRECTORY | O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string rel;
  // 22 names of 200 bytes and the 21 slashes between them come to 4421 bytes, past the limit even
  // without the root's own path.
  for (int i = 0; i < 22; ++i) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    // The new level is opened before the old descriptor is closed, because it is named relative to
    // the old one.
    const int next = ::openat(fd, name.c_str(), O_DIRECTORY | O_RDONLY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
    rel += (rel.empty() ? "" : "/") + name;
  }
  ::close(fd);
  t.Write("short.txt");
  ::testing::internal::CaptureStderr();
  WalkResult r = WalkRepo(base::Context(), t.path(), {}, {}, ".tarvo");
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r.error);
  EXPECT_THAT(r.files, ElementsAre("short.txt"));
  // The skip covers everything beneath the point where the path becomes too long, so it counts
  // once however many levels remain, and it is not reported as an unreadable directory.
  EXPECT_EQ(r.skips.count, 1);
  EXPECT_THAT(log, ::testing::HasSubstr("its path is longer than 4095 bytes"));
  EXPECT_EQ(r.unreadable_dirs.size(), 0u);
}

TEST(WalkRepo, UnreadableDirectoryIsSkippedNotFatal) {
  TempDir t;
  t.Write("a.go");
  t.Write("locked/secret.go");
  ::chmod(t.path().c_str(), 0755);
  ::chmod((t.path() + "/locked").c_str(), 0);
  // Gives a plain bool instead of using EXPECT macros, since a failure recorded in the forked
  // child would stay in the child's memory. The exit status carries the answer to the parent.
  auto check = [&] {
    WalkResult r = WalkRepo(base::Context(), t.path(), {}, {}, ".tarvo");
    return !r.error && r.files == std::vector<std::string>{"a.go"} &&
           r.unreadable_dirs == std::vector<std::string>{"locked"};
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(check());
    return;
  }
  // Permissions do not bind root: walk as an unprivileged user in a child.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group is dropped first: once the user id is no longer root, setgid would be refused.
    // Status 2 tells a failed switch of user from a failed check, which is 1. Leaving through
    // _exit skips destructors and exit handlers, so t is destroyed by the parent alone.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A child killed by a signal has no exit status to read, so this must hold before WEXITSTATUS
  // means anything.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(WalkRepo, MissingRootAndCancellationAreErrors) {
  WalkResult missing = WalkRepo(base::Context(), "/nonexistent/tarvo-root", {}, {}, ".tarvo");
  ASSERT_TRUE(missing.error);
  EXPECT_TRUE(missing.error->is(base::ErrorKind::NotFound));

  TempDir t;
  t.Write("a.go");
  base::Context ctx = base::Context().child();
  // Cancelled before the walk begins, so the outcome does not depend on timing.
  ctx.cancel();
  WalkResult r = WalkRepo(ctx, t.path(), {}, {}, ".tarvo");
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(r.error->is(base::ErrorKind::Cancelled));
}

// Links are not followed below the root, but the root itself may be one: it is resolved first, and
// paths stay relative to it.
TEST(WalkRepo, WalksTheResolvedRootOfALink) {
  TempDir t;
  t.Write("real/a.go");
  std::filesystem::create_directory_symlink(t.path() + "/real", t.path() + "/alias");
  WalkResult r = WalkRepo(base::Context(), t.path() + "/alias", {}, {}, ".tarvo");
  EXPECT_THAT(r.files, ElementsAre("a.go"));
}

TEST(OutputDirExemption, PackageNeedsAFileEndingInPyDirectlyInside) {
  TempDir t;
  // A manifest beside each "build" makes it a place where a build writes, so whether it is exempt
  // then depends on the Python file alone.
  for (const char* manifest : {"a/setup.py", "b/setup.py", "c/setup.py"}) t.Write(manifest);
  t.Write("a/build/x.py");
  t.Write("b/build/sub/x.py");
  t.Mkdir("c/build/dir.py");  // a directory named *.py does not count
  OutputDirExemption ex(t.path(), {"**/build/**", "**/*.log"});
  EXPECT_TRUE(ex.Pkg("a/build"));
  EXPECT_FALSE(ex.Pkg("b/build"));
  EXPECT_FALSE(ex.Pkg("c/build"));
  EXPECT_FALSE(ex.Pkg("missing"));
  EXPECT_TRUE(ex.Exempt("a/build/x.py", "**/build/**", false));
  EXPECT_FALSE(ex.Exempt("a/build/x.log", "**/build/**", false));  // another glob still ignores it
  // Holding only a subdirectory, b/build is no package, and with setup.py beside it the
  // source-directory exemption does not apply either.
  EXPECT_FALSE(ex.Exempt("b/build", "**/build/**", true));
  // A glob outside the three generic build-output ones is never disregarded, even for a path
  // inside a Python package.
  EXPECT_FALSE(ex.Exempt("a/build/x.py", "vendor/**", false));
}

// A "build" directory is output only where a build writes it, at the
// root or beside a build manifest; a source directory of that name is read.
TEST(WalkRepo, ABuildDirectoryIsOutputOnlyAtTheRootOrBesideABuildManifest) {
  TempDir t;
  t.Write("build/out.js");                                // the root's own
  t.Write("app/build.gradle.kts");
  t.Write("app/build/generated/R.kt");                    // beside the module's manifest
  t.Write("packages/ui/package.json");
  t.Write("packages/ui/build/index.js");
  t.Write("tool/pubspec.yaml");
  // Only the immediate parent is searched for a manifest. This one is "commands", so the
  // pubspec.yaml further up in tool does not turn the directory into output.
  t.Write("tool/lib/src/cli/commands/build/android.dart");  // a source directory
  t.Write("internal/build/build.go");
  t.Write("src/build/helpers.ts");
  t.Write("src/build/node_modules/x.js");                 // another glob still ignores it
  t.Mkdir("lib/package.json");                            // a directory is no manifest
  t.Write("lib/build/x.c");
  WalkResult r = WalkRepo(base::Context(), t.path(), kIgnore, kTests, ".tarvo");
  ASSERT_FALSE(r.error) << r.error->message();
  EXPECT_THAT(r.files, ElementsAre("app/build.gradle.kts", "internal/build/build.go", "lib/build/x.c",
                                   "packages/ui/package.json", "src/build/helpers.ts",
                                   "tool/lib/src/cli/commands/build/android.dart", "tool/pubspec.yaml"));
  EXPECT_THAT(r.skips.sample, ElementsAre("app/build/ (glob: **/build/**)", "build/ (glob: **/build/**)",
                                          "packages/ui/build/ (glob: **/build/**)",
                                          "src/build/node_modules/ (glob: **/node_modules/**)"));
}

TEST(ComputeFileHashes, DigestsRegularFilesAndRefusesLinksOutOfTheRoot) {
  TempDir outside;
  outside.Write("secret", "s3cret");
  TempDir t;
  t.Write("a.txt", "hello");
  t.Write("dir/b.txt", "");
  std::filesystem::create_symlink("a.txt", t.path() + "/in-link");
  std::filesystem::create_symlink(outside.path() + "/secret", t.path() + "/out-link");
  std::filesystem::create_directory_symlink(outside.path(), t.path() + "/out-dir");
  std::filesystem::create_directory_symlink(t.path() + "/dir", t.path() + "/in-dir");
  // Names the outside directory as a sibling of the root, to cover a path that leaves the root
  // through ".." without any link.
  const std::string climb = "../" + std::filesystem::path(outside.path()).filename().string() + "/secret";

  auto h = ComputeFileHashes(base::Context(), t.path(),
                             {"a.txt", "dir/b.txt", "in-link", "out-link", "out-dir/secret", climb,
                              "missing", "in-dir/b.txt", "dir/../a.txt"});
  // Nine paths go in and four drop out: out-link, out-dir/secret, the climbing path and the
  // missing file. The size is checked before the lookups below, as operator[] would add an entry
  // for an absent key.
  EXPECT_EQ(h.size(), 5u);
  EXPECT_EQ(h["in-dir/b.txt"], base::sha256_hex(""));
  // Keys are the paths as given, not their resolved form, so a.txt has a second entry under this
  // spelling.
  EXPECT_EQ(h["dir/../a.txt"], base::sha256_hex("hello"));
  EXPECT_EQ(h["a.txt"], base::sha256_hex("hello"));
  EXPECT_EQ(h["in-link"], base::sha256_hex("hello"));
  EXPECT_EQ(h["dir/b.txt"], base::sha256_hex(""));
  EXPECT_FALSE(h.contains("out-link"));

  // The digests pass through as handed in; only the time is read from disk. A file that has gone
  // still gets its record, with an empty time.
  auto records = FileHashesOf(t.path(), {{"a.txt", "h"}, {"gone", "g"}});
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].path, "a.txt");
  EXPECT_THAT(records[0].mod_time, ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z"));
  EXPECT_EQ(records[1].mod_time, "");
}

// Each directory is resolved once and a file that is no link is taken as
// its directory's real path and its name: every shape must answer what
// resolving the whole path answers.
TEST(FileResolver, AnswersWhatResolvingTheWholePathAnswers) {
  TempDir outside;
  outside.Write("secret", "s");
  TempDir t;
  t.Write("a.txt");
  t.Write("dir/sub/b.txt");
  std::filesystem::create_symlink("a.txt", t.path() + "/in-link");
  std::filesystem::create_symlink(outside.path() + "/secret", t.path() + "/dir/out-link");
  std::filesystem::create_directory_symlink(outside.path(), t.path() + "/out-dir");
  std::filesystem::create_directory_symlink(t.path() + "/dir", t.path() + "/in-dir");
  // A link to itself can never resolve, while "dangling" names a target that does not exist; both
  // must give errors, not a joined path.
  std::filesystem::create_symlink("loop", t.path() + "/loop");
  std::filesystem::create_symlink("gone", t.path() + "/dangling");
  const std::string climb = "../" + std::filesystem::path(outside.path()).filename().string() + "/secret";
  // The shapes where directory plus name could go wrong: a final "." or ".." is no real name,
  // "missing" has a good directory but no file, and "nodir/x" has no directory to resolve.
  const std::vector<std::string> paths = {"a.txt", "dir/sub/b.txt", "in-link", "dir/out-link", "out-dir/secret",
                                          "in-dir/sub/b.txt", climb, "missing", "nodir/x", "loop", "dangling",
                                          "dir/../a.txt", "dir/sub/../sub/b.txt", ".", "dir", "dir/.", "dir/.."};
  // The resolver keeps a reference to paths, not a copy, so the vector has to outlive it and stay
  // unchanged.
  const FileResolver resolver(base::Context(), t.path(), paths);
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    const auto whole = base::real_path(t.path() + "/" + paths[i]);
    const auto got = resolver.Resolve(i);
    // Success must agree before the values are compared, which also makes it valid to dereference
    // got once whole is known to be ok.
    ASSERT_EQ(got.ok(), whole.ok());
    if (whole.ok()) EXPECT_EQ(*got, *whole);
  }
}

}  // namespace
}  // namespace tarvo::engine
