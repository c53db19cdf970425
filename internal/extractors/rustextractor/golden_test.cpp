// End-to-end runs of Extract over the fixture workspace under testdata/ (a
// Cargo workspace with two member crates, Axum routers nested across files
// and crates, an ambiguous nest and a nest cycle, utoipa attributes, test
// code, impl blocks, use trees), as the engine drives it. The whole output
// is compared with expected.jsonl; run with TARVO_UPDATE_GOLDEN=1 to
// rewrite it after an intended change, and review the diff.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/golden_test.h"
#include "internal/config/config.h"
#include "internal/engine/walk.h"
#include "internal/extractors/rustextractor/rust.h"
#include "internal/facts/testing.h"
#include "internal/extractors/tsutil/testing.h"

namespace tarvo::rustextractor {
namespace {

using facts::testing::FactLines;

// The fixture path is put in at compile time, so the tests do not depend on the directory they are
// started from.
const std::string kRustGoldenData = TARVO_TESTDATA;

// Walks root with the default configuration, runs the extractor on the files found and hands back
// its facts, with what it wrote to stderr in *log. log is written on each call and must not be
// null. A failed extraction is recorded as a test failure and gives an empty list, so the caller's
// own checks still run.
plugin::FactList rustGoldenFacts(const std::string& root, std::string* log) {
  const config::Config cfg = config::Default();
  engine::WalkResult walked = engine::WalkRepo(base::Context(), root, cfg.ignore, cfg.test_globs, cfg.output.dir);
  // The expected output lies inside the workspace being walked; left in the list, the golden would
  // be an input of the very run it checks.
  std::erase(walked.files, "expected.jsonl");
  // A new extractor for each call, so the second run of the stability test cannot lean on state
  // held in the first object.
  RustExtractor ex;
  ::testing::internal::CaptureStderr();
  // The capture starts after the walk, so the log holds what the extraction writes and not what
  // the walk does.
  auto facts = ex.Extract(base::Context(), root, walked.files);
  *log = ::testing::internal::GetCapturedStderr();
  // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, which does not compile
  // in a function that returns a list.
  EXPECT_TRUE(facts.ok());
  return facts.ok() ? *facts : plugin::FactList{};
}

// The files are walked in parallel: two runs must write the same lines.
TEST(RustGoldenFixture, OutputMatchesExpectedAndIsStable) {
  const std::string root = kRustGoldenData + "/workspace";
  std::string log;
  const std::string got = FactLines(rustGoldenFacts(root, &log));
  // Lines about syntax errors are taken out first, so a fixture may hold source that does not
  // parse; other output on stderr still fails the test.
  EXPECT_EQ(tsutil::testing::WithoutSyntaxErrorLines(log), "") << "no file of the fixture fails to read";
  std::string againLog;
  // Compared before the golden, and against the first run rather than the file, so that output
  // depending on the order of the walk shows up as such and not as a changed golden.
  EXPECT_EQ(FactLines(rustGoldenFacts(root, &againLog)), got) << "a second run differs";
  base::testing::ExpectGoldenFile(root + "/expected.jsonl", got);
}

// Symbol names begin with these directories. An item of main.rs or lib.rs follows directly, as in
// "crates/api/src.helper", while one of v1.rs also carries the file's stem, as in
// "crates/api/src.v1.list".
const std::string kApi = "crates/api/src";
const std::string kCore = "crates/core/src";

// What a user looks for first, checked by name so that a refreshed golden
// cannot quietly lose it.
TEST(RustGoldenFixture, WorkspaceCarriesTheHeadlineFacts) {
  std::string log;
  // The log is taken because the helper needs somewhere to write it; this test does not look at
  // it.
  const plugin::FactList facts = rustGoldenFacts(kRustGoldenData + "/workspace", &log);
  const std::string users = "crates/api/src/v1.rs";
  // A row gives the fact's kind, its name, a key and the wanted value; some routes also name the
  // file they must come from.
  facts::testing::ExpectWants(
      facts,
      {
          {"route", "/api/users", "method", "GET", users},
          {"route", "/api/users", "handler", "list", users},
          {"route", "/api/users", "framework", "axum", users},
          {"route", "/core/ping", "handler", "ping"},
          {"route", "/health", "framework", "utoipa"},
          {"route", "/health", "handler", "health"},
          {"route", "/v2/items", "method", "GET"},
          {"route", "/admin", "handler", "admin"},
          {"route", "/extra-admin", "handler", "extra_admin"},
          {"route", "/jobs", "handler", "jobs"},
          {"route", "/r/in-a", "handler", "in_a"},
          {"route", "/r/b/in-b", "handler", "in_b"},
          {"module", kApi, "crate", "my_api"},
          {"module", kApi + "/models", "crate", "my_api"},
          {"module", kCore, "crate", "my_core"},
          {"dependency", kApi + " -> std::io", "source", "stdlib"},
          {"dependency", kApi + " -> serde::Serialize", "source", "external"},
          {"dependency", kApi + " -> crate::models::User", "source", "internal"},
          {"dependency", kApi + " -> crate::models::User", "imports", "->" + kApi + "/models"},
          {"dependency", kApi + " -> my_core::*", "imports", "->" + kCore},
          {"dependency", kApi + " -> std::collections::HashSet", "source", "stdlib"},
          {"dependency", kApi + " -> alloc", "source", "stdlib"},
          {"symbol", kApi + "/models.Point", "implements", "->Display"},
          {"symbol", kApi + "/models.Wrapper", "implements", "->From"},
          {"symbol", kApi + "/models.Guard.drop", "override", "true"},
          {"symbol", kApi + "/models.User.new", "static", "true"},
          {"symbol", kApi + "/models.User.rename", "recursive_self", "true"},
          {"symbol", kApi + "/models.User", "calls", "->default_name"},
          {"symbol", kApi + "/models.User", "calls", "->parse_tag"},
          {"symbol", kApi + "/models.Store.load", "receiver", "Store"},
          {"symbol", kApi + "/models.Store.load", "static", "!"},
          {"symbol", kApi + ".tarvo_entry", "framework_registered", "true"},
          {"symbol", kApi + ".tarvo_entry", "exported", "true"},
          {"symbol", kCore + ".version", "framework_registered", "true"},
          {"symbol", kCore + ".globals", "framework_registered", "!"},
          {"symbol", kApi + ".v1.list", "io_direct", "true"},
          {"symbol", kApi + ".v1.list", "calls", "->" + kApi + ".v1.compute"},
          {"symbol", kApi + ".v1.list", "cyclomatic", "5"},
          {"symbol", kApi + ".v1.list", "calls_in_scaling_loop", kApi + ".v1.audit"},
          {"symbol", kApi + ".v1.create", "performs_io", "true"},
          {"symbol", kCore + ".version", "performs_io", "true"},
          {"test_ref", kApi + "/main.rs", "calls", "->" + kApi + ".helper"},
          {"test_ref", kCore + "/lib.rs", "calls", "->" + kCore + ".mount"},
          {"file_ref", kCore + "/lib.rs", "calls", "->" + kCore + ".read_version"},
      });
  // These checks look at facts of every kind, not only routes. An empty list would pass the loop,
  // so it proves something only together with the wanted rows above.
  for (const facts::Fact& f : facts) {
    // The whole name is compared, so the wanted "/api/users" does not trip the check for "/users".
    EXPECT_NE(f.name.view(), "/users") << "a nested route keeps no unprefixed copy";
    EXPECT_NE(f.name.view(), "/hidden") << "routes of test modules are skipped";
    EXPECT_NE(f.name.view(), "/legacy") << "a scoped routing::get is no method router";
    // The same handler path without the prefix, "/admin", is wanted above: the ambiguous nest must
    // not add a prefix, but the route itself must stay.
    EXPECT_NE(f.name.view(), "/x/admin") << "an ambiguous nest resolves to nothing";
    EXPECT_NE(f.name.view(), "/y/jobs") << "a candidate without routes still makes a nest ambiguous";
    EXPECT_NE(f.name.view(), kApi + ".boots") << "a test function is no symbol";
  }
}

}  // namespace
}  // namespace tarvo::rustextractor
