// The process's soft memory limit: a long-running server is meant to stay
// under nine tenths of the machine's memory unless the user names a limit
// in GOMEMLIMIT. Nothing enforces the limit from outside (no address-space
// rlimit: that would turn a large repository into allocation failures); it
// is kept here, once for the process, for whatever wants to honour it, and
// it is described in the start-up log and by `doctor`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/error.h"

namespace tarvo::bootstrap {

// The value meaning "no limit".
inline constexpr int64_t kNoMemoryLimit = INT64_MAX;

// Memory is reported in whole mebibytes.
inline constexpr uint64_t kMiB = uint64_t{1} << 20;

// The limit in effect for the process; kNoMemoryLimit until one is set.
int64_t SoftMemoryLimit();
void SetSoftMemoryLimit(int64_t bytes);

// The machine's physical memory in bytes; 0 when it cannot be read.
uint64_t PhysicalMemory();

// The limit chosen when the user names none: nine tenths of the physical
// memory, truncated to whole bytes; kNoMemoryLimit when that is 0 (unknown).
int64_t DefaultMemoryLimit(uint64_t physical_bytes);

// Reads a GOMEMLIMIT value: a byte count with an optional unit suffix "B",
// "KiB", "MiB", "GiB" or "TiB" ("512MiB", "1073741824"); "off" and the empty
// value mean no limit. Anything else, or a count past the largest signed
// 64-bit value, gives nullopt.
std::optional<int64_t> ParseMemoryLimit(std::string_view value);

// Sets the limit at start. When the environment holds GOMEMLIMIT (even
// empty), that variable governs: its value is applied as given. Otherwise
// the limit becomes nine tenths of physical memory, truncated to whole
// bytes; a machine whose memory cannot be read gets no limit. The only
// error is a GOMEMLIMIT that is not a memory limit; the limit is then left
// unset.
[[nodiscard]] base::Status ConfigureRuntime();

struct MemoryLimitInfo {
  int64_t limit = kNoMemoryLimit;
  std::string reason;
};

// The limit in effect and why: "GOMEMLIMIT=<value>", "90% of 16384 MiB
// system RAM; override with GOMEMLIMIT", or "unset (system memory could not
// be detected)" when there is no limit.
MemoryLimitInfo MemoryLimit();
// The same from given facts: the limit, the GOMEMLIMIT value (nullopt when
// the variable is absent) and the physical memory.
MemoryLimitInfo DescribeMemoryLimit(int64_t limit, std::optional<std::string_view> gomemlimit,
                                    uint64_t physical_bytes);

// "soft memory limit 14745 MiB (<reason>)", or "no soft memory limit — <reason>".
std::string MemoryLimitLine();
std::string MemoryLimitLine(const MemoryLimitInfo& info);

}  // namespace tarvo::bootstrap
