// The whole document over fixture snapshots (facts.jsonl, insights.json and
// snapshot.meta.json as a run writes them), compared with golden files;
// TARVO_UPDATE_GOLDEN=1 rewrites them.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/fs.h"
#include "internal/base/golden_test.h"
#include "internal/facts/fact_json.h"
#include "internal/facts/snapshot.h"
#include "internal/facts/store.h"
#include "internal/renderers/llmcontext/llmcontext.h"

namespace tarvo::llmcontext {
namespace {

struct fixture {
  facts::Store store;
  facts::Snapshot snapshot;
};

// The fixture's snapshot as the engine reads an output directory back:
// numbers in props and metrics are floats, lists and maps mixed values.
void LoadFixture(const std::string& dir, fixture& fx) {
  ASSERT_TRUE(fx.store.ReadJSONLFile(dir + "/facts.jsonl").ok()) << dir;
  fx.snapshot.facts = fx.store.FactsRef();
  auto insights = base::read_file(dir + "/insights.json");
  ASSERT_TRUE(insights.ok()) << dir;
  auto parsed = facts::ParseInsights(*insights);
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  fx.snapshot.insights = std::move(*parsed);
  auto meta = base::read_file(dir + "/snapshot.meta.json");
  ASSERT_TRUE(meta.ok()) << dir;
  auto parsed_meta = facts::ParseSnapshotMeta(*meta);
  ASSERT_TRUE(parsed_meta.ok()) << parsed_meta.error().message();
  fx.snapshot.meta = std::move(*parsed_meta);
}

TEST(ContextGolden, DocumentsOfFixtureSnapshots) {
  struct Case {
    std::string fixture;
    int64_t max_tokens;
    std::string golden;
  } cases[] = {
      // A single TypeScript service: every section but the cross-repository one.
      {"service", 16000, "llm_context.md"},
      // The same under a small budget: the reserved sections whole, the
      // rest cut or omitted with their notices.
      {"service", 500, "llm_context_500_tokens.md"},
      // Two linked repositories with their cross-repository edges and coverage.
      {"linked", 16000, "llm_context.md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture + "/" + c.golden);
    const std::string dir = std::string(TARVO_TESTDATA) + "/" + c.fixture;
    fixture fx;
    LoadFixture(dir, fx);
    if (::testing::Test::HasFatalFailure()) return;
    auto artifacts = New(c.max_tokens)->Render({}, fx.snapshot);
    ASSERT_TRUE(artifacts.ok());
    ASSERT_EQ(artifacts->size(), 1u);
    base::testing::ExpectGoldenFile(dir + "/" + c.golden, artifacts->front().content);
  }
}

}  // namespace
}  // namespace tarvo::llmcontext
