// What a user sees after a full snapshot of a small Cargo workspace: Axum
// routes under the prefixes of nests in other files, a utoipa route, module
// facts carrying their crates, classified use paths, trait implementations,
// test references and I/O marks; and a second run after a package rename,
// which must not serve the facts cached under the old name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "cmd/tarvo/e2e_util.h"
#include "internal/base/atomic_file.h"
#include "internal/engine/testutil.h"
#include "internal/facts/store.h"

namespace tarvo::cmd {
namespace {

using engine::testing::TempDir;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kRustApi = "crates/api/src";

TEST(RustEndToEnd, ASnapshotOfAnAxumWorkspaceCarriesRoutesCratesAndUses) {
  TempDir t;
  const std::string repo = e2e::CopyFixture(TARVO_RUST_WORKSPACE_FIXTURE, t.path() + "/repo");
  const e2e::Generated run = e2e::Generate(repo, t.path() + "/home");
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_THAT(run.log, Not(HasSubstr("[rust-extractor] error reading")));

  facts::Store store;
  ASSERT_TRUE(store.ReadJSONLFile(repo + "/.tarvo/facts.jsonl").ok());
  std::vector<std::string> methods;
  for (const facts::Fact& r : e2e::FactsOf(store, "route", "/api/users")) {
    methods.push_back(std::string(r.PropString("method").view()) + " " + std::string(r.PropString("handler").view()));
  }
  std::sort(methods.begin(), methods.end());
  EXPECT_EQ(methods, (std::vector<std::string>{"GET list", "POST create"}));
  EXPECT_TRUE(e2e::FactsOf(store, "route", "/users").empty());
  if (const auto h = e2e::OneFact(store, "route", "/health")) {
    EXPECT_EQ(h->PropString("framework").view(), "utoipa");
    EXPECT_EQ(h->PropString("handler").view(), "health");
  }
  if (const auto m = e2e::OneFact(store, "module", kRustApi)) {
    EXPECT_EQ(m->PropString("crate").view(), "my_api");
  }
  for (const auto& [use, source] : std::vector<std::pair<std::string, std::string>>{
           {"std::io", "stdlib"}, {"serde::Serialize", "external"}, {"crate::models::User", "internal"}}) {
    const std::vector<facts::Fact> deps = e2e::FactsOf(store, "dependency", kRustApi + " -> " + use);
    EXPECT_FALSE(deps.empty()) << use;
    for (const facts::Fact& d : deps) EXPECT_EQ(d.PropString("source").view(), source) << use;
  }
  if (const auto p = e2e::OneFact(store, "symbol", kRustApi + "/models.Point")) {
    EXPECT_THAT(e2e::Targets(p.value(), "implements"), Contains("Display"));
  }
  EXPECT_EQ(e2e::FactsOf(store, "test_ref", kRustApi + "/main.rs").size(), 1u);
  for (const char* caller : {".v1.create", ".v1.list"}) {
    if (const auto s = e2e::OneFact(store, "symbol", kRustApi + caller)) {
      EXPECT_TRUE(e2e::Flag(s.value(), "performs_io")) << caller;
    }
  }
}

// Cargo.toml belongs to the manifests extractor, yet the package names in it
// decide the crate props and the use classification of the Rust facts.
TEST(RustEndToEnd, ASecondRunAfterAPackageRenameSeesTheNewName) {
  TempDir t;
  const std::string repo = e2e::CopyFixture(TARVO_RUST_WORKSPACE_FIXTURE, t.path() + "/repo");
  ASSERT_EQ(e2e::Generate(repo, t.path() + "/home").exit_code, 0);
  ASSERT_TRUE(base::write_file_atomic(repo + "/crates/core/Cargo.toml", "[package]\nname = \"renamed-core\"\n", 0644).ok());
  const e2e::Generated again = e2e::Generate(repo, t.path() + "/home");
  ASSERT_EQ(again.exit_code, 0) << again.log;
  facts::Store store;
  ASSERT_TRUE(store.ReadJSONLFile(repo + "/.tarvo/facts.jsonl").ok());
  if (const auto m = e2e::OneFact(store, "module", "crates/core/src")) {
    EXPECT_EQ(m->PropString("crate").view(), "renamed_core");
  }
  // my_core no longer names a crate of the workspace.
  if (const auto d = e2e::OneFact(store, "dependency", kRustApi + " -> my_core::*")) {
    EXPECT_EQ(d->PropString("source").view(), "external");
  }
}

}  // namespace
}  // namespace tarvo::cmd
