// The exported-surface explainer: modules that export nearly all of their
// symbols (more than 14 counted, at least 85% exported), the twenty with
// the most exported symbols first. A large module that hides little of its
// implementation invites consumers to couple to its internals.
#pragma once

#include <string>
#include <string_view>

#include "pkg/plugin/plugin.h"

namespace tarvo::explainers::surface {

class SurfaceExplainer : public plugin::Explainer {
 public:
  base::Result<plugin::InsightList> Explain(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "exported-surface"; }
};

// Test code, generated code and dependency folders are never reported.
bool excludedModule(std::string_view module);

}  // namespace tarvo::explainers::surface
