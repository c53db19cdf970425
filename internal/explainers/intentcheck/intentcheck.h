// The intent explainer "intent": sets what repositories and knowledge pages
// declare (seams, claims, relations, code anchors, dependencies) against
// the measured graph, and makes visible that a cluster configuration
// replaced a repository's own declaration.
#pragma once

#include <string>
#include <vector>

#include "internal/explainers/intentcheck/support.h"
#include "internal/facts/store.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::explainers::intentcheck {

class Explainer : public plugin::Explainer {
 public:
  // Never fails and never changes the store; an empty list when the store
  // carries no intent fact.
  base::Result<plugin::InsightList> Explain(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "intent"; }
};

// One seam a repository or a page declares.
struct declaredSeam {
  std::string target;
  std::string via;
  std::string source;
};

// One cross-repository edge the linker measured.
struct measuredEdge {
  std::string target;
  std::vector<std::string> vias;
  std::string name;
};

// The pages whose decision was retired: status "superseded", or holding a
// "superseded-by" relation.
PageSet retiredPages(const facts::Store& store);

}  // namespace tarvo::explainers::intentcheck
