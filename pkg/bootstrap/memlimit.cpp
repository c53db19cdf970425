/*
 * Keeps one process-wide soft memory limit and explains where it came from. ConfigureRuntime picks
 * the value at start, from GOMEMLIMIT if that variable is present and otherwise from physical
 * memory, and stores it in an atomic that the getter and setter share. MemoryLimit reads the
 * limit, the variable and the machine's memory again on every call, so the reason it gives
 * reflects the environment at that moment and is not a record of the choice made at start.
 */
#include "pkg/bootstrap/memlimit.h"

#include <unistd.h>
#if defined(__APPLE__)
#include <sys/sysctl.h>
#endif

#include <atomic>
#include <cstdlib>

#include <fmt/format.h>

#include "internal/base/format.h"

namespace tarvo::bootstrap {
namespace {

constexpr double kLimitFraction = 0.9;

// Relaxed order is enough because the number stands alone: no other data is published through it.
std::atomic<int64_t> g_soft_limit{kNoMemoryLimit};

// Absent and empty stay distinct: nullopt means the variable is not set, while an empty view still
// counts as present. The view points into the environment's storage, so it must be used before the
// variable changes.
std::optional<std::string_view> EnvValue(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string_view(v);
}

// A decimal count with an optional sign, as the variable's syntax allows;
// negative counts are refused by the caller.
std::optional<int64_t> ParseCount(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so n never passes INT64_MAX. With n = 922337203685477580 a digit 7
    // still fits, but for 8 the quotient drops to 922337203685477579 and the count is refused.
    if (n > (static_cast<uint64_t>(INT64_MAX) - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  // So "-0" reads as 0, while "-1" gives nullopt.
  if (negative && n != 0) return std::nullopt;
  return static_cast<int64_t>(n);
}

}  // namespace

int64_t SoftMemoryLimit() { return g_soft_limit.load(std::memory_order_relaxed); }

void SetSoftMemoryLimit(int64_t bytes) { g_soft_limit.store(bytes, std::memory_order_relaxed); }

uint64_t PhysicalMemory() {
#if defined(__APPLE__)
  uint64_t size = 0;
  size_t len = sizeof size;
  if (sysctlbyname("hw.memsize", &size, &len, nullptr, 0) != 0) return 0;
  return size;
#else
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
#endif
}

int64_t DefaultMemoryLimit(uint64_t physical_bytes) {
  if (physical_bytes == 0) return kNoMemoryLimit;
  return static_cast<int64_t>(static_cast<double>(physical_bytes) * kLimitFraction);
}

std::optional<int64_t> ParseMemoryLimit(std::string_view value) {
  if (value.empty() || value == "off") return kNoMemoryLimit;
  const char last = value.back();
  if (last >= '0' && last <= '9') return ParseCount(value);
  if (last != 'B' || value.size() < 2) return std::nullopt;
  const char before = value[value.size() - 2];
  if (before >= '0' && before <= '9') return ParseCount(value.substr(0, value.size() - 1));
  // A binary unit takes three characters and needs at least one more in front, so "MiB" alone ends
  // here.
  if (before != 'i' || value.size() < 4) return std::nullopt;
  int power;
  switch (value[value.size() - 3]) {
    case 'K': power = 1; break;
    case 'M': power = 2; break;
    case 'G': power = 3; break;
    case 'T': power = 4; break;
    default: return std::nullopt;
  }
  auto count = ParseCount(value.substr(0, value.size() - 3));
  if (!count) return std::nullopt;
  const uint64_t unit = uint64_t{1} << (10 * power);
  const uint64_t n = static_cast<uint64_t>(*count);
  // Dividing avoids a product that could wrap: for TiB the quotient is 8388607, so 8388607TiB
  // passes and 8388608TiB gives nullopt.
  if (n > static_cast<uint64_t>(INT64_MAX) / unit) return std::nullopt;
  return static_cast<int64_t>(n * unit);
}

base::Status ConfigureRuntime() {
  if (auto env = EnvValue("GOMEMLIMIT")) {
    auto limit = ParseMemoryLimit(*env);
    if (!limit) {
      return base::Error(fmt::format(
          "malformed GOMEMLIMIT {}: want a byte count with an optional B, KiB, MiB, GiB or TiB suffix, or \"off\"",
          base::quote(*env)));
    }
    SetSoftMemoryLimit(*limit);
    return {};
  }
  // When the memory reads as 0 the stored limit is left untouched, which is kNoMemoryLimit unless
  // something set it earlier.
  if (const uint64_t physical = PhysicalMemory(); physical > 0) SetSoftMemoryLimit(DefaultMemoryLimit(physical));
  return {};
}

MemoryLimitInfo DescribeMemoryLimit(int64_t limit, std::optional<std::string_view> gomemlimit,
                                    uint64_t physical_bytes) {
  if (limit == kNoMemoryLimit) return {limit, "unset (system memory could not be detected)"};
  if (gomemlimit && !gomemlimit->empty()) return {limit, fmt::format("GOMEMLIMIT={}", *gomemlimit)};
  return {limit, fmt::format("{:.0f}% of {} MiB system RAM; override with GOMEMLIMIT", kLimitFraction * 100,
                             physical_bytes / kMiB)};
}

MemoryLimitInfo MemoryLimit() {
  return DescribeMemoryLimit(SoftMemoryLimit(), EnvValue("GOMEMLIMIT"), PhysicalMemory());
}

std::string MemoryLimitLine(const MemoryLimitInfo& info) {
  if (info.limit == kNoMemoryLimit) return "no soft memory limit — " + info.reason;
  return fmt::format("soft memory limit {} MiB ({})", info.limit / static_cast<int64_t>(kMiB), info.reason);
}

std::string MemoryLimitLine() { return MemoryLimitLine(MemoryLimit()); }

}  // namespace tarvo::bootstrap
