#include "internal/extractors/tsutil/nesting.h"

#include <atomic>

namespace tarvo::tsutil {

namespace {
std::atomic<uint32_t> nesting_limit{kMaxNestingDepth};
}  // namespace

uint32_t NestingLimit() { return nesting_limit.load(std::memory_order_relaxed); }

ScopedNestingLimit::ScopedNestingLimit(uint32_t limit) : was_(nesting_limit.exchange(limit)) {}
ScopedNestingLimit::~ScopedNestingLimit() { nesting_limit.store(was_); }

std::vector<TSRange> TooDeepRanges(std::string_view src) {
  const uint32_t limit = NestingLimit();
  std::vector<TSRange> out;
  const auto size = static_cast<uint32_t>(src.size());
  // Each line's first byte and the depth at it, so that a range can begin
  // where the construct that went too deep began.
  std::vector<uint32_t> lineStart{0};
  std::vector<uint32_t> lineDepth{0};
  uint32_t depth = 0;
  bool inside = false;      // within a range being left out
  uint32_t insideBase = 0;  // the depth at the start of its first line
  size_t firstFree = 0;     // the first line after the last range
  // Ends the line at byte at (a line feed) and begins the next one.
  auto newLine = [&](uint32_t at) {
    lineStart.push_back(at + 1);
    lineDepth.push_back(depth);
  };
  auto skipLine = [&](uint32_t at) {
    while (at < size && src[at] != '\n') ++at;
    return at;
  };
  for (uint32_t at = 0; at < size;) {
    const char c = src[at];
    const char next = at + 1 < size ? src[at + 1] : '\0';
    if (c == '\n') {
      newLine(at);
      ++at;
    } else if ((c == '/' && next == '/') || c == '#') {
      at = skipLine(at);
    } else if (c == '/' && next == '*') {
      at += 2;
      while (at < size && !(src[at] == '*' && at + 1 < size && src[at + 1] == '/')) {
        if (src[at] == '\n') newLine(at);
        ++at;
      }
      at = at < size ? at + 2 : size;
    } else if (c == '"' || c == '\'' || c == '`') {
      ++at;
      while (at < size && src[at] != c && src[at] != '\n') {
        const bool escape = src[at] == '\\' && at + 1 < size && src[at + 1] != '\n';
        at += escape ? 2 : 1;
      }
      if (at < size && src[at] == c) ++at;
    } else if (c == '\\') {
      at += next != '\0' && next != '\n' ? 2 : 1;
    } else if (c == '(' || c == '[' || c == '{') {
      if (++depth > limit && !inside) {
        // The construct began on the first of the lines before that each
        // begin more than one bracket deeper than the one before them (a
        // statement nested thousands deep over lines, a run of lines that
        // each leave brackets open; one bracket a line is how bodies nest).
        size_t first = lineStart.size() - 1;
        while (first > firstFree && lineDepth[first] > lineDepth[first - 1] + 1) --first;
        out.push_back({{static_cast<uint32_t>(first), 0}, {}, lineStart[first], size});
        inside = true;
        insideBase = lineDepth[first];
      }
      ++at;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth > 0) --depth;
      ++at;
      if (inside && depth <= insideBase) {
        // The statement's ";" goes with it, also on a line of its own: a
        // body left with a ";" alone is no statement to some grammars.
        uint32_t end = at;
        for (uint32_t next = at; next < size; ++next) {
          const char n = src[next];
          if (n == ';') {
            end = next + 1;
          } else if (n != ' ' && n != '\t' && n != '\r' && n != '\n') {
            break;
          }
        }
        for (; at < end; ++at) {
          if (src[at] == '\n') newLine(at);
        }
        out.back().end_byte = at;
        out.back().end_point = {static_cast<uint32_t>(lineStart.size() - 1), at - lineStart.back()};
        inside = false;
        firstFree = lineStart.size();
      }
    } else {
      ++at;
    }
  }
  if (inside) {
    out.back().end_byte = size;
    out.back().end_point = {static_cast<uint32_t>(lineStart.size() - 1), size - lineStart.back()};
  }
  return out;
}

}  // namespace tarvo::tsutil
