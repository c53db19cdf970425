// Dead code that something reaches without naming it, in a full snapshot
// of small repositories holding every language: a member through the
// supertype member it overrides, implements or satisfies, a declaration
// through the annotation that registers it. Beside each shape stands
// really dead code, which stays listed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cmd/tarvo/e2e_util.h"
#include "internal/engine/testutil.h"
#include "internal/facts/store.h"
#include "internal/orphans/orphans.h"

namespace tarvo::cmd {
namespace {

using engine::testing::TempDir;

const std::string kReachFixtures = std::string(TARVO_TESTDATA_DIR) + "/deadcode-reach";

// The names Detect lists after a snapshot of a copy of the fixture, sorted.
std::vector<std::string> ListedAfterASnapshot(const std::string& fixture) {
  TempDir t;
  const std::string repo = e2e::CopyFixture(kReachFixtures + "/" + fixture, t.path() + "/" + fixture);
  const e2e::Generated run = e2e::Generate(repo, t.path() + "/home");
  EXPECT_EQ(run.exit_code, 0) << run.log;
  facts::Store store;
  EXPECT_TRUE(store.ReadJSONLFile(repo + "/.tarvo/facts.jsonl").ok());
  std::vector<std::string> out;
  for (const orphans::Orphan& o : orphans::Detect(store)) out.push_back(o.Name.str());
  std::sort(out.begin(), out.end());
  return out;
}

// Each file's comment names its really dead code; the rest overrides an
// outside interface's member (@Override, `override`), is a root object's
// member (equals, hashCode, ToString, a finalizer, Ruby's to_s, a Scala
// companion's apply), implements a core type's member (compareTo,
// CompareTo, Dispose, hash(into:), jsonSerialize), satisfies a standard Go
// interface, implements a trait, is a Scala implicit the compiler finds by
// its type, a data source protocol through a Swift
// extension, a method of a repository class two bases up, or is a visible
// member of a type implementing an outside interface that marks nothing
// (a Swift delegate protocol, a C# interface, a TypeScript `implements`, a
// type of another Go package embedded).
TEST(DeadCodeReachEndToEnd, AnOverrideIsReachedThroughWhatItOverrides) {
  EXPECT_THAT(ListedAfterASnapshot("overrides"),
              ::testing::ElementsAre("Acme\\Order::staleOrderNote", "csharp/Shop.ConfigHost.StaleHostName",
                                     "csharp/Shop.Version.StaleVersionLabel", "dart/lib.Cart.staleCartLabel",
                                     "go.Level.staleLevelName", "go.counter.Reset", "go.loggedStream.traceID",
                                     "java/src/main/java/acme.Account.legacyDisplayName",
                                     "kotlin/src/main/kotlin/acme.Repo.staleRepoHelper",
                                     "python/jobs/nightly.Nightly.stale_nightly_report",
                                     "rust/src.AppError.stale_error_code",
                                     "scala/src/main/scala/acme.Conversions.staleCentsLabel",
                                     "scala/src/main/scala/acme.Price.stalePriceTag",
                                     "swift/Sources/Shop.CardFieldView.staleCardFieldHint",
                                     "swift/Sources/Shop.Feed.staleFeedTitle", "ts/src.Home.staleHomeTitle",
                                     "ts/src.Panel.stalePanelWidth"));
}

// Each file's comment names its really dead code, whose annotations are
// all inert (deprecation, suppression, inlining, derives, caching,
// availability, a composable's mark); the rest is registered by its annotation (Compose
// previews, one right after a block-bodied composable, a Room converter's
// class, a Spring AI tool, a Jackson setter, a Swift @main type, an
// @IBAction, a module initializer, a Yew component, a Django lookup, a
// console command, a Scala @main, an entry-point pragma, an Angular
// component) or by its protocol (a SwiftUI PreviewProvider).
TEST(DeadCodeReachEndToEnd, AnAnnotationRegistersItsDeclarationUnlessItIsInert) {
  EXPECT_THAT(ListedAfterASnapshot("annotations"),
              ::testing::ElementsAre("Acme\\ImportCommand::staleImportNote",
                                     "android/app/src/main/java/acme/ui.StaleCardBadge",
                                     "android/app/src/main/java/acme/ui.staleCardTitle",
                                     "csharp/Shop.Startup.StaleCsvFormat", "dart/lib.staleDartCounter",
                                     "java/src/main/java/acme.WeatherTools.staleForecastText",
                                     "python/geo/lookups.stale_lookup_table", "rust/src.StaleRecord",
                                     "rust/src.stale_checksum", "scala/src/main/scala/acme.staleGreeting",
                                     "swift/App.LegacyBadgeView", "swift/App.ShopTool.staleToolName",
                                     "ts/src.StaleBanner"));
}

}  // namespace
}  // namespace tarvo::cmd
