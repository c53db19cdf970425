// The unused-routes explainer: per repository, the server routes that no
// loaded client call reaches, as removal candidates. It reads the verdict
// marks the unmatched-routes binder leaves on route facts and says nothing
// unless the store was linked across repositories (holds service facts).
//
// When most of a repository's assessed routes are unmatched, or very many
// are, the list describes the missing client repositories more than the
// routes, so one thin-coverage warning replaces it.
#pragma once

#include <string>
#include <vector>

#include "pkg/plugin/plugin.h"

namespace tarvo::explainers::unusedroutes {

class Explainer : public plugin::Explainer {
 public:
  base::Result<plugin::InsightList> Explain(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "unused-routes"; }
};

// "[l1 l2 ...]" over the first 25 labels, followed by " (+N more)" when
// there are more.
std::string sampleList(const std::vector<std::string>& labels);

}  // namespace tarvo::explainers::unusedroutes
