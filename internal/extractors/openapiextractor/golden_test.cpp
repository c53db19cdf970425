// Extract over the small repository under testdata/, compared with its
// expected.jsonl; run with TARVO_UPDATE_GOLDEN=1 to rewrite it after an
// intended change, and review the diff.
#include <gtest/gtest.h>

#include <string>

#include "internal/base/golden_test.h"
#include "internal/base/json_writer.h"
#include "internal/extractors/openapiextractor/openapi.h"
#include "internal/facts/fact_json.h"

namespace tarvo::openapiextractor {
namespace {

TEST(OpenAPIGolden, ShopServesAndCallsRoutes) {
  const std::string root = std::string(TARVO_TESTDATA) + "/shop";
  OpenAPIExtractor x;
  auto detected = x.Detect(root);
  ASSERT_TRUE(detected.ok());
  EXPECT_TRUE(*detected);
  auto facts = x.Extract(base::Context(), root, {});
  ASSERT_TRUE(facts.ok());
  std::string got;
  for (const facts::Fact& f : *facts) {
    base::JsonWriter w(got);
    facts::WriteFact(w, f);
    got += '\n';
  }
  base::testing::ExpectGoldenFile(root + "/expected.jsonl", got);
}

}  // namespace
}  // namespace tarvo::openapiextractor
