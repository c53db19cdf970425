/*
 * Decides whether a source file's bytes are worth extracting and keeps count of the files left
 * out. Guard::Read refuses a file over the size limit, and the bytes it does return go on to
 * Guard::Check, which asks Judge for a verdict and bumps the matching counter. CoverageFact later
 * turns those counters into one fact. A process-wide pointer, set while a ScopedLimits lives,
 * replaces the limits of guards built in that time and those ReadSource uses.
 */
#include "internal/extractors/sourceguard/sourceguard.h"

#include <sys/stat.h>

#include <cstring>

#include <fmt/format.h>

#include "internal/base/utf8.h"
#include "internal/extractors/extcoverage/extcoverage.h"
#include "internal/factpath/factpath.h"

namespace tarvo::sourceguard {

namespace {

// A byte that text never holds: a control character other than white space.
bool isControl(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') || c == 0x7f;
}

// The bytes of the lines of src longer than the limit.
size_t longLineBytes(std::string_view src, const Limits& limits) {
  const char* const begin = src.data();
  const char* const end = begin + src.size();
  const char* line = begin;
  size_t long_bytes = 0;
  while (true) {
    const auto* nl = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
    const char* stop = nl != nullptr ? nl : end;
    // The line feed is not part of the length but a carriage return is: with a limit of 4,
    // "abcd\r\n" has a line of 5 bytes and adds 5.
    if (const auto length = static_cast<size_t>(stop - line); length > limits.max_line_bytes) long_bytes += length;
    if (nl == nullptr) break;
    line = nl + 1;
  }
  return long_bytes;
}

// Whether the long lines of src mark it as minified or generated code: the
// file is large and they are most of it, or its name says it is minified
// and it has one. A name alone is no proof: `Vagrantfile.min.erb` is a
// minimal template of a few short lines, written by hand.
bool minified(std::string_view file, std::string_view src, const Limits& limits) {
  const size_t long_bytes = longLineBytes(src, limits);
  if (long_bytes == 0) return false;
  if (NamedMinified(file)) return true;
  if (src.size() < limits.min_minified_bytes) return false;
  // Multiplying avoids the rounding of a division, and the comparison is strict: at 50 percent, 8
  // long bytes of 15 give 800 > 750 and count as minified, while 8 of 16 give 800 > 800 and do
  // not.
  return limits.long_line_percent == 0 || long_bytes * 100 > size_t{limits.long_line_percent} * src.size();
}

}  // namespace

bool IsBinary(std::string_view src) {
  if (std::memchr(src.data(), '\0', src.size()) != nullptr) return true;
  size_t other = 0;
  for (size_t at = 0; at < src.size();) {
    const auto c = static_cast<unsigned char>(src[at]);
    if (c < 0x80) {
      other += isControl(c) ? 1 : 0;
      ++at;
      continue;
    }
    const base::DecodedRune r = base::decode_rune(src.substr(at));
    // Width 1 tells a byte that failed to decode from a properly encoded U+FFFD, which takes three
    // bytes and is text.
    if (r.rune == base::kRuneError && r.width == 1) ++other;
    at += r.width;
  }
  // Exactly half is still text, and so is an empty file (0 > 0 is false).
  return other * 2 > src.size();
}

bool NamedMinified(std::string_view file) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  std::string_view base = file.substr(file.rfind('/') + 1);
  const size_t first = base.find('.');
  if (first == std::string_view::npos) return false;
  base.remove_prefix(first + 1);
  // The parts between the first dot and the last one (the extension).
  while (true) {
    const size_t dot = base.find('.');
    // What is left here is the extension, which is never compared: "app.3f2a.min.mjs" matches at
    // its second part, "bundler.min" not at all.
    if (dot == std::string_view::npos) return false;
    const std::string_view part = base.substr(0, dot);
    if (part == "min" || part == "bundle") return true;
    base.remove_prefix(dot + 1);
  }
}

Verdict Judge(std::string_view file, std::string_view src, const Limits& limits) {
  if (IsBinary(src)) return Verdict::kBinary;
  if (minified(file, src, limits)) return Verdict::kLongLine;
  return src.size() > limits.max_file_bytes ? Verdict::kTooLarge : Verdict::kRead;
}

namespace {
// Not owned: points into the living ScopedLimits, null when there is none.
std::atomic<const Limits*> scoped_limits{nullptr};
}  // namespace

ScopedLimits::ScopedLimits(Limits limits) : limits_(limits) { scoped_limits.store(&limits_); }
// Resets to null rather than to an earlier pointer, so scopes cannot be nested.
ScopedLimits::~ScopedLimits() { scoped_limits.store(nullptr); }

Guard::Guard(std::string_view tag, std::string_view coverage, Limits limits)
    : tag_(tag), coverage_(coverage), limits_(limits) {
  // Copied, so the guard keeps these limits even after the scope ends.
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
  // Other errors pass through uncounted; only a file over the limit is a skip.
  if (data.ok() || !data.error().is(factpath::kErrTooLarge)) return data;
  too_large_.fetch_add(1, std::memory_order_relaxed);
  uint64_t size = 0;
  struct stat st;
  // The size serves the log line alone: if the lookup fails, the file is still skipped and
  // reported with 0 bytes.
  if (auto path = factpath::InRoot(root, file); path.ok() && ::stat(path->c_str(), &st) == 0) {
    size = static_cast<uint64_t>(st.st_size);
  }
  return base::Error::with_cause(oversizedLine(tag_, file, size, limits_.max_file_bytes), kErrSkipped);
}

// Call once per file whose bytes were obtained; a file Read has refused is already counted.
std::optional<std::string> Guard::Check(std::string_view file, std::string_view src) {
  switch (Judge(file, src, limits_)) {
    case Verdict::kRead:
      read_.fetch_add(1, std::memory_order_relaxed);
      return std::nullopt;
    case Verdict::kBinary:
      binary_.fetch_add(1, std::memory_order_relaxed);
      return fmt::format("{} skipping binary file {}", tag_, file);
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
  // The counters are loaded one by one, so the numbers agree with each other only once the workers
  // are done.
  if (Skipped() == 0) return std::nullopt;
  extcoverage::Causes causes;
  if (const int64_t n = binary_.load(); n > 0) causes.emplace("binary", n);
  if (const int64_t n = long_lines_.load(); n > 0) causes.emplace("long_line", n);
  if (const int64_t n = too_large_.load(); n > 0) causes.emplace("oversized_file", n);
  return extcoverage::Fact(root, coverage_, "source_file", read_.load(), causes);
}

}  // namespace tarvo::sourceguard
