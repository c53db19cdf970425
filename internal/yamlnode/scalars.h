// The scalar forms of the YAML core schema that the decoders read: integers
// and floats, as they are spelled in a plain scalar. No YAML types here, so
// any file may use them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvo::yamlnode {

// Whether s is spelled as an integer: decimal digits, "0x" hexadecimal or
// "0o" octal, with an optional sign; whatever its size.
bool IsIntLiteral(std::string_view s);

// The value of an integer literal (IsIntLiteral) that fits in 64 signed
// bits; nullopt for anything else.
std::optional<int64_t> ParseInt(std::string_view s);

// Whether s is spelled as a float: digits with an optional fraction and
// exponent (".5", "1.", "2e3"), or ".inf" or ".nan" in one of their three
// cases, with an optional sign before the digits or ".inf".
bool IsFloatLiteral(std::string_view s);

// The value of a float literal, ".inf" included, that a double holds (no
// overflow to infinity); nullopt for anything else. Not-a-number is refused:
// no reader has a use for it.
std::optional<double> ParseFloat(std::string_view s);

}  // namespace tarvo::yamlnode
