// The grading of a module by its import edges: the score is its fan-in plus
// its fan-out, and the reports that rank modules (the context document, the
// explain report) label it alike.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarvo::explainers::common {

// "high" from 10, "medium" from 5 to 9, "low" below 5.
inline std::string_view CriticalityLabel(int64_t score) {
  if (score >= 10) return "high";
  if (score >= 5) return "medium";
  return "low";
}

}  // namespace tarvo::explainers::common
