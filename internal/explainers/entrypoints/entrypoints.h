// The "entry-points" explainer: one insight that sums up the framework
// roots the framework-roots binder marked on symbols (by the mechanism that
// invokes them), the route handlers whose action is not a known symbol, and
// the share of the other Ruby instance methods a walk from the roots
// reaches. It draws no dead-code verdict from the unreached share: calls on
// untyped receivers are invisible to the walk, so that share is a ceiling.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "pkg/plugin/plugin.h"

namespace tarvo::facts {
class Store;
}

namespace tarvo::explainers::entrypoints {

class Explainer : public plugin::Explainer {
 public:
  // No insight, or one. Never fails.
  base::Result<plugin::InsightList> Explain(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "entry-points"; }
};

struct routeCounts {
  int64_t matched = 0;
  int64_t unmatched = 0;
};

// Whether a symbol of this name exists.
using symbolTest = std::function<bool(std::string_view name)>;

// Route handlers (text handler, "#" after a non-empty controller path) whose
// Controller#action names a symbol, and those whose does not; other
// handlers count in neither.
routeCounts routeRoots(const facts::Store& store, const symbolTest& isSymbol);

}  // namespace tarvo::explainers::entrypoints
