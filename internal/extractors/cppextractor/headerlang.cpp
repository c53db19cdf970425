#include "internal/extractors/cppextractor/headerlang.h"

#include <unordered_map>
#include <unordered_set>

#include "internal/base/path.h"
#include "internal/base/str.h"
#include "internal/extractors/cppextractor/cpp.h"

namespace tarvo::cppextractor {

namespace {

bool isIdentByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view skipBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  return s;
}

// The word at the start of s and what follows it; "" when s does not begin
// with one.
bool takeWord(std::string_view& s, std::string_view word) {
  if (!s.starts_with(word) || (s.size() > word.size() && isIdentByte(s[word.size()]))) return false;
  s.remove_prefix(word.size());
  return true;
}

// A line (blanks stripped in front) that only C++ begins so.
bool cppOnlyLine(std::string_view line) {
  std::string_view rest = line;
  if (takeWord(rest, "namespace")) {
    rest = skipBlanks(rest);
    return rest.empty() || rest.front() == '{' || isIdentByte(rest.front());
  }
  if (takeWord(rest, "template")) return skipBlanks(rest).starts_with("<");
  if (takeWord(rest, "class")) {
    rest = skipBlanks(rest);
    return !rest.empty() && (isIdentByte(rest.front()) && !(rest.front() >= '0' && rest.front() <= '9'));
  }
  if (takeWord(rest, "using")) return takeWord(rest = skipBlanks(rest), "namespace");
  for (const std::string_view access : {"public", "private", "protected"}) {
    rest = line;
    if (takeWord(rest, access)) {
      rest = skipBlanks(rest);
      return rest.starts_with(":") && !rest.starts_with("::");
    }
  }
  return false;
}

// The include text of a line that (blanks stripped) begins with "#",
// after its style character; "" when the line is no include.
std::string includeOf(std::string_view line) {
  std::string_view rest = skipBlanks(line.substr(1));
  if (!takeWord(rest, "include")) return {};
  rest = skipBlanks(rest);
  if (rest.empty() || (rest.front() != '"' && rest.front() != '<')) return {};
  const char close = rest.front() == '"' ? '"' : '>';
  const size_t end = rest.find(close, 1);
  if (end == std::string_view::npos || end == 1) return {};
  return std::string(rest.substr(0, end));
}

}  // namespace

headerEvidence readHeaderEvidence(std::string_view src) {
  headerEvidence out;
  bool inComment = false;
  for (size_t at = 0; at < src.size();) {
    size_t nl = src.find('\n', at);
    if (nl == std::string_view::npos) nl = src.size();
    std::string_view line = src.substr(at, nl - at);
    at = nl + 1;
    if (inComment) {
      const size_t close = line.find("*/");
      if (close == std::string_view::npos) continue;
      inComment = false;
      line = line.substr(close + 2);
    }
    line = skipBlanks(line);
    if (line.starts_with("/*")) {
      const size_t close = line.find("*/", 2);
      if (close == std::string_view::npos) {
        inComment = true;
        continue;
      }
      line = skipBlanks(line.substr(close + 2));
    } else if (const size_t open = line.find("/*"); open != std::string_view::npos &&
                                                     line.find("*/", open + 2) == std::string_view::npos) {
      inComment = true;  // the code before it is read below
      line = line.substr(0, open);
    }
    if (line.starts_with("#")) {
      if (std::string inc = includeOf(line); !inc.empty()) out.includes.push_back(std::move(inc));
    } else if (!out.cppText && cppOnlyLine(line)) {
      out.cppText = true;
    }
  }
  return out;
}

void refineHeaderLanguages(const std::vector<std::string>& parsed, std::vector<std::string>& langs,
                           const std::vector<headerEvidence>& evidence) {
  // Every plain header by its path, and by each slash suffix of it that no
  // other header shares (the empty text marks a shared suffix).
  std::unordered_map<std::string, size_t, base::StrHash, base::StrEq> byPath;
  std::unordered_map<std::string, size_t, base::StrHash, base::StrEq> bySuffix;
  constexpr size_t kShared = static_cast<size_t>(-1);
  for (size_t i = 0; i < parsed.size(); ++i) {
    if (!isPlainHeader(parsed[i])) continue;
    byPath.emplace(parsed[i], i);
    std::string_view p = parsed[i];
    for (size_t slash = 0;;) {
      auto [it, added] = bySuffix.emplace(std::string(p.substr(slash)), i);
      if (!added && it->second != i) it->second = kShared;
      const size_t next = p.find('/', slash);
      if (next == std::string_view::npos) break;
      slash = next + 1;
    }
  }
  auto resolve = [&](const std::string& includer, const std::string& inc) -> size_t {
    const std::string_view text = std::string_view(inc).substr(1);
    if (inc.front() == '"') {
      const std::string dir = base::path::dir(includer);
      const std::string joined = base::path::clean(dir == "." ? std::string(text) : dir + "/" + std::string(text));
      if (auto it = byPath.find(joined); it != byPath.end()) return it->second;
    } else if (text.find('/') == std::string_view::npos) {
      return kShared;
    }
    const std::string cleaned = base::path::clean(std::string(text));
    if (cleaned.starts_with("..")) return kShared;
    auto it = bySuffix.find(cleaned);
    return it == bySuffix.end() ? kShared : it->second;
  };
  // The files read as C++ before any include is followed.
  std::vector<uint8_t> cpp(parsed.size(), 0);
  for (size_t i = 0; i < parsed.size(); ++i) {
    if (isPlainHeader(parsed[i]) && langs[i] == "c" && evidence[i].cppText) langs[i] = "cpp";
    cpp[i] = langs[i] == "cpp";
  }
  for (size_t i = 0; i < parsed.size(); ++i) {
    if (!cpp[i]) continue;
    for (const std::string& inc : evidence[i].includes) {
      const size_t h = resolve(parsed[i], inc);
      if (h != kShared) langs[h] = "cpp";
    }
  }
}

}  // namespace tarvo::cppextractor
