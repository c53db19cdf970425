// Left-aligned columns as the help and tool tables lay them out: the width
// counts characters (code points), not bytes, so a name with non-ASCII
// letters lines up as well.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo::cli {

// Appends s and then blanks up to width characters; nothing more when s is
// already as wide.
void append_padded(std::string& out, std::string_view s, std::size_t width);

}  // namespace tarvo::cli
