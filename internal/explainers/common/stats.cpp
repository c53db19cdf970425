/*
 * Computes the mean, the population deviation and the outlier limit built from them. Both passes
 * run over one sorted copy, because floating-point sums depend on the order of addition.
 */
#include "internal/explainers/common/stats.h"

#include <algorithm>
#include <cmath>

namespace tarvo::explainers::common {

std::pair<double, double> MeanStdDev(const std::vector<double>& values) {
  // Returning early avoids a division by zero.
  if (values.empty()) return {0, 0};
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  double sum = 0;
  for (double v : sorted) sum += v;
  const double n = static_cast<double>(sorted.size());
  const double mean = sum / n;
  double squares = 0;
  for (double v : sorted) squares += (v - mean) * (v - mean);
  return {mean, std::sqrt(squares / n)};
}

double OutlierThreshold(const std::vector<double>& values) {
  const auto [mean, dev] = MeanStdDev(values);
  return mean + 2 * dev;
}

}  // namespace tarvo::explainers::common
