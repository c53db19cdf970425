// What the diagram views' tests share.
#pragma once

#include <string>

#include "internal/base/format.h"

namespace tarvo::dashboard::diagramtest {

// Coordinates as the page prints them: the shortest text that reads back.
inline std::string at(double x, double y) {
  return "(" + base::format_float_plain(x) + "," + base::format_float_plain(y) + ")";
}

}  // namespace tarvo::dashboard::diagramtest
