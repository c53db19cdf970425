// Finding the top-level function bodies of a Go file from its tokens alone,
// without a syntax tree: Go's lexical rules (strings, raw strings, runes,
// comments and the semicolons a line end inserts) are enough to tell where
// a declaration's body starts and ends in a file that compiles.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/goextractor/walker.h"

namespace tarvo::goextractor {
namespace {

bool scanWordByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

// A token that ends a statement when a line ends after it (the Go rule of
// semicolon insertion): a word that is not one of the keywords that cannot
// end one, a literal, ")", "]", "}", "++" and "--".
bool scanWordEndsStatement(std::string_view w) {
  static constexpr std::string_view kOpen[] = {"chan",    "const",  "default", "defer", "else",      "for",
                                               "func",    "go",     "goto",    "if",    "import",    "interface",
                                               "map",     "package", "range",  "select", "struct",   "switch",
                                               "type",    "var",    "case"};
  for (std::string_view k : kOpen) {
    if (w == k) return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::pair<uint32_t, uint32_t>>> scanGoBodyInsides(std::string_view src) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  const size_t n = src.size();
  if (n >= UINT32_MAX) return std::nullopt;
  // depth counts every open (, [ and {; the scan of a declaration's head
  // (after a top-level "func") looks for the first "{" at the depth the
  // "func" stood at that does not open a struct or interface type.
  int depth = 0;
  bool endsStatement = false;  // the last token ends a statement at a line end
  bool statementStart = true;  // the next token starts a top-level declaration
  enum class Mode { kTop, kHead, kBody } mode = Mode::kTop;
  std::string_view lastWord;  // the last token when it was a word
  uint32_t bodyOpen = 0;
  auto lineEnd = [&] {
    if (!endsStatement) return;
    endsStatement = false;
    if (depth != 0) return;
    if (mode == Mode::kHead) mode = Mode::kTop;  // a declaration without a body
    statementStart = true;
  };
  size_t i = 0;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(src[i]);
    if (c == '\n') {
      lineEnd();
      ++i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && src[i + 1] == '/') {
      while (i < n && src[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && src[i + 1] == '*') {
      const size_t close = src.find("*/", i + 2);
      if (close == std::string_view::npos) return std::nullopt;
      // A comment that spans lines ends the line as a line end does.
      if (src.substr(i, close - i).find('\n') != std::string_view::npos) lineEnd();
      i = close + 2;
      continue;
    }
    const bool wasStart = statementStart;
    statementStart = false;
    std::string_view word;
    if (c == '"' || c == '\'') {
      size_t j = i + 1;
      while (j < n && src[j] != static_cast<char>(c)) {
        if (src[j] == '\n') return std::nullopt;
        j += src[j] == '\\' ? 2 : 1;
      }
      if (j >= n) return std::nullopt;
      i = j + 1;
      endsStatement = true;
    } else if (c == '`') {
      const size_t close = src.find('`', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      i = close + 1;
      endsStatement = true;
    } else if (scanWordByte(c)) {
      size_t j = i;
      while (j < n && scanWordByte(static_cast<unsigned char>(src[j]))) ++j;
      word = src.substr(i, j - i);
      i = j;
      endsStatement = scanWordEndsStatement(word);
      if (mode == Mode::kTop && depth == 0 && wasStart && word == "func") mode = Mode::kHead;
    } else if (c == '(' || c == '[' || c == '{') {
      if (c == '{' && mode == Mode::kHead && depth == 0 && lastWord != "struct" && lastWord != "interface") {
        mode = Mode::kBody;
        bodyOpen = static_cast<uint32_t>(i);
      }
      ++depth;
      ++i;
      endsStatement = false;
    } else if (c == ')' || c == ']' || c == '}') {
      if (--depth < 0) return std::nullopt;
      if (c == '}' && depth == 0 && mode == Mode::kBody) {
        mode = Mode::kTop;
        if (i > bodyOpen + 1) out.emplace_back(bodyOpen + 1, static_cast<uint32_t>(i));
      }
      ++i;
      endsStatement = true;
    } else {
      // "++" and "--" end a statement; every other operator continues one.
      const bool step = (c == '+' || c == '-') && i + 1 < n && src[i + 1] == static_cast<char>(c);
      if (c == ';' && depth == 0) {
        if (mode == Mode::kHead) mode = Mode::kTop;
        statementStart = true;
      }
      i += step ? 2 : 1;
      endsStatement = step;
    }
    lastWord = word;
  }
  if (depth != 0 || mode == Mode::kBody) return std::nullopt;
  return out;
}

}  // namespace tarvo::goextractor
