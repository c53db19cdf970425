// What the allocator and the kernel tell about the process's memory, read
// without stopping anything. There is no per-allocation accounting, so the
// cumulative allocation figures of the memory report are not measured.
#pragma once

#include <cstdint>

namespace tarvo::bootstrap {

struct HeapStats {
  // Bytes of allocated objects in the allocator's arenas, and in chunks the
  // allocator mapped on their own (large allocations).
  uint64_t arena_in_use = 0;
  uint64_t mmapped_in_use = 0;
  // The resident set of the process: the memory it holds from the system.
  uint64_t resident = 0;

  // The live heap: bytes of allocated heap objects.
  uint64_t live() const { return arena_in_use + mmapped_in_use; }
};

HeapStats ReadHeapStats();

// Returns the memory the allocator holds but no longer uses to the system.
void ReleaseFreeMemory();

}  // namespace tarvo::bootstrap
