// The module-edges binder: rolls the resolved symbol-to-symbol edges of each
// repository up into module-to-module "dependency" facts, one for every pair
// of production modules that its symbols connect and no extractor already
// connected. Its facts carry `derived` "symbol-rollup" (so that each run
// replaces the last one's) and `coupling_kind` "symbol-rollup" (so that the
// module graph can leave them out).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "pkg/plugin/plugin.h"

namespace tarvo::binders::moduleedges {

// The member part of a symbol name: after the last "#", then the last "::",
// then the last ".", each applied to what the one before left.
std::string_view symbolShortName(std::string_view name);

// "name=count" items, highest count first, then by name; at most limit
// items (0 for all), joined by ", ".
std::string formatTopTargets(const std::map<std::string, int64_t>& counts, size_t limit);

class Binder : public plugin::Binder {
 public:
  base::Status Bind(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "module-edges"; }
  plugin::BindStage Stage() override { return plugin::kBindPostLink; }
};

}  // namespace tarvo::binders::moduleedges
