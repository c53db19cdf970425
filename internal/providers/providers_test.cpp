/*
 * Pins what RunWith returns while it only records providers as skipped: no facts, and one record
 * for each provider in the input.
 */
#include <gtest/gtest.h>

#include "internal/providers/providers.h"

namespace tarvo::providers {
namespace {

TEST(ProvidersRunWith, ReportsEachConfiguredProviderSkippedInNameOrder) {
  EXPECT_TRUE(RunWith(base::Context(), Input{}).records.empty());

  Input in;
  // Listed against name order so the sort shows; alpha has an empty command and still gets its
  // record.
  in.providers = {{"zeta", {"z"}, "", "", {}}, {"alpha", {}, "", "", {}}};
  Output out = RunWith(base::Context(), in);
  EXPECT_TRUE(out.facts.empty());
  ASSERT_EQ(out.records.size(), 2u);
  EXPECT_EQ(out.records[0].name, "alpha");
  EXPECT_EQ(out.records[1].name, "zeta");
  for (const auto& r : out.records) {
    EXPECT_TRUE(r.skipped);
    EXPECT_EQ(r.reason, "providers not built yet");
    EXPECT_EQ(r.fact_count, 0);
  }
}

}  // namespace
}  // namespace tarvo::providers
