#include "internal/orphans/declspan.h"

#include <algorithm>
#include <cstring>

namespace tarvo::orphans {

namespace {

// A declaration head longer than this many lines is no head: the scan
// gives up and the declaration ends at its name's line.
constexpr int kMaxHeadLines = 64;

bool spanBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool spanIdentByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u >= 0x80;
}

size_t spanLineEnd(std::string_view src, size_t p) {
  const size_t nl = src.find('\n', p);
  return nl == std::string_view::npos ? src.size() : nl;
}

size_t spanLineStart(std::string_view src, size_t p) {
  if (p == 0) return 0;
  const size_t nl = src.rfind('\n', p - 1);
  return nl == std::string_view::npos ? 0 : nl + 1;
}

// The first byte that is no blank from p on the line; the line's end when
// there is none.
size_t spanFirstNonBlank(std::string_view src, size_t p, size_t end) {
  while (p < end && spanBlank(src[p])) ++p;
  return p;
}

// The first non-blank byte of the first line after the line feed at nl
// that holds anything; npos at the end of the text.
size_t spanNextFilledLine(std::string_view src, size_t nl) {
  for (size_t q = nl + 1; q < src.size();) {
    const size_t end = spanLineEnd(src, q);
    const size_t f = spanFirstNonBlank(src, q, end);
    if (f < end) return f;
    q = end + 1;
  }
  return std::string_view::npos;
}

// Whether the line feed at nl lies inside a declaration's head: its line
// ends in an operator or an opening bracket, or the next line goes on with
// one, a body brace on a line of its own or a clause of the head.
bool spanHeadContinues(std::string_view src, size_t nl) {
  size_t p = nl;
  while (p > 0 && spanBlank(src[p - 1])) --p;
  if (p > 0 && src[p - 1] != '\n' && std::strchr(",(=+-*/.|&<>?:", src[p - 1]) != nullptr) return true;
  const size_t q = spanNextFilledLine(src, nl);
  if (q == std::string_view::npos) return false;
  const std::string_view rest = src.substr(q);
  if (std::strchr("{.:?=|&+,)]", rest[0]) != nullptr) return true;
  if (rest.starts_with("->") || rest.starts_with("=>")) return true;
  for (std::string_view word : {"where", "extends", "implements", "throws", "with", "requires", "permits"}) {
    if (rest.starts_with(word) && (rest.size() == word.size() || !spanIdentByte(rest[word.size()]))) return true;
  }
  return false;
}

const structureMark* spanFirstAfter(std::span<const structureMark> marks, size_t p) {
  return std::lower_bound(marks.data(), marks.data() + marks.size(), p,
                          [](const structureMark& m, size_t at) { return m.at < at; });
}

size_t spanBraceEnd(std::string_view src, std::span<const structureMark> marks, size_t name) {
  const structureMark* end = marks.data() + marks.size();
  int depth = 0;
  int lines = 0;
  for (const structureMark* m = spanFirstAfter(marks, name + 1); m != end; ++m) {
    switch (m->c) {
      case '(':
      case '[':
        ++depth;
        break;
      case ')':
      case ']':
        if (depth == 0) return m->at;  // the enclosing brackets close
        --depth;
        break;
      case '}':
        if (depth == 0) return m->at;  // the enclosing body closes
        break;
      case ';':
        if (depth == 0) return m->at + 1;
        break;
      case '\n':
        if (++lines > kMaxHeadLines) return spanLineEnd(src, name);
        if (depth == 0 && !spanHeadContinues(src, m->at)) return m->at;
        break;
      case '{': {
        if (depth > 0) break;
        int braces = 0;
        for (; m != end; ++m) {
          if (m->c == '{') {
            ++braces;
          } else if (m->c == '}' && --braces == 0) {
            return m->at + 1;
          }
        }
        return src.size();
      }
      default:
        break;
    }
  }
  return src.size();
}

size_t spanIndentEnd(std::string_view src, std::span<const structureMark> marks, size_t name) {
  const size_t start = spanLineStart(src, name);
  const size_t indent = spanFirstNonBlank(src, start, spanLineEnd(src, start)) - start;
  const structureMark* end = marks.data() + marks.size();
  int depth = 0;
  for (const structureMark* m = spanFirstAfter(marks, name + 1); m != end; ++m) {
    switch (m->c) {
      case '(':
      case '[':
      case '{':
        ++depth;
        break;
      case ')':
      case ']':
      case '}':
        if (depth == 0) return m->at;
        --depth;
        break;
      case '\n': {
        if (depth > 0) break;
        // The next line that holds code; blank and comment lines between
        // belong to neither side.
        size_t q = m->at + 1;
        size_t first = std::string_view::npos;
        while (q < src.size()) {
          const size_t lineEnd = spanLineEnd(src, q);
          const size_t f = spanFirstNonBlank(src, q, lineEnd);
          if (f < lineEnd && src[f] != '#') {
            first = f;
            break;
          }
          q = lineEnd + 1;
        }
        if (first == std::string_view::npos) return m->at;
        if (first - q <= indent) return m->at;
        // The line feeds of the lines skipped need no second look.
        while (m + 1 != end && m[1].at < q) ++m;
        break;
      }
      default:
        break;
    }
  }
  return src.size();
}

}  // namespace

size_t declarationEnd(std::string_view src, lexRules::span style, std::span<const structureMark> marks,
                      size_t name) {
  switch (style) {
    case lexRules::braces:
      return spanBraceEnd(src, marks, name);
    case lexRules::indentation:
      return spanIndentEnd(src, marks, name);
    default:
      return spanLineEnd(src, name);
  }
}

}  // namespace tarvo::orphans
