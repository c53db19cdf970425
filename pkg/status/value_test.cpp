/*
 * Checks the pricing functions by feeding them hand-built calls and count maps and comparing the
 * results with figures worked out by hand. Two small builders make the calls, one for a plain
 * query and one that adds snapshot details on top of it. Single calls are priced first, then the
 * corpus scale, the context limit and the reading time are checked, and last the per-tool rows and
 * their totals.
 */
#include "pkg/status/value.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tarvo::status {
namespace {

ToolCall query(std::string tool, int64_t corpus, int64_t response_bytes, bool ok = true) {
  ToolCall c;
  c.tool = std::move(tool);
  c.ok = ok;
  c.corpus_tokens = corpus;
  c.response_bytes = response_bytes;
  return c;
}

// The corpus size goes into both the call and its snapshot details, so the two agree. Fields a
// case leaves out of v keep the defaults of SnapshotValue.
ToolCall snapshot(SnapshotValue v, int64_t response_bytes = 0) {
  ToolCall c = query("generate_snapshot", v.corpus_tokens, response_bytes);
  c.snapshot = v;
  return c;
}

TEST(TokensSaved, PricesCallsAsTheirWorkedExamplesSay) {
  struct Case {
    const char* name;
    ToolCall call;
    int64_t want;
  };
  // Expected values are written as price less a quarter of the response bytes. The query prices
  // are multiples of 800: query_facts is 8 * 800 = 6400, less 4000 / 4 = 5400. The appended
  // snapshot is 0.6 of 100,000 plus 0.05 of the 200,000 prior tokens, or 70,000. The quarter
  // snapshot is 2000 plus 0.6 of 25,000, or 17,000, before its response is taken off.
  const Case cases[] = {
      {"query_facts without corpus less a quarter of 4000 bytes", query("query_facts", 0, 4000), 5400},
      {"explore over 3.6M tokens has scale 2", query("explore", 3'600'000, 0), 24000},
      {"find_orphans capped at 0.6 of a 10k corpus", query("find_orphans", 10'000, 0), 6000},
      {"unknown tool weighs 5", query("something_new", 0, 0), 4000},
      {"scale stops at 8", query("query_facts", 1'800'000LL * 128, 0), 8 * 8 * 800},
      {"scale stops at 8 far beyond", query("query_facts", 1'800'000LL * 1024, 0), 8 * 8 * 800},
      {"failed call saves nothing", query("explore", 0, 10, false), 0},
      {"a response longer than the estimate saves 0", query("show_symbol", 0, 4 * 2400 + 8), 0},
      {"unchanged snapshot", snapshot({.corpus_tokens = 50'000, .unchanged = true}, 400), 2000 - 100},
      {"snapshot with nothing changed", snapshot({.corpus_tokens = 50'000, .changed_fraction = 0}), 2000},
      {"full snapshot", snapshot({.corpus_tokens = 100'000, .changed_fraction = -1}, 40), 60000 - 10},
      {"full snapshot appended to 200k prior",
       snapshot({.corpus_tokens = 100'000, .prior_corpus_tokens = 200'000, .append = true, .changed_fraction = -1}),
       70000},
      {"prior tokens count only when appending",
       snapshot({.corpus_tokens = 100'000, .prior_corpus_tokens = 200'000, .changed_fraction = -1}), 60000},
      {"partial snapshot of a quarter", snapshot({.corpus_tokens = 100'000, .changed_fraction = 0.25}, 4000),
       17000 - 1000},
      {"a fraction of 1 is a full read", snapshot({.corpus_tokens = 100'000, .changed_fraction = 1}), 60000},
      {"a fraction past 1 is a full read", snapshot({.corpus_tokens = 100'000, .changed_fraction = 1.5}), 60000},
      {"a partial snapshot of a small repository is capped at its size",
       snapshot({.corpus_tokens = 1000, .changed_fraction = 0.5}), 1000},
  };
  for (const Case& c : cases) EXPECT_EQ(TokensSaved(c.call), c.want) << c.name;
}

TEST(TokensSaved, ScaleGrowsWithTheLogarithmOfTheCorpus) {
  EXPECT_DOUBLE_EQ(QueryCorpusScale(0), 1.0);
  EXPECT_DOUBLE_EQ(QueryCorpusScale(1'800'000), 1.0);
  // 7,200,000 is four times the threshold, so 1 + log2(4) = 3. A factor of 128 gives 1 + 7, which
  // lands exactly on the cap of 8.
  EXPECT_DOUBLE_EQ(QueryCorpusScale(7'200'000), 3.0);
  EXPECT_DOUBLE_EQ(QueryCorpusScale(1'800'000LL * 128), 8.0);
}

TEST(BeyondContext, NeedsASnapshotPastOneMillionTokens) {
  // A large corpus alone does not count, because query() attaches no snapshot.
  EXPECT_FALSE(BeyondContext(query("explore", 5'000'000, 0)));
  // The sum is exactly 1,000,000 and the limit is exclusive, so one more prior token flips the
  // answer. Prior tokens count here although append is not set, unlike in pricing.
  EXPECT_FALSE(BeyondContext(snapshot({.corpus_tokens = 600'000, .prior_corpus_tokens = 400'000})));
  EXPECT_TRUE(BeyondContext(snapshot({.corpus_tokens = 600'000, .prior_corpus_tokens = 400'001})));
}

TEST(TimeSaved, IsOnePointFiveSecondsPer2500Tokens) {
  EXPECT_EQ(TimeSaved(1'068'000).count(), 640'800'000'000);
  EXPECT_EQ(TimeSaved(2500).count(), 1'500'000'000);
  EXPECT_EQ(TimeSaved(0).count(), 0);
}

TEST(ComputeValue, RowsFollowTheCountsAndPriceMissingTokensFromCounts) {
  const ValueEstimate est = ComputeValue(
      {{"explore", 3}, {"generate_snapshot", 2}, {"query_facts", 4}, {"traverse", 0}},
      {{"explore", 0}, {"only_tokens", 999}, {"query_facts", 10'000}});
  // ASSERT stops the test here on a wrong size, before the indexing below could run past the end.
  ASSERT_EQ(est.tools.size(), 4u);
  EXPECT_EQ(est.tools[0].tool, "explore");
  EXPECT_EQ(est.tools[0].tokens_saved, 0);  // recorded as 0, not priced again
  EXPECT_EQ(est.tools[1].tool, "generate_snapshot");
  EXPECT_EQ(est.tools[1].tokens_saved, 1'068'000);  // any count of snapshots
  EXPECT_EQ(est.tools[2].tokens_saved, 10'000);
  EXPECT_EQ(est.tools[3].tool, "traverse");
  EXPECT_EQ(est.tools[3].tokens_saved, 0);
  // 3 + 2 + 4 + 0; only_tokens adds neither a row nor its 999 tokens to the totals.
  EXPECT_EQ(est.calls, 9);
  EXPECT_EQ(est.tokens_saved, 1'078'000);
  // The total's time comes from the total tokens, not from the rows' sum.
  EXPECT_EQ(est.time_saved, TimeSaved(1'078'000));
  EXPECT_EQ(est.tools[1].time_saved.count(), 640'800'000'000);

  // With no token map, both rows are priced from counts: zero snapshots earn nothing, while two
  // impact_analysis calls earn 40,000.
  const ValueEstimate legacy = ComputeValue({{"generate_snapshot", 0}, {"impact_analysis", 2}}, {});
  EXPECT_EQ(legacy.tools[0].tokens_saved, 0);
  EXPECT_EQ(legacy.tools[1].tokens_saved, 2 * 25 * 800);

  const ValueEstimate empty = ComputeValue({}, {});
  EXPECT_TRUE(empty.tools.empty());
  EXPECT_EQ(empty.calls, 0);
  EXPECT_EQ(empty.tokens_saved, 0);
  EXPECT_EQ(empty.time_saved.count(), 0);
}

}  // namespace
}  // namespace tarvo::status
