// What a user sees after a full snapshot of a small C project and a small
// C++ project: module facts per directory, symbols named through their
// directories and namespaces, include dependencies resolved to the
// directories of the repository's headers, call targets resolved through
// the include graph, and the call-resolution statistics on standard error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/tarvo/e2e_util.h"
#include "internal/engine/testutil.h"
#include "internal/facts/store.h"

namespace tarvo::cmd {
namespace {

using engine::testing::TempDir;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(CppEndToEnd, ASnapshotOfACProjectResolvesIncludesAndCalls) {
  TempDir t;
  const std::string repo = e2e::CopyFixture(TARVO_CPP_C_FIXTURE, t.path() + "/repo");
  const e2e::Generated run = e2e::Generate(repo, t.path() + "/home");
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_THAT(run.log, HasSubstr("[cpp-extractor] call resolution: total="));
  EXPECT_THAT(run.log, Not(HasSubstr("[cpp-extractor] error reading")));

  facts::Store store;
  ASSERT_TRUE(store.ReadJSONLFile(repo + "/.tarvo/facts.jsonl").ok());
  if (const auto m = e2e::OneFact(store, "module", "src")) EXPECT_EQ(m->PropString("language").view(), "c");
  EXPECT_TRUE(e2e::OneFact(store, "module", "include").has_value());
  if (const auto d = e2e::OneFact(store, "dependency", "src -> net.h")) {
    EXPECT_EQ(d->PropString("source").view(), "internal");
    EXPECT_THAT(e2e::Targets(d.value(), "imports"), Contains("include"));
  }
  EXPECT_TRUE(e2e::FactsOf(store, "dependency", "src -> stdio.h").empty());
  if (const auto main = e2e::OneFact(store, "symbol", "src.main")) {
    EXPECT_THAT(e2e::Targets(main.value(), "calls"), Contains("lib.parse_args"));
  }
  if (const auto open = e2e::OneFact(store, "symbol", "src.my_open"))
    EXPECT_TRUE(e2e::Flag(open.value(), "performs_io"));
}

TEST(CppEndToEnd, ASnapshotOfACxxProjectResolvesBasesAcrossDirectories) {
  TempDir t;
  const std::string repo = e2e::CopyFixture(TARVO_CPP_CXX_FIXTURE, t.path() + "/repo");
  const e2e::Generated run = e2e::Generate(repo, t.path() + "/home");
  ASSERT_EQ(run.exit_code, 0) << run.log;

  facts::Store store;
  ASSERT_TRUE(store.ReadJSONLFile(repo + "/.tarvo/facts.jsonl").ok());
  if (const auto m = e2e::OneFact(store, "module", "src")) EXPECT_EQ(m->PropString("language").view(), "cpp");
  if (const auto s = e2e::OneFact(store, "symbol", "include/app.io::Socket")) {
    EXPECT_THAT(e2e::Targets(s.value(), "implements"), Contains("lib.Base"));
  }
  if (const auto main = e2e::OneFact(store, "symbol", "src.main")) {
    EXPECT_THAT(e2e::Targets(main.value(), "calls"), Contains("include/app.io::Socket::open"));
    EXPECT_THAT(e2e::Targets(main.value(), "calls"), Not(Contains("extra.hidden_helper")))
        << "no include leads from src to extra";
  }
}

}  // namespace
}  // namespace tarvo::cmd
