// Extract over the small repository under testdata/, compared with its
// expected.jsonl; run with TARVO_UPDATE_GOLDEN=1 to rewrite it after an
// intended change, and review the diff.
#include <gtest/gtest.h>

#include <string>

#include "internal/base/golden_test.h"
#include "internal/extractors/openapiextractor/openapi.h"
#include "internal/facts/testing.h"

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
  const std::string got = facts::testing::FactLines(*facts);
  base::testing::ExpectGoldenFile(root + "/expected.jsonl", got);
}

}  // namespace
}  // namespace tarvo::openapiextractor
