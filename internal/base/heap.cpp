#include "internal/base/heap.h"

#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#if defined(TARVO_MIMALLOC)
#include <mimalloc.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator statistics (GCC ships no header for them).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
extern "C" size_t __sanitizer_get_heap_size();
#endif

namespace tarvo::base {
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

HeapFigures ReadHeapFigures() {
  HeapFigures h;
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's allocator replaces malloc; the arena figures of the C
  // library would miss every allocation.
  h.arena = __sanitizer_get_current_allocated_bytes();
  h.system = __sanitizer_get_heap_size();
#elif defined(TARVO_MIMALLOC)
  size_t elapsed = 0, user = 0, sys = 0, rss = 0, peak_rss = 0, commit = 0, peak_commit = 0,
         faults = 0;
  mi_process_info(&elapsed, &user, &sys, &rss, &peak_rss, &commit, &peak_commit, &faults);
  h.arena = commit;
  h.system = commit;
#else
  const struct mallinfo2 mi = mallinfo2();
  h.arena = mi.uordblks;
  h.mapped = mi.hblkhd;
  h.system = mi.arena + mi.hblkhd;
#endif
  h.resident = ResidentBytes();
  return h;
}

uint64_t CountHeapObjectBytes() {
#if defined(TARVO_MIMALLOC) && !defined(__SANITIZE_ADDRESS__)
  uint64_t total = 0;
  // Called once per area of equal blocks when blocks are not visited.
  auto area = [](const mi_heap_t*, const mi_heap_area_t* a, void*, size_t, void* arg) {
    *static_cast<uint64_t*>(arg) += a->used * a->block_size;
    return true;
  };
  mi_heap_visit_blocks(mi_heap_get_default(), false, area, &total);
  return total;
#elif defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  malloc_trim(0);
  const struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
#endif
}

void ReleaseFreeHeap() {
#if defined(TARVO_MIMALLOC) && !defined(__SANITIZE_ADDRESS__)
  mi_collect(true);
#else
  malloc_trim(0);
#endif
}

void UseLargeHeapPages() {
#if defined(TARVO_MIMALLOC) && !defined(__SANITIZE_ADDRESS__)
  // mimalloc's own setting, when given, has the last word.
  if (std::getenv("MIMALLOC_LARGE_OS_PAGES") == nullptr) mi_option_enable(mi_option_large_os_pages);
#endif
}

}  // namespace tarvo::base
