// The "cycles" explainer: import cycles between modules. Every strongly
// connected component of two to eight modules becomes a cycle finding that
// spells out one shortest cycle; a component of nine or more becomes one
// coupled-cluster finding, read as coupling density rather than a defect.
#pragma once

#include <string>

#include "pkg/plugin/plugin.h"

namespace tarvo::explainers::cycles {

class CycleExplainer : public plugin::Explainer {
 public:
  base::Result<plugin::InsightList> Explain(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "cycles"; }
};

}  // namespace tarvo::explainers::cycles
