// Unicode lower- and upper-casing of UTF-8 text, one code point at a time,
// for the case-insensitive name matching of store queries and for words that
// declarations write in any case.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::facts {

// The simple lowercase mapping of r (r itself when it has none).
char32_t LowerRune(char32_t r);
// The simple uppercase mapping of r (r itself when it has none).
char32_t UpperRune(char32_t r);

// Appends s lower-cased to out. Bytes that are not valid UTF-8 are copied as
// they are.
void AppendLower(std::string& out, std::string_view s);
std::string ToLower(std::string_view s);
// s upper-cased; bytes that are not valid UTF-8 are copied as they are.
std::string ToUpper(std::string_view s);

}  // namespace tarvo::facts
