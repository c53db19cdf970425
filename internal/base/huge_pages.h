// Memory for large arrays that are read at random (hash table slots, memo
// slots, the scratch tables of passes over a whole store). On 4 KiB pages
// nearly every random read over such an array also misses the TLB, and the
// page walk that follows makes a prefetch of it arrive late or not at all;
// over 2 MiB pages the few entries stay in the TLB. Blocks of 4 MiB and more
// are mapped on their own, on 2 MiB boundaries, and advised for transparent
// huge pages (the heap's own blocks get none: the allocator maps its memory
// in smaller pieces); smaller blocks come from the ordinary heap.
#pragma once

#include <cstddef>
#include <vector>

namespace tarvo::base {

// Throws std::bad_alloc when no memory is left.
void* HugePageAlloc(size_t bytes);
// bytes: the size the block was allocated with.
void HugePageFree(void* p, size_t bytes) noexcept;

template <class T>
struct HugePageAllocator {
  using value_type = T;
  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(HugePageAlloc(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { HugePageFree(p, n * sizeof(T)); }
  template <class U>
  friend bool operator==(const HugePageAllocator&, const HugePageAllocator<U>&) noexcept {
    return true;
  }
};

template <class T>
using HugeVector = std::vector<T, HugePageAllocator<T>>;

}  // namespace tarvo::base
