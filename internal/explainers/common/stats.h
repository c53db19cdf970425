// Population statistics for outlier findings.
#pragma once

#include <utility>
#include <vector>

namespace tarvo::explainers::common {

// Mean and population standard deviation (divisor n); 0 and 0 for no
// values. The values are summed in ascending order, so the result does not
// depend on the order they come in.
std::pair<double, double> MeanStdDev(const std::vector<double>& values);

// Mean plus twice the standard deviation.
double OutlierThreshold(const std::vector<double>& values);

}  // namespace tarvo::explainers::common
