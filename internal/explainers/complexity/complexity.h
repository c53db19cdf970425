// The "complexity-outliers" explainer: functions and methods whose
// cyclomatic complexity is at least 10 and more than two standard
// deviations above the mean of all measured non-test functions.
#pragma once

#include <string>

#include "pkg/plugin/plugin.h"

namespace tarvo::explainers::complexity {

class ComplexityExplainer : public plugin::Explainer {
 public:
  base::Result<plugin::InsightList> Explain(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "complexity-outliers"; }
};

}  // namespace tarvo::explainers::complexity
