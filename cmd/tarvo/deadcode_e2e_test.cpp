// What a reviewer of the dead-code candidates sees after a full snapshot of
// small applications in several languages, each holding code that the
// framework, a signature, a value or another file uses beside code that is
// really dead: only the dead code is listed, test code gives no candidate,
// cycle or client route, and the context document ranks no test module.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cmd/tarvo/e2e_util.h"
#include "internal/base/json_reader.h"
#include "internal/engine/testutil.h"
#include "internal/facts/store.h"
#include "internal/orphans/orphans.h"

namespace tarvo::cmd {
namespace {

using engine::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const std::string kFixtures = std::string(TARVO_TESTDATA_DIR) + "/deadcode-e2e";

struct deadcodeRun {
  facts::Store store;
  std::string repo;
  std::string log;
};

// Generates a snapshot of a copy of the fixture and reads its facts back.
void GenerateFixture(const std::string& name, const TempDir& t, deadcodeRun& out) {
  out.repo = e2e::CopyFixture(kFixtures + "/" + name, t.path() + "/" + name);
  const e2e::Generated run = e2e::Generate(out.repo, t.path() + "/home");
  ASSERT_EQ(run.exit_code, 0) << run.log;
  out.log = run.log;
  ASSERT_TRUE(out.store.ReadJSONLFile(out.repo + "/.tarvo/facts.jsonl").ok());
}

std::vector<std::string> OrphanNames(const facts::Store& store) {
  std::vector<std::string> out;
  for (const orphans::Orphan& o : orphans::Detect(store)) out.push_back(o.Name.str());
  std::sort(out.begin(), out.end());
  return out;
}

void ExpectNoClientRoute(const facts::Store& store) {
  for (const facts::Fact& r : store.ByKind("route")) {
    EXPECT_NE(r.PropString("role").view(), "client") << r.name.view() << " from " << r.file.view();
  }
}

TEST(DeadCodeEndToEnd, OnlyReallyDeadCodeIsACandidate) {
  struct Case {
    std::string fixture;
    std::vector<std::string> want;  // sorted
  };
  // Each fixture's comments name the really dead code; every other symbol
  // is used by a route, a signature, top-level code, a value, a framework's
  // registration, an association, a test or another file, is named in a
  // manifest or a schedule, is reached by a name built at run time, is
  // generated, archived, test code or a published library's API. Low-confidence
  // notes (methods a framework calls, what it finds by type or place) are
  // listed too: the next test shows they never become insights.
  const std::vector<Case> cases = {
      {"android",
       {"app/src/main/java/com/acme/shop/di.LegacyEndpoints", "app/src/main/java/com/acme/shop/di.LegacyEndpoints.all"}},
      {"aspnet",
       {"Infrastructure.ErrorHandlingMiddleware.Invoke", "Infrastructure.LegacyFormatter",
        "Infrastructure.LegacyFormatter.Pad", "Infrastructure.LegacyMarkerAttribute", "Infrastructure.PingHandler"}},
      {"axum", {"src/users.events.StaleEvent", "src/users.hash_password_legacy"}},
      {"c-tests", {"src.lib_dead", "src.lonely_s"}},
      {"cpplib", {"db.kv::LegacyCompactionScore"}},
      {"credis", {"src.legacyModuleCount"}},
      {"dartapp", {"lib._legacyTabHandler"}},
      {"django", {"blog/auth/oauth.LegacyTokenResponse", "blog/auth/permissions.legacy_token_check"}},
      {"gosvc", {"config.legacyRoot", "config.staleRequest"}},
      {"ios-generated", {"Sources/App.formatStaleBadge"}},
      {"kmp", {"shared/src/commonMain/kotlin/app.legacyWave"}},
      {"manifest-app", {"app/src/main/java/com/acme/ui.OldActivity"}},
      {"laravel",
       {"App\\Http\\Requests\\CreateArticle::rules", "App\\Support\\LegacyHasher",
        "App\\Support\\LegacyHasher::digest", "App\\Support\\legacy_cents"}},
      {"py-loader", {"svc/irc.IRC.stale_reply", "svc/steps.orphan_step"}},
      {"rails", {"ArticlesHelper", "LegacyImporter", "LegacyImporter.run"}},
      {"rails-ops", {"StatsCache.rebuild_all"}},
      {"rust-crate", {"src.private_dead", "src/bin/tool.stale_flag"}},
      {"spring",
       {"src/main/java/io/acme/blog/core.Slugs", "src/main/java/io/acme/blog/core.Slugs.neverCalled"}},
      {"swiftapp", {"Sources/App.formatLegacyBadge"}},
      {"webapp", {"src.legacyFormat"}},
      {"wp-plugin", {"Acme\\Plugin\\stale_helper"}},
  };
  TempDir t;
  for (const Case& c : cases) {
    deadcodeRun run;
    GenerateFixture(c.fixture, t, run);
    EXPECT_EQ(OrphanNames(run.store), c.want) << c.fixture;
  }
}

// What a framework finds by its type or its place (a MediatR handler, a
// Rails helper) is at most a low-confidence note: it is never listed as a
// candidate in the insights.
TEST(DeadCodeEndToEnd, FrameworkFoundCodeIsAtMostALowConfidenceNote) {
  struct Case {
    std::string fixture, name;
  };
  const std::vector<Case> cases = {
      {"aspnet", "Infrastructure.PingHandler"},
      {"rails", "ArticlesHelper"},
  };
  TempDir t;
  for (const Case& c : cases) {
    deadcodeRun run;
    GenerateFixture(c.fixture, t, run);
    bool noted = false;
    for (const orphans::Orphan& o : orphans::Detect(run.store)) {
      if (o.Name == c.name) {
        noted = true;
        EXPECT_EQ(o.Confidence.view(), "low") << c.name;
      }
    }
    EXPECT_TRUE(noted) << c.name;
    const std::string insights = engine::testing::Slurp(run.repo + "/.tarvo/insights.json");
    EXPECT_THAT(insights, Not(HasSubstr(" " + c.name + "\""))) << c.fixture;
  }
}

TEST(DeadCodeEndToEnd, TestCodeGivesNoCycleNoClientRouteAndNoRankedModule) {
  TempDir t;
  deadcodeRun cpp;
  GenerateFixture("cpplib", t, cpp);
  // table/table_test.cc alone includes db/: no cycle between db and table.
  const std::string insights = engine::testing::Slurp(cpp.repo + "/.tarvo/insights.json");
  EXPECT_THAT(insights, Not(HasSubstr("Cyclic dependency")));

  deadcodeRun spring;
  GenerateFixture("spring", t, spring);
  ExpectNoClientRoute(spring.store);
  const std::string context = engine::testing::Slurp(spring.repo + "/.tarvo/llm_context.md");
  EXPECT_THAT(context, Not(HasSubstr("UsersApiTest.java")));

  deadcodeRun php;
  GenerateFixture("laravel", t, php);
  ExpectNoClientRoute(php.store);

  // A Kotlin Multiplatform test source set is test code for the walk, as
  // a C++ test is: no fact of the snapshot comes from it.
  deadcodeRun kmp;
  GenerateFixture("kmp", t, kmp);
  EXPECT_THAT(kmp.log, HasSubstr(" (1 test files, "));
  for (const facts::Fact& f : kmp.store.FactsRef()) {
    EXPECT_THAT(f.file.str(), Not(HasSubstr("commonTest"))) << f.kind.view() << " " << f.name.view();
  }

  // A C library's tests tree is test code for the walk, and PHP's IDE
  // helper stub no code at all: neither gives a fact.
  deadcodeRun clib;
  GenerateFixture("c-tests", t, clib);
  EXPECT_THAT(clib.log, HasSubstr(" (1 test files, "));
  deadcodeRun wp;
  GenerateFixture("wp-plugin", t, wp);
  for (const deadcodeRun* run : {&clib, &wp}) {
    for (const facts::Fact& f : run->store.FactsRef()) {
      EXPECT_THAT(f.file.str(), Not(HasSubstr("tests/"))) << f.kind.view() << " " << f.name.view();
      EXPECT_THAT(f.file.str(), Not(HasSubstr("_ide_helper"))) << f.kind.view() << " " << f.name.view();
    }
  }

  // A DocC catalogue's snippets are no source of the app.
  deadcodeRun swift;
  GenerateFixture("swiftapp", t, swift);
  for (const facts::Fact& f : swift.store.ByKind("symbol")) {
    EXPECT_THAT(f.file.str(), Not(HasSubstr(".docc/"))) << f.name.view();
  }
}

// PHPUnit's tests/ tree and a *Test.php class elsewhere are test files as a
// Go _test.go is: walked as tests, read for test references that keep what
// only they use (a function, a static method), and no symbols of their own.
TEST(DeadCodeEndToEnd, PhpTestFilesAreReadAsTests) {
  TempDir t;
  deadcodeRun php;
  GenerateFixture("laravel", t, php);
  EXPECT_THAT(php.log, HasSubstr(" (2 test files, "));
  for (const facts::Fact& f : php.store.FactsRef()) {
    if (f.kind.view() == "test_ref") continue;
    EXPECT_THAT(f.file.str(), Not(HasSubstr("Test.php"))) << f.kind.view() << " " << f.name.view();
  }
  const auto calls = [&](std::string_view file) {
    std::vector<std::string> out;
    for (const facts::Fact& f : php.store.ByName(file)) {
      if (f.kind.view() != "test_ref") continue;
      for (const facts::Relation& r : f.Rels()) {
        if (r.kind.view() == "calls") out.emplace_back(r.target.view());
      }
    }
    return out;
  };
  EXPECT_THAT(calls("tests/Feature/ArticleTest.php"), ::testing::Contains("App\\Support\\cents"));
  EXPECT_THAT(calls("lib/SlugifierTest.php"), ::testing::Contains("App\\Support\\Slugs::make"));
}

// An application that declares the acronym API routes api/v1/users#index to
// API::V1::UsersController#index: the routes reader, the framework roots
// and the dead-code finder agree on that class, and the modules it is
// nested in are no candidates (the first test lists what is).
TEST(DeadCodeEndToEnd, ARailsAcronymNamesTheRoutedController) {
  TempDir t;
  deadcodeRun rails;
  GenerateFixture("rails", t, rails);
  const std::vector<facts::Fact> action = rails.store.ByName("API::V1::UsersController#index");
  ASSERT_EQ(action.size(), 1u);
  EXPECT_EQ(action[0].PropString("root").view(), "route");
}

TEST(DeadCodeEndToEnd, NoLoopOrRecursionThatIsNone) {
  TempDir t;
  deadcodeRun aspnet;
  GenerateFixture("aspnet", t, aspnet);
  ASSERT_FALSE(aspnet.store.ByName("Controllers.AccountController.Challenge").empty());
  for (const facts::Fact& f : aspnet.store.ByName("Controllers.AccountController.Challenge")) {
    EXPECT_EQ(f.Prop("recursive_self"), nullptr);
  }
  // An Optional's map is no stream loop.
  deadcodeRun spring;
  GenerateFixture("spring", t, spring);
  const std::string update = "src/main/java/io/acme/blog/api.UsersApi.update";
  ASSERT_FALSE(spring.store.ByName(update).empty());
  for (const facts::Fact& f : spring.store.ByName(update)) EXPECT_EQ(f.Prop("loop_count"), nullptr);
}

}  // namespace
}  // namespace tarvo::cmd
