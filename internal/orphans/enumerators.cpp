#include "internal/orphans/enumerators.h"

namespace tarvo::orphans {

namespace {

bool enumeratorsIdentByte(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

// Past the comment, string or character literal that starts at p, or p
// itself when none does.
size_t enumeratorsSkipLiteral(std::string_view text, size_t p) {
  if (text.compare(p, 2, "//") == 0) {
    const size_t nl = text.find('\n', p);
    return nl == std::string_view::npos ? text.size() : nl;
  }
  if (text.compare(p, 2, "/*") == 0) {
    const size_t close = text.find("*/", p + 2);
    return close == std::string_view::npos ? text.size() : close + 2;
  }
  const char quote = text[p];
  if (quote != '"' && quote != '\'') return p;
  for (size_t q = p + 1; q < text.size(); ++q) {
    if (text[q] == '\\') {
      ++q;
    } else if (text[q] == quote || text[q] == '\n') {
      return q + 1;
    }
  }
  return text.size();
}

// Whether p starts a preprocessor line: only blanks before a "#" on it.
bool enumeratorsAtDirective(std::string_view text, size_t p) {
  if (text[p] != '#') return false;
  for (size_t q = p; q > 0; --q) {
    const char c = text[q - 1];
    if (c == '\n') return true;
    if (c != ' ' && c != '\t') return false;
  }
  return true;
}

// Past the preprocessor line that starts at p, its continuations included.
size_t enumeratorsSkipDirective(std::string_view text, size_t p) {
  for (size_t q = p; q < text.size(); ++q) {
    if (text[q] == '\n' && (q == 0 || text[q - 1] != '\\')) return q;
  }
  return text.size();
}

}  // namespace

std::vector<std::string_view> readEnumerators(std::string_view text, size_t from) {
  std::vector<std::string_view> out;
  size_t p = from;
  // The body's opening brace, before the declaration ends.
  for (; p < text.size(); ++p) {
    if (const size_t past = enumeratorsSkipLiteral(text, p); past != p) {
      p = past - 1;
      continue;
    }
    if (text[p] == ';') return {};
    if (text[p] == '{') break;
  }
  if (p >= text.size()) return {};
  int depth = 1;
  bool expectName = true;  // after "{" or a top-level ","
  for (++p; p < text.size();) {
    if (const size_t past = enumeratorsSkipLiteral(text, p); past != p) {
      p = past;
      continue;
    }
    if (enumeratorsAtDirective(text, p)) {
      p = enumeratorsSkipDirective(text, p);
      continue;
    }
    const char c = text[p];
    if (c == '{' || c == '(' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ')' || c == ']') {
      if (--depth == 0) return c == '}' ? out : std::vector<std::string_view>{};
    } else if (c == ',' && depth == 1) {
      expectName = true;
    } else if (enumeratorsIdentByte(c)) {
      size_t q = p;
      while (q < text.size() && enumeratorsIdentByte(text[q])) ++q;
      if (expectName && depth == 1 && !(c >= '0' && c <= '9')) {
        out.push_back(text.substr(p, q - p));
        expectName = false;
      }
      p = q;
      continue;
    }
    ++p;
  }
  return {};
}

}  // namespace tarvo::orphans
