/*
 * Checks Str as a text value whose copies share one buffer, and split_views as a splitter that
 * hands back views into its argument. Sharing is observed through shares_with, while equality,
 * order and hash must follow the text alone, whichever buffer holds it.
 */
#include "internal/base/str.h"

#include <gtest/gtest.h>

#include <thread>
#include <unordered_set>
#include <vector>

namespace tarvo::base {
namespace {

TEST(Str, CopiesShareOneBufferAndCompareByText) {
  Str a("src/app.ts");
  Str b = a;
  // Built from a separate std::string, so the text is equal but the buffer is not: equality must
  // not depend on sharing.
  Str c(std::string("src/app.ts"));
  EXPECT_TRUE(a.shares_with(b));
  EXPECT_FALSE(a.shares_with(c));
  EXPECT_EQ(a, c);
  EXPECT_EQ(a, "src/app.ts");
  EXPECT_LT(Str("a"), Str("b"));
  // A text sorts before any longer text it begins, even when the extra byte is as low as 0x01.
  EXPECT_LT(Str("a"), Str("a\x01"));
  EXPECT_EQ(std::string(c.c_str()), "src/app.ts");
}

TEST(Str, EmptyTextHoldsNoBuffer) {
  Str e("");
  EXPECT_TRUE(e.empty());
  EXPECT_TRUE(e.shares_with(Str()));
  EXPECT_STREQ(e.c_str(), "");
  EXPECT_EQ(e.size(), 0u);
}

TEST(Str, KeepsEmbeddedZeroBytes) {
  // The length has to be given: without it the literal would end at its zero byte and raw would be
  // just "a".
  std::string raw("a\0b", 3);
  Str s(raw);
  EXPECT_EQ(s.size(), 3u);
  EXPECT_EQ(s.view(), std::string_view(raw));
}

TEST(Str, AssignmentReleasesAndSelfAssignmentIsSafe) {
  Str a("one");
  Str b("two");
  a = b;
  EXPECT_EQ(a, "two");
  a = a;
  EXPECT_EQ(a, "two");
  b = std::move(a);
  EXPECT_EQ(b, "two");
}

TEST(Str, SharedAcrossThreads) {
  Str s("shared text that is long enough");
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i) {
    // Capturing s by value gives each thread its own copy, so copies of one buffer are made and
    // dropped on four threads at once.
    ts.emplace_back([s] {
      std::vector<Str> copies(1000, s);
      for (auto& c : copies) ASSERT_EQ(c.size(), s.size());
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(s, "shared text that is long enough");
}

TEST(Str, HashesLikeItsText) {
  std::unordered_set<Str> set{Str("x"), Str("y")};
  EXPECT_TRUE(set.contains(Str("x")));
  EXPECT_EQ(std::hash<Str>()(Str("abc")), std::hash<std::string_view>()("abc"));
}

TEST(SplitViews, KeepsEmptyPartsAndPointsIntoTheText) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_views("a//b", '/'), (V{"a", "", "b"}));
  EXPECT_EQ(split_views("", '/'), (V{""}));
  EXPECT_EQ(split_views("/x/", '/'), (V{"", "x", ""}));
  const std::string text = "one\ntwo";
  // Offset 4 is the byte after "one\n". Comparing pointers proves that the part is a view, which a
  // comparison of text could not.
  EXPECT_EQ(split_views(text, '\n')[1].data(), text.data() + 4);
}

}  // namespace
}  // namespace tarvo::base
