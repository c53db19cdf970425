/*
 * Checks Summarize and bigORank: the bucket counts and their order over a fixture store and a
 * small hand-made one, the rank of several big-O spellings, and the result for a store without
 * facts. summaryRows flattens a bucket list to "label=count" strings, so one comparison covers
 * labels, counts and order together.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/perf/findings_testing.h"
#include "internal/perf/perf.h"

namespace tarvo::perf {
namespace {

using testing::Calls;
using testing::Function;

std::vector<std::string> summaryRows(const std::vector<Bucket>& buckets) {
  std::vector<std::string> out;
  for (const Bucket& b : buckets) out.push_back(b.Label + "=" + std::to_string(b.Count));
  return out;
}

TEST(PerformanceSummary, CountsAndBucketsOfTheShopFixture) {
  const Summary s = Summarize(*testing::LoadShop());
  EXPECT_EQ(s.FunctionsAnalyzed, 10);  // every symbol but the class without loop props
  // The 9 findings split 2 + 6 + 1 by severity and 3 + 1 + 4 + 1 by kind. By complexity (4 + 1)
  // and by depth (2 + 1 + 1) they add up only together, since a finding with a big-O has no depth
  // bucket.
  EXPECT_EQ(s.Total, 9);
  EXPECT_EQ(s.High, 2);
  EXPECT_EQ(s.Medium, 6);
  EXPECT_EQ(s.Low, 1);
  EXPECT_EQ(summaryRows(s.ByKind),
            (std::vector<std::string>{"nested-loop=3", "compounded=1", "call-in-loop=4", "recursion=1"}));
  // Recursion's labels have no rank: they close the list as "recursive".
  EXPECT_EQ(summaryRows(s.ByComplexity), (std::vector<std::string>{"O(n)=4", "recursive=1"}));
  EXPECT_EQ(summaryRows(s.ByDepth), (std::vector<std::string>{"depth 2=2", "depth 3=1", "depth 4+=1"}));
  // The top list stops at 8, so the ninth finding is counted but not listed.
  ASSERT_EQ(s.Top.size(), 8u);
  EXPECT_EQ(s.Top[0].Symbol, "src/sync.pushAll");
  EXPECT_EQ(s.Top[7].Symbol, "src/api.listOrders");
  EXPECT_EQ(s.Top[7].Repo, "admin");
}

// As plain text "depth 10" would sort before "depth 2"; the expected order needs the labels
// compared by number.
TEST(PerformanceSummary, DepthBucketsOrderByTheirNumber) {
  facts::Store store;
  store.Add({
      Function("a.deep", "a.go", "", {{"loop_depth", base::Value(10)}}),
      Function("a.two", "a.go", "", {{"loop_depth", base::Value(2)}}),
      Function("a.six", "a.go", "", {{"loop_depth", base::Value(6)}}),
      Function("a.outer", "a.go", "", {{"loop_depth", base::Value(1)}, {"calls_in_loop", Calls({"a.six"})}}),
  });
  const Summary s = Summarize(store);
  // "depth 4+" (compounded 7 deep) reads as 4.
  EXPECT_EQ(summaryRows(s.ByDepth), (std::vector<std::string>{"depth 2=1", "depth 4+=1", "depth 6=1", "depth 10=1"}));
  EXPECT_TRUE(s.ByComplexity.empty());
}

TEST(PerformanceSummary, BigORanks) {
  struct Case {
    std::string bigO;
    int rank;
  };
  // The exponent needs digits with the closing parenthesis right after them: "O(n^7)" ranks 7,
  // while "O(n^x)" and "O(n^7" get the no-rank value.
  for (const Case& c : std::vector<Case>{{"O(1)", 0},
                                         {"O(n)", 1},
                                         {"O(n²)", 2},
                                         {"O(n³)", 3},
                                         {"O(n³+)", 4},
                                         {"O(n^7)", 7},
                                         {"O(n^x)", 1000},
                                         {"O(n^7", 1000},
                                         {"O(?) — recursive", 1000},
                                         {"", 1000}}) {
    EXPECT_EQ(bigORank(c.bigO), c.rank) << c.bigO;
  }
}

TEST(PerformanceSummary, EmptyStore) {
  const Summary s = Summarize(facts::Store());
  EXPECT_EQ(s.FunctionsAnalyzed, 0);
  EXPECT_EQ(s.Total, 0);
  EXPECT_TRUE(s.ByKind.empty() && s.ByComplexity.empty() && s.ByDepth.empty() && s.Top.empty());
}

}  // namespace
}  // namespace tarvo::perf
