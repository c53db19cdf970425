/*
 * Tells whether a word is a script or markup keyword by exact, case-sensitive lookup in a set that
 * is built on the first call and then reused.
 */
#include "internal/extractors/tsextractor/svelte.h"

#include <set>

namespace tarvo::tsextractor {

bool isSvelteTemplateKeyword(std::string_view word) {
  static const std::set<std::string_view, std::less<>> keywords = {
      "if",    "else",      "each", "as",       "await",  "then",   "catch",      "true",  "false",
      "null",  "undefined", "this", "new",      "typeof", "in",     "of",         "async", "return",
      "const", "let",       "var",  "function", "void",   "delete", "instanceof", "yield", "from"};
  return keywords.contains(word);
}

}  // namespace tarvo::tsextractor
