// The guard every extractor puts in front of a source file: bytes that are
// not text (an image, an archive, random bytes under a source file's name)
// are binary; a large file made mostly of lines far longer than people write,
// or one with such a line whose name says it is minified or bundled, is
// minified, bundled or generated code; and a file far larger than people write is left out too,
// so one such file never costs a run its time or memory. A small file with
// a long literal (an inline SVG path, a data URL) is hand-written and read.
// A skip is logged once, naming the file, and counted in the extractor's
// coverage fact; it is never silent.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "internal/facts/fact.h"

namespace tarvo::sourceguard {

// The cause of a read error that stands for a skip, for readers that hand
// the bytes of many files on as results (the error's message is the log line).
inline const base::ErrorTag kErrSkipped{"left out by the source guard"};

struct Limits {
  // A line longer than this is a long line.
  size_t max_line_bytes = 0;
  // The file is minified or generated when it has at least min_minified_bytes
  // and its long lines hold more than this percent of its bytes; 0: when it
  // has one. Hand-written code now and then carries one long literal (a
  // table of entities, an embedded icon) among ordinary lines, while
  // minified and generated code is long lines almost throughout.
  unsigned long_line_percent = 0;
  // A smaller file is never judged by its lines: a hand-written component
  // whose inline SVG path is most of its bytes is still a few KB, a
  // minified library tens of KB or more, and reading a small file costs
  // little whatever its lines.
  size_t min_minified_bytes = 0;
  // Far above any hand-written file: a multi-megabyte amalgamated library
  // or a generated parser kept in the repository on purpose is still read.
  size_t max_file_bytes = 0;
};

// Files smaller than this are never taken for minified code by their lines:
// twice the largest hand-written component with long literal lines met in
// the TypeScript corpora (an 18 KB story file whose SVG lines are half its
// bytes), while real bundles and minified libraries are larger.
inline constexpr size_t kMinMinifiedBytes = size_t{32} << 10;

// The limits of the code extractors.
inline constexpr Limits kCodeLimits{.max_line_bytes = 20'000,
                                    .long_line_percent = 50,
                                    .min_minified_bytes = kMinMinifiedBytes,
                                    .max_file_bytes = size_t{64} << 20};

enum class Verdict { kRead, kBinary, kLongLine, kTooLarge };

// Whether src is binary: it holds a NUL byte, or more than half of its bytes
// are not text (not valid UTF-8, or a control character other than white
// space), whatever the file's name. Source text in a legacy encoding (Latin-1
// or GBK comments) stays well under half.
bool IsBinary(std::string_view src);

// Whether the file's name says it is minified or bundled: a part of its base
// name between dots, after the first, is "min" or "bundle" (`jquery.min.js`,
// `main.bundle.js`).
bool NamedMinified(std::string_view file);

// What the limits say of the file named file holding src: binary content
// first, then minified code (a long line, and the name or most of a large
// file in long lines), then size.
Verdict Judge(std::string_view file, std::string_view src, const Limits& limits);

// Sets the limits of every guard made while it lives, whatever its maker
// asks: for the benchmarks that measure the extractors on the very input the
// guard keeps out. One at a time; not for use while extractions run.
class ScopedLimits {
 public:
  explicit ScopedLimits(Limits limits);
  ~ScopedLimits();
  ScopedLimits(const ScopedLimits&) = delete;
  ScopedLimits& operator=(const ScopedLimits&) = delete;

 private:
  Limits limits_;
};

// A source file for a pass that reads it beside the guarded one (a
// pre-pass, an index, a second round): through factpath, and only within
// the code extractors' size limit (the scoped one while ScopedLimits lives),
// judged before anything is read, so no pass reads a file the guard keeps
// out by its size. A larger file is factpath::kErrTooLarge; the guarded
// pass logs and counts it.
base::Result<std::string> ReadSource(std::string_view root, std::string_view file);

// The skips of one extraction: one guard per run, shared by the workers
// that read its files (the counters are atomic).
class Guard {
 public:
  // tag prefixes the log line ("[python-extractor]"); coverage names the
  // coverage fact ("python:source_files", or "python:test_files" for the
  // pass over test files), its text before ":" the extractor.
  Guard(std::string_view tag, std::string_view coverage, Limits limits = kCodeLimits);

  // The bytes of the file under root, read through factpath (inside the
  // repository, a regular file) only when it is within the size limit: a
  // larger file is a skip judged from its size before anything of it is
  // read, so a file of gigabytes costs no memory. A skip is an error whose
  // cause is kErrSkipped and whose message is the log line, counted here;
  // any other error is the read's own. The bytes still go to Check.
  base::Result<std::string> Read(std::string_view root, std::string_view file);

  // Nothing when the file is to be read; else the log line that names it
  // ("[python-extractor] skipping minified/bundled file a.py", "… skipping
  // binary file a.py"), for the caller to log where it logs the file's other
  // messages. Counts either way.
  std::optional<std::string> Check(std::string_view file, std::string_view src);

  // The `extraction` fact named by the coverage name (edge type
  // "source_file": files read as resolved, skips by cause as unresolved)
  // when some file was skipped; nothing otherwise.
  std::optional<facts::Fact> CoverageFact(std::string_view root) const;

  int64_t Skipped() const { return binary_.load() + long_lines_.load() + too_large_.load(); }

 private:
  std::string tag_;
  std::string coverage_;
  Limits limits_;
  std::atomic<int64_t> read_{0};
  std::atomic<int64_t> binary_{0};
  std::atomic<int64_t> long_lines_{0};
  std::atomic<int64_t> too_large_{0};
};

}  // namespace tarvo::sourceguard
