// End-to-end runs of Extract over the small Go module under testdata/shop,
// as the engine drives it. The whole output is compared with its
// expected.jsonl; run with TARVO_UPDATE_GOLDEN=1 to rewrite it after an
// intended change, and review the diff.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/golden_test.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/goextractor/go.h"
#include "internal/facts/testing.h"
#include "internal/facts/vocab.h"

namespace tarvo::goextractor {
namespace {

using facts::testing::FactLines;
using facts::testing::FindFact;

const std::string kGoGoldenRoot = std::string(TARVO_TESTDATA) + "/shop";

// The walked files less the golden itself and the test paths, as the engine
// hands them to Extract.
plugin::FileList goGoldenSources() {
  plugin::FileList sources;
  for (std::string& f : detectnames::Walk(kGoGoldenRoot)) {
    if (f != "expected.jsonl" && !facts::IsTestPath(f)) sources.push_back(std::move(f));
  }
  return sources;
}

// The output must not depend on the thread count nor on whether trees were
// kept or parsed again for their package pass.
TEST(GoGoldenFixture, OutputMatchesExpectedAndIsStable) {
  GoExtractor ex;
  auto facts = ex.Extract(base::Context(), kGoGoldenRoot, goGoldenSources());
  ASSERT_TRUE(facts.ok());
  const std::string got = FactLines(*facts);
  goRunOptions serial;
  serial.threads = 1;
  serial.treeBudget = 0;
  const goRunResult again = goExtract(base::Context(), kGoGoldenRoot, goGoldenSources(), serial);
  EXPECT_FALSE(again.err.has_value());
  EXPECT_EQ(FactLines(again.facts), got) << "one thread without kept trees differs";
  base::testing::ExpectGoldenFile(kGoGoldenRoot + "/expected.jsonl", got);
}

// The facts a user looks for first, checked by name so that a refreshed
// golden cannot quietly lose them. An empty want asks only that the prop be
// there; a want beginning with "->" names a relation target; "!" asks that
// the prop be absent.
TEST(GoGoldenFixture, CarriesTheHeadlineFacts) {
  struct Want {
    const char* kind;
    const char* name;
    const char* key;
    const char* want;
  };
  const Want wants[] = {
      {"module", ".", "modulePath", "shop"},
      {"module", ".", "package", "main"},
      {"module", "internal/api", "package", "api"},
      {"module", "internal/api", "modulePath", "!"},
      {"module", "internal/store", "language", "go"},
      {"dependency", "internal/store -> database/sql", "source", "stdlib"},
      {"dependency", "internal/api -> shop/internal/store", "source", "internal"},
      {"dependency", "internal/api -> shop/internal/store", "imports", "->internal/store"},
      {"symbol", "internal/api.Server.List", "http_handler", ""},
      {"symbol", "internal/api.Cache.Get", "receiver", ""},
      {"symbol", "internal/api.Cache.Put", "receiver", ""},
      {"symbol", "internal/api.Server.SaveAll", "calls", "->internal/store.Store.Save"},
      {"symbol", "internal/api.SQLRepo.Save", "calls", "->internal/store.Store.Save"},
      {"symbol", "internal/store.Store.Save", "io_direct", ""},
      {"symbol", "internal/store.Store.Save", "performs_io", ""},
      {"symbol", "internal/api.Server.SaveAll", "performs_io", ""},
      {"symbol", "internal/api.Server.List", "performs_io", ""},
      {"symbol", "internal/api.Persist", "performs_io", ""},
      {"symbol", "internal/logging.Info", "io_direct", ""},
      {"symbol", "internal/api.Server.Audit", "performs_io", "!"},
      {"symbol", "internal/api.Server.Shutdown", "performs_io", "!"},
      {"symbol", "internal/api.Settings", "calls", "->internal/api.loadConfig"},
      {"symbol", "internal/api.Settings", "calls_once", ""},
      {"symbol", "internal/api.Server.Shutdown", "calls", "->internal/api.Base.Close"},
      {"symbol", "internal/api.Server.SaveAll", "calls_in_loop", ""},
      {"symbol", "internal/api.Server.SaveAll", "loop_depth", ""},
  };
  GoExtractor ex;
  auto facts = ex.Extract(base::Context(), kGoGoldenRoot, goGoldenSources());
  ASSERT_TRUE(facts.ok());
  for (const Want& w : wants) {
    const facts::Fact* f = FindFact(*facts, w.kind, w.name);
    const std::string what = std::string(w.kind) + " " + w.name;
    if (f == nullptr) {
      ADD_FAILURE() << what << " is missing";
      continue;
    }
    const std::string_view want = w.want;
    if (want.starts_with("->")) {
      EXPECT_TRUE(f->HasRelation(w.key, want.substr(2))) << what << " lacks " << w.key << " " << want.substr(2);
    } else if (want == "!") {
      EXPECT_EQ(f->Prop(w.key), nullptr) << what << " has " << w.key;
    } else if (want.empty()) {
      EXPECT_NE(f->Prop(w.key), nullptr) << what << " lacks " << w.key;
    } else {
      EXPECT_EQ(f->PropString(w.key), want) << what << " " << w.key;
    }
  }
  // The call through the embedded *Base is rewritten, not kept beside.
  if (const facts::Fact* shutdown = FindFact(*facts, "symbol", "internal/api.Server.Shutdown")) {
    EXPECT_FALSE(shutdown->HasRelation("calls", "internal/api.Server.Close"));
  }
}

}  // namespace
}  // namespace tarvo::goextractor
