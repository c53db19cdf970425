#include "internal/base/huge_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>

namespace tarvo::base {
namespace {

TEST(HugePageAllocator, ArraysOfAnySizeHoldTheirValuesThroughGrowthAndCopies) {
  // Below, at and above the size from which blocks are mapped apart.
  constexpr size_t kMapped = (size_t{4} << 20) / sizeof(uint32_t);
  for (size_t n : {size_t{0}, size_t{1}, kMapped - 1, kMapped, kMapped + 12345}) {
    HugeVector<uint32_t> v(n);
    std::iota(v.begin(), v.end(), 7u);
    if (n >= kMapped) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(v.data()) % (size_t{2} << 20), 0u) << n;
    }
    v.push_back(1);  // grows into a new block
    HugeVector<uint32_t> copy = v;
    HugeVector<uint32_t> moved = std::move(v);
    ASSERT_EQ(copy.size(), n + 1);
    ASSERT_EQ(moved.size(), n + 1);
    for (size_t i = 0; i < n; i += 997) EXPECT_EQ(copy[i], 7u + i) << n;
    if (n > 0) {
      EXPECT_EQ(moved[n - 1], 7u + (n - 1)) << n;
    }
    EXPECT_EQ(moved.back(), 1u);
    moved.clear();
    moved.shrink_to_fit();  // hands the block back by its size
  }
}

}  // namespace
}  // namespace tarvo::base
