// How deep a source nests its brackets, read before any parse. A grammar's
// error recovery costs, for each token it passes over, time that grows with
// the brackets open around it, and every walk of the tree a frame or a stack
// entry per level: a file nested thousands of levels deep (machine-made or
// hostile: 100,000 nested `[`, thousands of lines of unclosed calls) would
// take minutes. The construct that nests deeper than kMaxNestingDepth is
// left out of the parse, the rest of the file read as usual.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace tarvo::tsutil {

// Far above what people write (the deepest file of the bench corpora, some
// 220,000 files in every language read, nests 379 levels by this count, a
// generated table whose comments hold unclosed parentheses), low enough that
// error recovery at that depth stays cheap.
inline constexpr uint32_t kMaxNestingDepth = 1000;

// The nesting limit in force: kMaxNestingDepth but under a
// ScopedNestingLimit.
uint32_t NestingLimit();

// Sets the nesting limit of every parse while it lives: for the tests and
// benchmarks that measure the walks on input nested deeper than a run reads.
// One at a time; not for use while extractions run.
class ScopedNestingLimit {
 public:
  explicit ScopedNestingLimit(uint32_t limit);
  ~ScopedNestingLimit();
  ScopedNestingLimit(const ScopedNestingLimit&) = delete;
  ScopedNestingLimit& operator=(const ScopedNestingLimit&) = delete;

 private:
  uint32_t was_;
};

// The ranges of src holding the constructs that nest deeper than the limit,
// in ascending order: each from the start of the line its construct begins
// on (the first of the lines before the bracket that passes the limit that
// each begin more than one bracket deeper than the line before them: a
// statement nested thousands deep over many lines, a run of lines that each
// leave brackets open) to the bracket that brings the depth back to what it
// was at that line's start (and a ";" after it), or to the end of the file. What is left reads
// as code without that construct. One pass over src: (), [] and {} count
// alike, outside comments (//, /* */, #) and quoted strings ("…", '…', `…`,
// each ending with its line); a backslash escapes the character after it.
// A count that is off by a bracket here and there (a regular expression's
// group, a Rust lifetime) only moves the limit.
std::vector<TSRange> TooDeepRanges(std::string_view src);

}  // namespace tarvo::tsutil
