// The cross-repository explainer: summarises the links the cross-repository
// linker materialised, the service-to-service dependencies with what
// carries each of them, and the pairs of repositories that share code
// without depending on each other.
#pragma once

#include <string>

#include "pkg/plugin/plugin.h"

namespace tarvo::explainers::crossrepo {

class CrossRepoExplainer : public plugin::Explainer {
 public:
  // Never fails; an empty list when the store holds no cross-repository
  // links.
  base::Result<plugin::InsightList> Explain(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "crossrepo"; }
};

}  // namespace tarvo::explainers::crossrepo
