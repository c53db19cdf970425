/*
 * Checks the three states a Cow can be in (absent, shared, sole owner) and the moves between them.
 * The tests watch the block pointer through get() and shares_with() and the count through
 * unique(), on one thread and then on four.
 */
#include "internal/base/cow.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tarvo::base {
namespace {

using Texts = std::vector<std::string>;

TEST(Cow, AbsentIsNotEmptyAndMutMakesAValue) {
  Cow<Texts> c;
  EXPECT_TRUE(c.absent());
  EXPECT_EQ(c.get(), nullptr);
  c.mut().push_back("a");
  ASSERT_FALSE(c.absent());
  EXPECT_TRUE(c.unique());
  EXPECT_EQ(*c, Texts{"a"});
  c.reset();
  EXPECT_TRUE(c.absent());
}

TEST(Cow, AnEditThroughOneHolderNeverShowsThroughAnother) {
  Cow<Texts> a(Texts{"x"});
  Cow<Texts> b = a;
  Cow<Texts> c;
  c.share(a);
  EXPECT_TRUE(b.shares_with(a));
  EXPECT_FALSE(a.unique());

  b.mut().push_back("y");
  EXPECT_EQ(*a, Texts{"x"});
  EXPECT_EQ(*b, (Texts{"x", "y"}));
  EXPECT_FALSE(b.shares_with(a));
  EXPECT_TRUE(b.unique());

  // The sole holder edits in place.
  const Texts* before = b.get();
  b.mut().push_back("z");
  EXPECT_EQ(b.get(), before);

  a = std::move(c);  // a already held that value: nothing changes hands
  EXPECT_EQ(*a, Texts{"x"});
  // share() returns early when both sides hold the same block, so self-assignment neither drops
  // nor adds a reference. With b detached and c moved from, a is left as the sole holder.
  a = a;
  EXPECT_EQ(*a, Texts{"x"});
  EXPECT_TRUE(a.unique());
}

TEST(Cow, HoldersCopiedAndDroppedOnManyThreadsFreeTheValueOnce) {
  Cow<Texts> shared(Texts{"v"});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 10000; ++i) {
        Cow<Texts> copy = shared;
        Cow<Texts> moved = std::move(copy);
        EXPECT_EQ(moved->front(), "v");
      }
    });
  }
  for (auto& t : threads) t.join();
  // Both copies of a round die at its end, so once the threads are joined the count is back to 1.
  EXPECT_TRUE(shared.unique());
}

}  // namespace
}  // namespace tarvo::base
