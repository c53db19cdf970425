/*
 * Allocates, fills and frees one 8 MiB block and compares the heap figures around each step.
 */
#include "internal/base/heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace tarvo::base {
namespace {

TEST(Heap, CountsAnAllocationUntilItIsFreed) {
  constexpr size_t kBytes = 8 << 20;
  const uint64_t before = CountHeapObjectBytes();
  auto block = std::make_unique<char[]>(kBytes);
  std::memset(block.get(), 1, kBytes);
  const uint64_t during = CountHeapObjectBytes();
  // Other small blocks may come and go meanwhile.
  constexpr uint64_t kSlack = 64 << 10;
  // The slack is added on the left because the counts are unsigned and a subtraction could wrap.
  EXPECT_GE(during + kSlack, before + kBytes);
  EXPECT_GE(ReadHeapFigures().in_use(), kBytes);
  block.reset();
  ReleaseFreeHeap();
  EXPECT_LT(CountHeapObjectBytes(), during - kBytes / 2);
}

}  // namespace
}  // namespace tarvo::base
