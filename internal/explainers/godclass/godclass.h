// The "god-class" explainer: production symbols that an outlying number of
// other symbols depend on (architectural fan-in above mean plus two
// standard deviations, and at least 8), with a sample of their dependents.
#pragma once

#include <string>

#include "pkg/plugin/plugin.h"

namespace tarvo::explainers::godclass {

class GodClassExplainer : public plugin::Explainer {
 public:
  base::Result<plugin::InsightList> Explain(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "god-class"; }
};

// 0.5 + 0.5 × (fan_in ÷ threshold − 1), at most 0.95.
double confidence(int fan_in, double threshold);

}  // namespace tarvo::explainers::godclass
