// Text helpers for matching what people type against fact names.
#pragma once

#include <string_view>
#include <vector>

namespace tarvo::resolve {

// Equal ignoring case: rune by rune under the lower-case mapping the store's
// name queries use.
bool EqualFold(std::string_view a, std::string_view b);

// The words of s: the runs between white space (ASCII blanks, tabs and line
// breaks, and the Unicode space characters).
std::vector<std::string_view> SplitFields(std::string_view s);

}  // namespace tarvo::resolve
