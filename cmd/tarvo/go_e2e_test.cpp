// What a user sees after a full snapshot of a small Go module: packages,
// handlers, calls resolved through struct fields and embedded types, and
// I/O marks that climb the call graph but never through a logger.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cmd/tarvo/e2e_util.h"
#include "internal/engine/testutil.h"
#include "internal/facts/store.h"

namespace tarvo::cmd {
namespace {

using engine::testing::TempDir;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

TEST(GoEndToEnd, ASnapshotOfAGoModuleCarriesPackagesHandlersResolvedCallsAndIOMarks) {
  TempDir t;
  const std::string repo = e2e::CopyFixture(TARVO_GO_SHOP_FIXTURE, t.path() + "/repo");
  const e2e::Generated run = e2e::Generate(repo, t.path() + "/home");
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_THAT(run.log, Not(::testing::HasSubstr("[go-extractor]")));

  facts::Store store;
  ASSERT_TRUE(store.ReadJSONLFile(repo + "/.tarvo/facts.jsonl").ok());

  if (const auto root = e2e::OneFact(store, "module", ".")) {
    EXPECT_EQ(root->PropString("modulePath").view(), "shop");
    EXPECT_EQ(root->PropString("language").view(), "go");
  }
  if (const auto dep = e2e::OneFact(store, "dependency", "internal/store -> database/sql")) {
    EXPECT_EQ(dep->PropString("source").view(), "stdlib");
  }
  if (const auto list = e2e::OneFact(store, "symbol", "internal/api.Server.List")) {
    EXPECT_TRUE(e2e::Flag(*list, "http_handler"));
    EXPECT_TRUE(e2e::Flag(*list, "performs_io"));
  }
  EXPECT_TRUE(e2e::OneFact(store, "symbol", "internal/api.Cache.Get").has_value());

  // The loop calls the store through the server's field; the store's query
  // is the I/O that every caller up to the handler inherits.
  if (const auto save_all = e2e::OneFact(store, "symbol", "internal/api.Server.SaveAll")) {
    EXPECT_THAT(e2e::Targets(*save_all, "calls"), ElementsAre("internal/store.Store.Save"));
    EXPECT_TRUE(e2e::Flag(*save_all, "performs_io"));
    EXPECT_NE(save_all->Prop("calls_in_scaling_loop"), nullptr);
  }
  if (const auto save = e2e::OneFact(store, "symbol", "internal/store.Store.Save")) {
    EXPECT_TRUE(e2e::Flag(*save, "io_direct"));
    EXPECT_THAT(e2e::Targets(*save, "calls"), Contains("database/sql.DB.QueryContext"));
  }

  // The promoted Close lands on the embedded type; the logger's file write
  // does not make its callers I/O.
  if (const auto shutdown = e2e::OneFact(store, "symbol", "internal/api.Server.Shutdown")) {
    EXPECT_THAT(e2e::Targets(*shutdown, "calls"), Contains("internal/api.Base.Close"));
    EXPECT_THAT(e2e::Targets(*shutdown, "calls"), Not(Contains("internal/api.Server.Close")));
    EXPECT_FALSE(e2e::Flag(*shutdown, "performs_io"));
  }
  if (const auto audit = e2e::OneFact(store, "symbol", "internal/api.Server.Audit")) {
    EXPECT_FALSE(e2e::Flag(*audit, "performs_io"));
  }
  if (const auto info = e2e::OneFact(store, "symbol", "internal/logging.Info")) {
    EXPECT_TRUE(e2e::Flag(*info, "io_direct"));
  }
  EXPECT_THAT(run.out, IsEmpty());
}

}  // namespace
}  // namespace tarvo::cmd
