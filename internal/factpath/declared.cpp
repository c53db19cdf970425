/*
 * Copies the path and swaps separators only; dots and doubled slashes stay.
 */
#include <algorithm>

#include "internal/factpath/factpath.h"

namespace tarvo::factpath {

std::string Declared(std::string_view p) {
  std::string out(p);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

}  // namespace tarvo::factpath
