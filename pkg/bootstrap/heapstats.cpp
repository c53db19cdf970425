#include "pkg/bootstrap/heapstats.h"

#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator statistics (GCC ships no header for them).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace tarvo::bootstrap {
namespace {

uint64_t ResidentBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "re");
  if (f == nullptr) return 0;
  unsigned long long size = 0, resident = 0;
  const int n = std::fscanf(f, "%llu %llu", &size, &resident);
  std::fclose(f);
  if (n != 2) return 0;
  const long page = sysconf(_SC_PAGE_SIZE);
  return page > 0 ? resident * static_cast<uint64_t>(page) : 0;
}

}  // namespace

HeapStats ReadHeapStats() {
  HeapStats s;
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's allocator replaces malloc; the arena figures of the C
  // library would miss every allocation.
  s.arena_in_use = __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 mi = mallinfo2();
  s.arena_in_use = mi.uordblks;
  s.mmapped_in_use = mi.hblkhd;
#endif
  s.resident = ResidentBytes();
  return s;
}

void ReleaseFreeMemory() { malloc_trim(0); }

}  // namespace tarvo::bootstrap
