#include "internal/orphans/gohanded.h"

#include <algorithm>
#include <unordered_set>

namespace tarvo::orphans {

namespace {

bool goIdentByte(char ch) {
  const auto u = static_cast<unsigned char>(ch);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u >= 0x80;
}

// The names the file's imports of packages outside the standard library
// bind: the alias, else the path's last element (a major version suffix
// left out). A standard import's path has no dot in its first element; the
// repository's own packages are no other package's.
std::unordered_set<std::string> goOutsidePackages(std::string_view text, const goOwnImport& own) {
  std::unordered_set<std::string> out;
  const auto take = [&](std::string_view spec) {
    while (!spec.empty() && (spec.front() == ' ' || spec.front() == '\t')) spec.remove_prefix(1);
    std::string_view alias;
    if (!spec.starts_with('"')) {
      size_t n = 0;
      while (n < spec.size() && goIdentByte(spec[n])) ++n;
      alias = spec.substr(0, n);
      spec.remove_prefix(n);
      while (!spec.empty() && (spec.front() == ' ' || spec.front() == '\t')) spec.remove_prefix(1);
    }
    if (!spec.starts_with('"')) return;
    const size_t close = spec.find('"', 1);
    if (close == std::string_view::npos) return;
    const std::string_view path = spec.substr(1, close - 1);
    const std::string_view first = path.substr(0, path.find('/'));
    if (first.find('.') == std::string_view::npos || alias == "_" || alias == "." || (own && own(path))) return;
    if (!alias.empty()) {
      out.emplace(alias);
      return;
    }
    std::string_view last = path.substr(path.rfind('/') + 1);
    if (last.size() > 1 && last[0] == 'v' && std::all_of(last.begin() + 1, last.end(), [](char c) {
          return c >= '0' && c <= '9';
        })) {
      const std::string_view rest = path.substr(0, path.rfind('/'));
      last = rest.substr(rest.rfind('/') + 1);
    }
    std::string name(last);
    std::replace(name.begin(), name.end(), '-', '_');
    out.emplace(std::move(name));
  };
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.starts_with("func ") || line.starts_with("type ")) break;  // imports come first
    if (!line.starts_with("import")) continue;
    line.remove_prefix(6);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with('(')) {
      take(line);
      continue;
    }
    while (at < text.size()) {
      end = text.find('\n', at);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view spec = text.substr(at, end - at);
      at = end + 1;
      if (spec.find(')') != std::string_view::npos && spec.find('"') == std::string_view::npos) break;
      take(spec);
    }
  }
  return out;
}

// The end of the bracketed text that opens at open (its matching closer),
// or npos; strings and runes are skipped.
size_t goMatching(std::string_view text, size_t open) {
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '"' || ch == '\'' || ch == '`') {
      const char quote = ch;
      for (++i; i < text.size() && text[i] != quote; ++i) {
        if (text[i] == '\\' && quote != '`') ++i;
      }
      continue;
    }
    if (ch == '(' || ch == '{' || ch == '[') ++depth;
    if (ch == ')' || ch == '}' || ch == ']') {
      if (--depth == 0) return i;
    }
  }
  return std::string_view::npos;
}

// Whether the word stands alone as a value in the text: an argument or a
// field's value (`f`, `&f`), not a selector's part or a field's name.
bool goHandsWord(std::string_view args, std::string_view word) {
  for (size_t p = args.find(word); p != std::string_view::npos; p = args.find(word, p + 1)) {
    const size_t after = p + word.size();
    if ((p > 0 && (goIdentByte(args[p - 1]) || args[p - 1] == '.')) || (after < args.size() && goIdentByte(args[after]))) {
      continue;
    }
    size_t b = p;
    while (b > 0 && (args[b - 1] == ' ' || args[b - 1] == '\t' || args[b - 1] == '\n' || args[b - 1] == '&')) --b;
    size_t a = after;
    while (a < args.size() && (args[a] == ' ' || args[a] == '\t' || args[a] == '\n')) ++a;
    const bool opens = b == 0 || args[b - 1] == ',' || args[b - 1] == ':' || args[b - 1] == '(' || args[b - 1] == '{';
    const bool closes = a == args.size() || args[a] == ',' || args[a] == ')' || args[a] == '}';
    if (opens && closes) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> goHandedTypes(std::string_view text, const goOwnImport& own) {
  std::vector<std::string> out;
  const std::unordered_set<std::string> outside = goOutsidePackages(text, own);
  if (outside.empty()) return out;
  // Each function in turn, with its receiver's name and type if a method.
  std::string receiver, receiverType;
  const auto hand = [&](std::string type) {
    if (!type.empty() && std::find(out.begin(), out.end(), type) == out.end()) out.push_back(std::move(type));
  };
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    if (line.starts_with("func ")) {
      receiver.clear();
      receiverType.clear();
      if (line.size() > 5 && line[5] == '(') {
        // func (f *T) or func (T), with type parameters after the type.
        const size_t close = line.find(')', 6);
        std::string_view recv = close == std::string_view::npos ? std::string_view() : line.substr(6, close - 6);
        const size_t space = recv.find(' ');
        std::string_view name = space == std::string_view::npos ? std::string_view() : recv.substr(0, space);
        std::string_view type = space == std::string_view::npos ? recv : recv.substr(space + 1);
        while (!type.empty() && (type.front() == '*' || type.front() == ' ')) type.remove_prefix(1);
        type = type.substr(0, type.find('['));
        if (name != "_") receiver = std::string(name);
        receiverType = std::string(type);
      }
    }
    // Calls and composite literals of an outside package on this line.
    for (size_t p = line.find('.'); p != std::string_view::npos; p = line.find('.', p + 1)) {
      size_t q = p;
      while (q > 0 && goIdentByte(line[q - 1])) --q;
      if (q == p || (q > 0 && line[q - 1] == '.')) continue;
      if (!outside.contains(std::string(line.substr(q, p - q)))) continue;
      size_t r = p + 1;
      while (r < line.size() && goIdentByte(line[r])) ++r;
      if (r >= line.size() || (line[r] != '(' && line[r] != '{')) continue;
      const size_t open = at + r;
      const size_t close = goMatching(text, open);
      if (close == std::string_view::npos) continue;
      const std::string_view args = text.substr(open + 1, close - open - 1);
      if (!receiver.empty() && goHandsWord(args, receiver)) hand(receiverType);
      // A composite literal of a type of this package: &T{…} or T{…}.
      for (size_t b = args.find('{'); b != std::string_view::npos; b = args.find('{', b + 1)) {
        size_t s = b;
        while (s > 0 && goIdentByte(args[s - 1])) --s;
        if (s == b || (s > 0 && args[s - 1] == '.')) continue;
        const char first = args[s];
        if (first >= '0' && first <= '9') continue;
        const std::string_view type = args.substr(s, b - s);
        if (type == "struct" || type == "interface" || type == "func" || type == "map") continue;
        size_t before = s;
        while (before > 0 && (args[before - 1] == ' ' || args[before - 1] == '\t' || args[before - 1] == '\n' ||
                              args[before - 1] == '&')) {
          --before;
        }
        if (before == 0 || args[before - 1] == ',' || args[before - 1] == ':' || args[before - 1] == '(' ||
            args[before - 1] == '{') {
          hand(std::string(type));
        }
      }
    }
    at = end + 1;
  }
  return out;
}

}  // namespace tarvo::orphans
