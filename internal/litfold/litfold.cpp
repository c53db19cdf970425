/*
 * Recognises two shapes of source text that carry a path, and remembers which names were assigned
 * a literal. The two path functions keep no state: each reads its view from left to right and
 * returns a copied string or nullopt. Assignments moves a name from value_ to dup_ at its second
 * Add, so Resolve has to look only in value_.
 */
#include "internal/litfold/litfold.h"

namespace tarvo::litfold {
namespace {

bool Letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool Word(char c) { return Letter(c) || (c >= '0' && c <= '9'); }
// White space as the pattern language's \s knows it.
bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

// A hand-written matcher of
//   ^[A-Za-z_][\w.]*[!?]?\(\s*(?:"([^"]*)"|'([^']*)')\s*\)$
// Every step of that pattern is deterministic (no class overlaps the one
// after it), so a single left-to-right pass decides it.
std::optional<std::string> WrapperLiteralPath(std::string_view t) {
  size_t i = 0;
  if (t.empty() || !Letter(t[0])) return std::nullopt;
  i = 1;
  while (i < t.size() && (Word(t[i]) || t[i] == '.')) ++i;
  if (i < t.size() && (t[i] == '!' || t[i] == '?')) ++i;
  if (i >= t.size() || t[i] != '(') return std::nullopt;
  ++i;
  while (i < t.size() && Space(t[i])) ++i;
  if (i >= t.size() || (t[i] != '"' && t[i] != '\'')) return std::nullopt;
  const char quote = t[i++];
  // The first quote of the opening kind ends the literal. The other kind may stand inside, and a
  // backslash escapes nothing.
  size_t close = t.find(quote, i);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view literal = t.substr(i, close - i);
  i = close + 1;
  while (i < t.size() && Space(t[i])) ++i;
  // The ")" must be the last character, so trailing text such as ";" is refused; a second argument
  // fails too, as its comma stands where ")" is due.
  if (i >= t.size() || t[i] != ')' || i + 1 != t.size()) return std::nullopt;
  if (literal.size() < 2 || literal[0] != '/') return std::nullopt;
  return std::string(literal);
}

// ^\$\{[^}]+\}/
std::optional<std::string> TemplateTailPath(std::string_view t) {
  if (!t.starts_with("${")) return std::nullopt;
  size_t close = t.find('}', 2);
  // The search starts behind "${", so a "}" found at 2 means an empty placeholder, as in "${}/x".
  if (close == std::string_view::npos || close == 2) return std::nullopt;
  if (close + 1 >= t.size() || t[close + 1] != '/') return std::nullopt;
  return std::string(t);
}

void Assignments::Add(std::string_view name, std::string_view literal) {
  // Without this test a third Add would find the name gone from value_, store it again and make it
  // resolve.
  if (dup_.find(name) != dup_.end()) return;
  if (auto it = value_.find(name); it != value_.end()) {
    value_.erase(it);
    dup_.emplace(name);
    return;
  }
  value_.emplace(std::string(name), std::string(literal));
}

std::optional<std::string> Assignments::Resolve(std::string_view name) const {
  auto it = value_.find(name);
  if (it == value_.end()) return std::nullopt;
  return it->second;
}

}  // namespace tarvo::litfold
