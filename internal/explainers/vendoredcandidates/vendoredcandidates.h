// The vendored-candidates explainer: directories one or two levels below a
// conventionally named dependency parent (third_party, deps, Pods, ...)
// that carry their own licence file look like an in-tree copy of another
// project. They are reported in one informational insight whose actions
// are ready-made ignore globs; nothing is excluded here.
//
// It needs the walked file list, so the engine calls ExplainFiles; Explain
// alone finds nothing.
#pragma once

#include <string>
#include <string_view>

#include "pkg/plugin/optional.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::explainers::vendoredcandidates {

class Explainer : public plugin::Explainer, public plugin::WalkAware {
 public:
  base::Result<plugin::InsightList> Explain(const base::Context& ctx, facts::Store& store) override;
  base::Result<plugin::InsightList> ExplainFiles(const base::Context& ctx, facts::Store& store,
                                                 const plugin::FileList& walked) override;
  std::string Name() override { return "vendored-candidates"; }
};

// Whether some segment of the path (backslashes read as "/") is one of the
// dependency parent names, compared exactly.
bool UnderDependencyParent(std::string_view path);

}  // namespace tarvo::explainers::vendoredcandidates
