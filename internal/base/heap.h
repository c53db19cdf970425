// What the allocator tells about the heap, and handing its free memory back
// to the system. The programs are linked with mimalloc where it is installed
// (sanitizer builds keep the sanitizer's allocator); the figures come from
// whichever allocator serves malloc.
#pragma once

#include <cstdint>

namespace tarvo::base {

struct HeapFigures {
  // Bytes held for heap objects. The C library's allocator counts the
  // objects themselves, in its arenas and in chunks it mapped on their own
  // (large allocations). mimalloc counts no objects in its release builds:
  // there `arena` is the memory it has committed, the free blocks inside
  // its pages included, and `mapped` is 0. The large blocks of
  // base::HugePageAlloc are mapped apart from either allocator: only the
  // resident set counts them.
  uint64_t arena = 0;
  uint64_t mapped = 0;
  // Bytes the allocator obtained from the system.
  uint64_t system = 0;
  // The resident set of the process: the memory it holds from the system.
  uint64_t resident = 0;

  // The live heap: bytes held for heap objects.
  uint64_t in_use() const { return arena + mapped; }
};

// Read without stopping anything; cheap enough to sample.
HeapFigures ReadHeapFigures();

// The bytes of the heap objects allocated so far and not freed, counted
// exactly (rounded up to the allocator's block sizes) at the cost of a walk
// over the heap: for measurements, not for sampling. With mimalloc only the
// calling thread's heap is counted.
uint64_t CountHeapObjectBytes();

// Returns the memory the allocator holds but no longer uses to the system.
void ReleaseFreeHeap();

// Asks the allocator to back the memory it maps from now on with 2 MiB pages
// where the system grants them (transparent huge pages). The fact store and
// the evaluation indexes are a few hundred MiB reached in scattered order:
// with 4 KiB pages a third of the time went to page faults and TLB misses.
// The cost is a few MiB of resident memory in a small run (about 1% in a
// large one). MIMALLOC_LARGE_OS_PAGES in the environment, when set, is
// followed instead. Called first thing in main, before the heap grows.
void UseLargeHeapPages();

}  // namespace tarvo::base
