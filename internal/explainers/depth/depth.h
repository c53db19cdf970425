// The "dependency-depth" explainer: the modules with the longest chains of
// module dependencies beneath them. Import cycles are condensed first; a
// small cycle counts with all its members, a large cluster counts nothing.
#pragma once

#include <string>

#include "pkg/plugin/plugin.h"

namespace tarvo::explainers::depth {

class DepthExplainer : public plugin::Explainer {
 public:
  base::Result<plugin::InsightList> Explain(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "dependency-depth"; }
};

}  // namespace tarvo::explainers::depth
