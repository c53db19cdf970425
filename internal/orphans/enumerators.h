// The enumerators of a C or C++ enumeration, read from its source text.
// An unscoped enumeration's enumerators are named without it (`setRowCount
// (ROW_COUNT)` for `enum AdvSettingsRows {…, ROW_COUNT}`), so a use of any
// of them is a use of the enumeration: removing it removes them.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tarvo::orphans {

// The enumerators of the first enumeration body that follows `from` in a C
// or C++ source text: the name of each entry of the braces after the next
// "{" (its initializer, attributes, comments, strings and preprocessor
// lines passed over); views into text. Empty when no "{" follows before a
// ";", or the braces do not close.
std::vector<std::string_view> readEnumerators(std::string_view text, size_t from);

}  // namespace tarvo::orphans
