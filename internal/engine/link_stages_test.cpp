/*
 * Drives the provider, binder and cross-repository link stages on an engine with a small hand-made
 * store, and calls the predicate and reader factories directly. Stage results are checked through
 * the records returned, the facts left in the working store and the lines captured from stderr.
 * Some tests build temporary directories, since the ignore exemptions and the source reader depend
 * on what is on disk. Several call the same engine or reader again on purpose, to check the state
 * an earlier call left.
 */
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/config/config.h"
#include "internal/engine/engine.h"
#include "internal/engine/stage_helpers.h"
#include "internal/engine/testfakes.h"
#include "internal/engine/testutil.h"

namespace tarvo::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::FakeBinder;
using testing::LogLines;
using testing::MakeFact;
using testing::Names;
using testing::NewEngine;
using testing::TempDir;

facts::Fact InRepo(std::string_view repo, std::string_view name, std::string_view synthetic = "") {
  facts::Fact f = MakeFact("module", name);
  f.repo = repo;
  if (!synthetic.empty()) f.props.mut().set("synthetic", facts::Value(facts::Str(synthetic)));
  return f;
}

TEST(ProviderStage, WithoutProvidersNothingHappens) {
  auto engine = NewEngine();
  engine->WorkingStore()->Add(MakeFact("module", "a"));
  ::testing::internal::CaptureStderr();
  // The empty log shows the early return: even a run that yields no facts would log the overlap
  // join.
  auto records = engine->RunProviders({}, "/repo", 0, {});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_THAT(records, IsEmpty());
  EXPECT_EQ(engine->WorkingStore()->Count(), 1u);
}

TEST(ProviderStage, ReturnsOneRecordPerProviderAndLogsTheOverlapJoinEvenForNoFacts) {
  TempDir repo;
  auto engine = NewEngine();
  providerspec::Spec b, a;
  b.name = "beta";
  b.command = {"beta-tool"};
  a.name = "alpha";
  a.command = {"alpha-tool"};
  // Configured as beta, then alpha; the records are expected back in name order.
  engine->Config().providers = {b, a};
  engine->WorkingStore()->Add(MakeFact("module", "x"));

  ::testing::internal::CaptureStderr();
  auto records = engine->RunProviders({}, repo.path(), 0, {});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].name, "alpha");
  EXPECT_EQ(records[1].name, "beta");
  EXPECT_THAT(log, ::testing::ContainsRegex(
                       R"(\[providers\] overlap join over 0 provider fact\(s\) took [0-9.]+m?s)"));
  EXPECT_EQ(engine->WorkingStore()->Count(), 1u);
}

TEST(ProviderStage, TakenAsksOnlyAboutTheRunsOwnFacts) {
  facts::FactList facts(std::vector<facts::Fact>{MakeFact("module", "carried"), MakeFact("route", "GET /a"),
                                                 MakeFact("module", "mine")});
  // Start 1 leaves out index 0, so carried is unknown although its kind and name are in the list.
  auto taken = TakenBy(facts, 1);
  EXPECT_TRUE(taken("route", "GET /a"));
  EXPECT_TRUE(taken("module", "mine"));
  EXPECT_FALSE(taken("module", "carried"));  // before the run's start
  EXPECT_FALSE(taken("symbol", "mine"));
  EXPECT_FALSE(taken("module", "Mine"));
  EXPECT_FALSE(TakenBy(facts, 5)("module", "mine"));
}

TEST(ProviderStage, IgnoredHonoursTheOutputDirectoryExemptions) {
  TempDir root;
  // pkg/build and web/build have the same shape; what differs is the files in and around them, so
  // these must exist on disk for the exemption to tell them apart.
  root.Write("pkg/build/mod.py");
  root.Write("web/package.json");
  root.Write("web/build/app.js");
  root.Write("internal/build/build.go");
  auto ignored = IgnoredBy({"**/build/**", "**/*.log"}, root.path());
  struct Case {
    const char* path;
    bool want;
  } cases[] = {
      {"pkg/build/mod.py", false},  // build is a Python package here
      {"pkg/build/run.log", true},  // another glob still matches
      {"web/build/app.js", true},         // beside a build manifest: output
      {"internal/build/build.go", false},  // a source directory named build
      {"src/main.go", false},
      {"x.log", true},
  };
  for (const auto& c : cases) EXPECT_EQ(ignored(c.path), c.want) << c.path;
}

TEST(BinderStage, RunsTheBindersOfTheStageInOrderPastErrors) {
  auto engine = NewEngine();
  std::vector<std::string> order;
  auto record = [&order](std::string name, base::Status st = {}) {
    return [&order, name, st](facts::Store&) {
      order.push_back(name);
      return st;
    };
  };
  // Registered first and failing, so that second running at all shows that an error does not end
  // the stage.
  engine->RegisterBinder(std::make_shared<FakeBinder>("first", "pre-link", record("first", base::Error("bad"))));
  engine->RegisterBinder(std::make_shared<FakeBinder>("late", "post-link", record("late")));
  engine->RegisterBinder(std::make_shared<FakeBinder>("odd", "mid-link", record("odd")));
  engine->RegisterBinder(std::make_shared<FakeBinder>("second", "pre-link", record("second")));

  ::testing::internal::CaptureStderr();
  engine->RunBinders({}, plugin::kBindPreLink);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(order, ElementsAre("first", "second"));
  EXPECT_THAT(log, HasSubstr("[engine] binder first (pre-link) error: bad\n"));

  engine->RunBinders({}, plugin::kBindPostLink);
  EXPECT_THAT(order, ElementsAre("first", "second", "late"));
}

TEST(CrossRepoLinking, RemovesEarlierLinksOnEveryCall) {
  auto engine = NewEngine();
  facts::Fact number = InRepo("api", "numeric");
  // A numeric synthetic property is not the string crossrepo, so this fact must survive the
  // removal.
  number.props.mut().set("synthetic", facts::Value(int64_t{1}));
  engine->WorkingStore()->Add({InRepo("api", "plain"), InRepo("api", "link", "crossrepo"),
                               InRepo("api", "other", "binder"), number, InRepo("api", "link2", "crossrepo")});

  // One repository: the old links go and none are made.
  engine->LinkCrossRepo({});
  EXPECT_THAT(Names(*engine->WorkingStore()), ElementsAre("plain", "other", "numeric"));

  // wl stands for a link from an earlier run; the first call below must remove it before it
  // computes links of its own.
  engine->WorkingStore()->Add({InRepo("web", "w"), InRepo("web", "wl", "crossrepo")});
  ::testing::internal::CaptureStderr();
  engine->LinkCrossRepo({{"api", "/nowhere/api"}, {"web", "/nowhere/web"}});
  engine->LinkCrossRepo({{"api", "/nowhere/api"}, {"web", "/nowhere/web"}});
  // Two repositories always get their service facts; the second call
  // replaces the first call's instead of adding to them.
  EXPECT_THAT(LogLines(::testing::internal::GetCapturedStderr()),
              ElementsAre(EndsWith("[engine] cross-repo links: 2 service nodes, 0 dependency edges"),
                          EndsWith("[engine] cross-repo links: 2 service nodes, 0 dependency edges")));
  // Four kept facts plus one service fact for each of the two repositories make six; without the
  // removal the second call would leave eight.
  EXPECT_THAT(Names(*engine->WorkingStore()), ElementsAre("plain", "other", "numeric", "w", "api", "web"));
}

facts::Fact FileFact(std::string_view repo, std::string_view file) {
  facts::Fact f = MakeFact("module", "m", file);
  f.repo = repo;
  return f;
}

TEST(SourceReader, ReadsFromTheRepositoryRootWithOrWithoutTheLabelPrefix) {
  TempDir api;
  api.Write("src/x.py", "print(1)");
  auto read = SourceReaderFor({{"api", api.path()}});
  EXPECT_EQ(read(FileFact("api", "api/src/x.py")), std::make_pair(std::string("print(1)"), true));
  // This file is a different cache key from api/src/x.py, so it is a second real read and not a
  // remembered answer.
  EXPECT_EQ(read(FileFact("api", "src/x.py")), std::make_pair(std::string("print(1)"), true));

  // An empty label, an empty file, an unknown label and a missing file. The first fails even
  // though src/x.py is already cached, because empty fields are refused before the lookup.
  for (const auto& f : {FileFact("", "src/x.py"), FileFact("api", ""), FileFact("web", "web/src/x.py"),
                        FileFact("api", "api/missing.py")}) {
    EXPECT_FALSE(read(f).second) << f.repo.str() << " " << f.file.str();
  }
}

TEST(SourceReader, RemembersContentsAndFailuresByFile) {
  TempDir api;
  api.Write("a.py", "old");
  auto read = SourceReaderFor({{"api", api.path()}});
  EXPECT_EQ(read(FileFact("api", "a.py")).first, "old");
  EXPECT_EQ(read(FileFact("api", "later.py")).second, false);
  // Both files change on disk after they were first asked for; the answers below must stay those
  // of the first request.
  api.Write("a.py", "new");
  api.Write("later.py", "now there");
  EXPECT_EQ(read(FileFact("api", "a.py")).first, "old");
  EXPECT_FALSE(read(FileFact("api", "later.py")).second);
  // Keyed by the file alone: another repository's fact with that file shares the answer.
  EXPECT_EQ(read(FileFact("web", "a.py")).first, "old");
}

TEST(SourceReader, NeverLeavesTheRepositoryRoot) {
  TempDir top;
  top.Write("secret.txt", "top secret");
  const std::string root = top.Mkdir("api");
  top.Write("api/ok.txt", "fine");
  // Asserted because a link that was not made would let the link.txt case pass as a mere missing
  // file.
  ASSERT_EQ(::symlink((top.path() + "/secret.txt").c_str(), (root + "/link.txt").c_str()), 0);
  top.Mkdir("api/dir");
  auto read = SourceReaderFor({{"api", root}});
  for (const char* file : {"../secret.txt", "api/../../secret.txt", "dir/../../secret.txt",
                           "link.txt", "dir"}) {
    EXPECT_FALSE(read(FileFact("api", file)).second) << file;
  }
  // An absolute path lacks the api/ prefix, so it reaches ReadInRoot whole.
  const std::string abs = top.path() + "/secret.txt";
  EXPECT_FALSE(read(FileFact("api", abs)).second);
  // Dots alone are no reason to refuse: dir/../ok.txt resolves to ok.txt inside the root.
  EXPECT_TRUE(read(FileFact("api", "dir/../ok.txt")).second);
}

}  // namespace
}  // namespace tarvo::engine
