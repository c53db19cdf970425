// The driver: which files are PHP, detection, the framework, the module
// facts and what an unreadable file costs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "internal/engine/testutil.h"
#include "internal/extractors/phpextractor/passes.h"
#include "internal/extractors/phpextractor/php.h"
#include "internal/extractors/phpextractor/testutil.h"

namespace tarvo::phpextractor {
namespace {

using engine::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace testutil;

TEST(PHPDriver, FilesArePHPByTheirLastSegmentsExtension) {
  for (const char* yes : {"a.php", "Index.PHP", "v/view.phtml", "x.php4", "x.php5", "x.php7", "x.phps"}) {
    EXPECT_TRUE(isPHPFile(yes)) << yes;
  }
  // The extension is taken from the last path segment, so "x.php/README" and ".php/x" fail
  // although ".php" occurs in them, and "php" has no dot at all.
  for (const char* no : {"lib.inc", "old.php3", "x.php8", "x.php/README", "php", ".php/x"}) {
    EXPECT_FALSE(isPHPFile(no)) << no;
  }
  for (const char* yes : {"routes/web.php", "routes/admin/users.php", "modules/blog/routes/web.php"}) {
    EXPECT_TRUE(isLaravelRouteFile(yes)) << yes;
  }
  // The directory must be spelled "routes" in lower case: "app/Routes/web.php" fails, while
  // "modules/blog/routes/web.php" passes at any depth.
  for (const char* no : {"routes.php", "app/Routes/web.php", "web.php"}) EXPECT_FALSE(isLaravelRouteFile(no)) << no;
}

// The cases pin the order of the rules as well as the rules: with both wp-config.php and a Laravel
// composer.json present, "wordpress" wins. A broken composer.json does not end detection, since an
// artisan file beside it still gives "laravel".
TEST(PHPDriver, FrameworkDetectionTakesTheFirstRuleThatHolds) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    const char* want;
  };
  const std::string laravel = R"({"require": {"Laravel/Framework": "^10.0"}})";
  for (const Case& c : std::vector<Case>{
           {{{"src/wp-config.php", ""}, {"composer.json", laravel}}, "wordpress"},
           {{{"composer.json", laravel}}, "laravel"},
           {{{"composer.json", R"({"require-dev": {"laravel/lumen-framework": "*"}})"}}, "laravel"},
           {{{"composer.json", "{broken"}, {"artisan", ""}}, "laravel"},
           {{{"routes/api.php", ""}}, "laravel"},
           {{{"composer.json", R"({"require": {"symfony/symfony": "5.4"}})"}}, "symfony"},
           // A version written as a number voids the whole map.
           {{{"composer.json", R"({"require": {"symfony/symfony": "5.4", "php": 8}})"}}, "plain"},
           {{{"bin/console", ""}, {"config", ""}}, "symfony"},
           {{{"bin/console", ""}}, "plain"},
           {{{"index.php", ""}}, "plain"},
       }) {
    TempDir t;
    for (const auto& [rel, text] : c.files) t.Write(rel, text);
    EXPECT_EQ(detectPHPFramework(t.path()), c.want) << c.files.front().first;
  }
}

// Both markers exist only as symlinks that leave the root, so following them would report
// "laravel" for a tree that holds nothing but a README.
TEST(PHPDriver, MarkersCountOnlyInsideTheRoot) {
  TempDir outside;
  outside.Write("composer.json", R"({"require": {"laravel/framework": "*"}})");
  outside.Write("artisan");
  TempDir t;
  t.Write("README.md");
  std::filesystem::create_symlink(outside.path() + "/composer.json", t.path() + "/composer.json");
  std::filesystem::create_symlink(outside.path() + "/artisan", t.path() + "/artisan");
  EXPECT_FALSE(fileExists(t.path(), "artisan"));
  EXPECT_FALSE(composerRequires(t.path()).ok);
  EXPECT_EQ(detectPHPFramework(t.path()), "plain");
  PHPExtractor ex;
  EXPECT_FALSE(ex.Detect(t.path()).value());
  EXPECT_FALSE(ex.DetectFiles(t.path(), {"README.md"}).value());
  // lib/a.PHP is never written to disk: its name in the list is enough. Below, wp-load.php is on
  // disk but not in the list, and that is enough too.
  EXPECT_TRUE(ex.DetectFiles(t.path(), {"README.md", "lib/a.PHP"}).value());
  t.Write("wp-load.php");
  EXPECT_TRUE(ex.DetectFiles(t.path(), {"README.md"}).value());
}

TEST(PHPDriver, ComposerRequirementsMergeDevLastWithLowerCasedNames) {
  TempDir t;
  t.Write("composer.json", R"({"require": {"A/B": "1", "c/d": "2"}, "require-dev": {"a/b": "3"}, "name": 7})");
  const composerRequirements r = composerRequires(t.path());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.packages.at("a/b"), "3");
  EXPECT_EQ(r.packages.at("c/d"), "2");
  // This overwrites the first composer.json. A "require" that is a list instead of a map makes the
  // result not ok, whereas the numeric "name" above did no harm.
  t.Write("composer.json", R"({"require": ["a/b"]})");
  EXPECT_FALSE(composerRequires(t.path()).ok);
}

TEST(PHPDriver, ModulesCarryTheFrameworkAndUnreadableFilesAreLogged) {
  TempDir t;
  t.Write("artisan");
  t.Write("index.php", "<?php function main() {}");
  t.Write("app/Models/A.php", "<?php namespace App\\Models; class A {}");
  t.Write("app/Models/B.php", "<?php namespace App\\Models; class B {}");
  // A directory named like a PHP file passes the extension check but cannot be read as one, which
  // forces the read error. Extract must still succeed and still give app/Broken its module.
  t.Mkdir("app/Broken/dir.php");
  PHPExtractor ex;
  ::testing::internal::CaptureStderr();
  auto facts = ex.Extract(base::Context(), t.path(),
                          {"index.php", "app/Models/A.php", "app/Models/B.php", "app/Broken/dir.php", "notes.txt"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(facts.ok());
  EXPECT_THAT(log, HasSubstr("[php-extractor] error reading app/Broken/dir.php: "));
  EXPECT_THAT(facts::testing::ModuleNames(*facts, "php"), ElementsAre(".", "app/Broken", "app/Models"));
  for (const facts::Fact& f : *facts) {
    if (f.kind.view() == "module") {
      EXPECT_EQ(f.PropString("framework").view(), "laravel");
    }
  }
  TempDir plain;
  plain.Write("a.php", "<?php");
  auto plainFacts = ex.Extract(base::Context(), plain.path(), {"a.php"});
  ASSERT_EQ(plainFacts->size(), 1u);
  EXPECT_EQ(plainFacts->front().Prop("framework"), nullptr);
}

}  // namespace
}  // namespace tarvo::phpextractor
