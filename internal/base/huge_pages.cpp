/*
 * Serves blocks below 4 MiB from malloc and larger ones from an anonymous mapping aligned to 2
 * MiB. Allocation and release pick the path from the byte count alone, so both must get the same
 * one.
 */
#include "internal/base/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace tarvo::base {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kMinMapped = 2 * kHugePage;

size_t Rounded(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

void* HugePageAlloc(size_t bytes) {
  if (bytes < kMinMapped) {
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p) throw std::bad_alloc();
    return p;
  }
  // Mapped with room to trim to a 2 MiB boundary at both ends.
  const size_t size = Rounded(bytes);
  // For 5 MiB, size is 6 MiB and 8 MiB are mapped; if that begins 1 MiB past a boundary, 1 MiB is
  // cut off at each end.
  const size_t mapped = size + kHugePage;
  void* m = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t at = reinterpret_cast<uintptr_t>(m);
  const uintptr_t start = (at + kHugePage - 1) & ~(kHugePage - 1);
  if (start > at) munmap(m, start - at);
  if (at + mapped > start + size) {
    munmap(reinterpret_cast<void*>(start + size), at + mapped - start - size);
  }
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(start), size, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(start);
}

void HugePageFree(void* p, size_t bytes) noexcept {
  if (!p) return;
  if (bytes < kMinMapped) {
    std::free(p);
  } else {
    munmap(p, Rounded(bytes));
  }
}

}  // namespace tarvo::base
