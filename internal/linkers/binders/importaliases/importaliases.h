// The import-aliases index binder: extractors write a relation's target as
// the text they saw (a Go import path with a member, a TypeScript package
// name with an export, a qualified type name with a member), while the fact
// that declares it, in another repository or package, bears another name.
// This binder works out, for such targets, the key of the one declaring
// fact and installs the result as the store's target-alias index, which the
// graph build and the facts.jsonl writer consult. It changes no fact.
//
// The index is not saved with the facts, so the engine runs this binder
// again after restoring a snapshot.
#pragma once

#include <cstdint>
#include <string>

#include "internal/facts/store.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::binders::importaliases {

// The aliases one run installs, and how many each pass made.
struct AliasCounts {
  int64_t go = 0;
  int64_t typescript = 0;
  int64_t qualified = 0;
};

// Computes the alias map of the store's facts; every alias names a fact key.
AliasCounts ComputeAliases(const facts::Store& store, facts::TargetAliases& aliases);

class Binder : public plugin::IndexBinder {
 public:
  base::Status Bind(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "import-aliases"; }
  plugin::BindStage Stage() override { return plugin::kBindPostLink; }
  void DerivesIndexOnly() override {}
};

}  // namespace tarvo::binders::importaliases
