/*
 * Compares and cuts text for matching typed words against names. EqualFold and SplitFields decode
 * one rune at a time and advance by its width, while StemOf and AfterLastSlash search for single
 * ASCII bytes, which never occur inside a multi-byte UTF-8 rune. The returned views point into the
 * caller's text and must not outlive it.
 */
#include "internal/resolve/text.h"

#include "internal/base/utf8.h"
#include "internal/facts/lower.h"
#include "internal/resolve/scoped.h"

namespace tarvo::resolve {
bool EqualFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    base::DecodedRune ra = base::decode_rune(a);
    base::DecodedRune rb = base::decode_rune(b);
    if (ra.rune != rb.rune && facts::LowerRune(ra.rune) != facts::LowerRune(rb.rune)) return false;
    // Each side advances by its own width, since the two cases of a letter can differ in byte
    // length.
    a.remove_prefix(ra.width);
    b.remove_prefix(rb.width);
  }
  return a.empty() && b.empty();
}

std::vector<std::string_view> SplitFields(std::string_view s) {
  std::vector<std::string_view> words;
  size_t start = 0;
  bool in_word = false;
  size_t i = 0;
  while (i < s.size()) {
    base::DecodedRune d = base::decode_rune(s.substr(i));
    bool space = base::is_space_rune(d.rune);
    if (space && in_word) {
      words.push_back(s.substr(start, i - start));
      in_word = false;
    } else if (!space && !in_word) {
      start = i;
      in_word = true;
    }
    i += d.width;
  }
  if (in_word) words.push_back(s.substr(start));
  return words;
}

std::string_view StemOf(std::string_view base, bool fold) {
  size_t dot = base.rfind('.');
  // A leading dot marks a hidden file: ".ts" stays whole instead of giving an empty stem.
  if (dot == std::string_view::npos || dot == 0) return base;
  std::string_view ext = base.substr(dot + 1);
  bool source = fold ? IsSourceExtension(facts::ToLower(ext)) : IsSourceExtension(ext);
  return source ? base.substr(0, dot) : base;
}

std::string_view AfterLastSlash(std::string_view s) {
  size_t slash = s.rfind('/');
  return slash == std::string_view::npos ? s : s.substr(slash + 1);
}

}  // namespace tarvo::resolve
