// Look-ups in the fixed tables of names (callees, methods, modules) that
// the loop scopes and the IO tests compare source texts with.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace tarvo::tsextractor {

// Whether the text is one of the table's entries.
template <size_t N>
bool inNameTable(const std::array<std::string_view, N>& table, std::string_view text) {
  for (std::string_view entry : table) {
    if (entry == text) return true;
  }
  return false;
}

}  // namespace tarvo::tsextractor
