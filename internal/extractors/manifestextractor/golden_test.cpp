// Whole runs of Extract over the repositories under testdata/, compared with
// their expected.jsonl (refresh with TARVO_UPDATE_GOLDEN=1 and review).
#include <gtest/gtest.h>

#include <string>

#include "internal/base/golden_test.h"
#include "internal/extractors/manifestextractor/manifest.h"
#include "internal/facts/testing.h"

namespace tarvo::manifestextractor {
namespace {

class ManifestGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(ManifestGolden, MatchesExpected) {
  const std::string root = std::string(TARVO_TESTDATA) + "/" + GetParam();
  ManifestExtractor ex;
  ASSERT_TRUE(*ex.Detect(root));
  auto got = ex.Extract(base::Context(), root, {});
  ASSERT_TRUE(got.ok());
  const std::string out = facts::testing::FactLines(*got);
  base::testing::ExpectGoldenFile(root + "/expected.jsonl", out);
}

INSTANTIATE_TEST_SUITE_P(Repositories, ManifestGolden, ::testing::Values("monorepo", "rustpy"));

}  // namespace
}  // namespace tarvo::manifestextractor
