/*
 * Trims text and tests identifiers by plain ASCII ranges, so the result does not depend on the
 * locale.
 */
#include "internal/clientspec/text.h"

#include "internal/base/utf8.h"

namespace tarvo::clientspec {
namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string TrimSpace(std::string_view s) { return std::string(base::trim_ascii_space(s)); }

bool IsIdentifier(std::string_view s) {
  // Reading s[0] below needs at least one character. "$ok" passes, "9x" fails on its first
  // character and "a.b" on the dot.
  if (s.empty()) return false;
  if (!IsLetter(s[0]) && s[0] != '_' && s[0] != '$') return false;
  for (char c : s.substr(1)) {
    if (!IsLetter(c) && !IsDigit(c) && c != '_' && c != '$') return false;
  }
  return true;
}

}  // namespace tarvo::clientspec
