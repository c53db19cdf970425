/*
 * Fills in the kind, place and directory relation that route facts start from, and tests texts for
 * plain substrings.
 */
#include "internal/extractors/tsextractor/text_scan.h"

#include <algorithm>
#include <cstring>

#include "internal/factpath/factpath.h"

namespace tarvo::tsextractor::routes {

facts::Fact newRouteFact(std::string_view name, std::string_view file, int line) {
  facts::Fact f;
  f.kind = "route";
  f.name = name;
  f.file = file;
  f.line = line;
  f.AddRelation("declares", factpath::Dir(file));
  return f;
}

// An empty list gives false, while an empty literal is found in any text and gives true.
bool containsAny(std::string_view text, std::initializer_list<std::string_view> literals) {
  for (std::string_view lit : literals) {
    if (text.find(lit) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace tarvo::tsextractor::routes
