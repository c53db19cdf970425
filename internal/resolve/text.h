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

// The base up to its last "." when what follows is a source extension
// (compared lower-cased when fold is set), else the base itself.
std::string_view StemOf(std::string_view base, bool fold);
// The text after the last "/" (all of it without one).
std::string_view AfterLastSlash(std::string_view s);

}  // namespace tarvo::resolve
