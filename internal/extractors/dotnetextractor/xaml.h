// The XAML scanner's inner steps (xaml.cpp): what one file's markup names.
// xamlFacts (hooks.h) turns the result into the file's fact.
#pragma once

#include <string>
#include <string_view>

#include "internal/extractors/dotnetextractor/walker.h"

namespace tarvo::dotnetextractor {

struct xamlDoc {
  std::string className;  // the last x:Class seen
  std::string framework;  // "xaml", "maui" or "avalonia"
  StringList controls;    // elements of code namespaces; unique, sorted
  StringList refs;        // handler names and binding path parts; unique, sorted
};

xamlDoc scanXaml(std::string_view src, std::string_view path);
// Appends the names that a markup extension such as {Binding A.B} uses.
void xamlHarvestMarkupExtension(xamlDoc& doc, std::string_view value);
bool xamlLooksLikeHandler(std::string_view value);
// An ASCII identifier that is no keyword or common word.
bool xamlIsBareIdentifier(std::string_view text);

}  // namespace tarvo::dotnetextractor
