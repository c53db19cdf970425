// Heap profiles in the format pprof reads: a gzip-compressed protocol
// buffer. They hold the figures the allocator reports (bytes in use in its
// arenas and in mapped chunks), each as one sample of "inuse_space"; without
// per-site sampling there are no call stacks.
#pragma once

#include <string>

#include "internal/base/heap.h"

namespace tarvo::bootstrap {

// The gzip-compressed profile of the figures, taken at time_nanos (Unix).
std::string EncodeHeapProfile(const base::HeapFigures& stats, int64_t time_nanos);

// Writes the profile to path (created or truncated, 0666 before the umask).
// An empty path, or a file that cannot be written, is skipped silently.
void WriteHeapProfile(const std::string& path, const base::HeapFigures& stats);

}  // namespace tarvo::bootstrap
