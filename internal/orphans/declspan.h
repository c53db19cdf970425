// How far a declaration reaches in its file, read from the brackets and
// line feeds of code that the identifier scan hands out. The source guard
// asks it so that a name spelled inside the symbol's own body (a recursive
// call, a constructor named after its class) is no use of the symbol,
// while one anywhere else in the file is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "internal/orphans/identifiers.h"

namespace tarvo::orphans {

// A bracket, semicolon or line feed of code and its offset.
struct structureMark {
  uint32_t at;
  char c;
};

// The offset just past the declaration whose name starts at `name`: its
// body's closing brace, the ";" or the line that ends a declaration
// without a body, or (indentation style) the last line indented deeper
// than the name's own. A text without a rule ends at the name's line.
// marks are the file's marks in order.
size_t declarationEnd(std::string_view src, lexRules::span style, std::span<const structureMark> marks,
                      size_t name);

}  // namespace tarvo::orphans
