#include "internal/extractors/sourceguard/sourceguard.h"

#include <sys/stat.h>

#include <cstring>

#include <fmt/format.h>

#include "internal/extractors/extcoverage/extcoverage.h"
#include "internal/factpath/factpath.h"

namespace tarvo::sourceguard {

Verdict Judge(std::string_view src, const Limits& limits) {
  const char* const begin = src.data();
  const char* const end = begin + src.size();
  const char* line = begin;
  size_t long_bytes = 0;
  while (true) {
    const auto* nl = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
    const char* stop = nl != nullptr ? nl : end;
    if (const auto length = static_cast<size_t>(stop - line); length > limits.max_line_bytes) {
      if (limits.long_line_percent == 0) return Verdict::kLongLine;
      long_bytes += length;
    }
    if (nl == nullptr) break;
    line = nl + 1;
  }
  if (long_bytes > 0 && long_bytes * 100 > size_t{limits.long_line_percent} * src.size()) return Verdict::kLongLine;
  return src.size() > limits.max_file_bytes ? Verdict::kTooLarge : Verdict::kRead;
}

namespace {
std::atomic<const Limits*> scoped_limits{nullptr};
}  // namespace

ScopedLimits::ScopedLimits(Limits limits) : limits_(limits) { scoped_limits.store(&limits_); }
ScopedLimits::~ScopedLimits() { scoped_limits.store(nullptr); }

Guard::Guard(std::string_view tag, std::string_view coverage, Limits limits)
    : tag_(tag), coverage_(coverage), limits_(limits) {
  if (const Limits* scoped = scoped_limits.load()) limits_ = *scoped;
}

base::Result<std::string> ReadSource(std::string_view root, std::string_view file) {
  const Limits* scoped = scoped_limits.load();
  return factpath::ReadInRootAtMost(root, file, (scoped != nullptr ? *scoped : kCodeLimits).max_file_bytes);
}

namespace {

std::string oversizedLine(std::string_view tag, std::string_view file, uint64_t size, size_t limit) {
  return fmt::format("{} skipping oversized file {} ({} bytes, over {})", tag, file, size, limit);
}

}  // namespace

base::Result<std::string> Guard::Read(std::string_view root, std::string_view file) {
  auto data = factpath::ReadInRootAtMost(root, file, limits_.max_file_bytes);
  if (data.ok() || !data.error().is(factpath::kErrTooLarge)) return data;
  too_large_.fetch_add(1, std::memory_order_relaxed);
  uint64_t size = 0;
  struct stat st;
  if (auto path = factpath::InRoot(root, file); path.ok() && ::stat(path->c_str(), &st) == 0) {
    size = static_cast<uint64_t>(st.st_size);
  }
  return base::Error::with_cause(oversizedLine(tag_, file, size, limits_.max_file_bytes), kErrSkipped);
}

std::optional<std::string> Guard::Check(std::string_view file, std::string_view src) {
  switch (Judge(src, limits_)) {
    case Verdict::kRead:
      read_.fetch_add(1, std::memory_order_relaxed);
      return std::nullopt;
    case Verdict::kLongLine:
      long_lines_.fetch_add(1, std::memory_order_relaxed);
      return fmt::format("{} skipping minified/bundled file {}", tag_, file);
    case Verdict::kTooLarge:
      too_large_.fetch_add(1, std::memory_order_relaxed);
      return oversizedLine(tag_, file, src.size(), limits_.max_file_bytes);
  }
  return std::nullopt;
}

std::optional<facts::Fact> Guard::CoverageFact(std::string_view root) const {
  if (Skipped() == 0) return std::nullopt;
  extcoverage::Causes causes;
  if (const int64_t n = long_lines_.load(); n > 0) causes.emplace("long_line", n);
  if (const int64_t n = too_large_.load(); n > 0) causes.emplace("oversized_file", n);
  return extcoverage::Fact(root, coverage_, "source_file", read_.load(), causes);
}

}  // namespace tarvo::sourceguard
