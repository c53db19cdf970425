// The binder "unmatched-routes" (post-link): writes the route verdicts into
// the route facts, so that every reader of the store sees on each server
// route whether clients use it and on each client call which server routes
// it reaches or why it reaches none. Every run recomputes the verdicts from
// the facts and removes those that no longer hold, so a second run over the
// same facts leaves the same props.
#pragma once

#include <string>

#include "internal/linkers/crossrepo/routeindex/matcher.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::binders::unmatchedroutes {

class Binder : public plugin::Binder {
 public:
  explicit Binder(routeindex::Matcher m) : m_(std::move(m)) {}

  // Never fails.
  base::Status Bind(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "unmatched-routes"; }
  plugin::BindStage Stage() override { return plugin::kBindPostLink; }

 private:
  routeindex::Matcher m_;
};

}  // namespace tarvo::binders::unmatchedroutes
