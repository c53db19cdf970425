// The layers explainer: per repository, the layer order the repository
// declares and the architecture patterns recognised from its directory
// names, each as one informational "Architecture pattern: " insight, then
// one "Layer violation" insight per pair of modules where an inner layer
// imports an outer one (confidence 1 against a declared order, 0.8 against
// a recognised one).
//
// MemberCounts and ModuleNames serve the layer-resolution report of
// `constraints lint`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/json_writer.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::explainers::layers {

class LayerExplainer : public plugin::Explainer {
 public:
  base::Result<plugin::InsightList> Explain(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "layers"; }
};

// One declared layer of one repository with its member count; JSON keys
// repo, layer, order, members, paths.
struct LayerCount {
  std::string Repo;
  std::string Layer;
  int64_t Order = 0;  // position in the order, 0 outermost
  int64_t Members = 0;
  std::vector<std::string> Paths;
  friend bool operator==(const LayerCount&, const LayerCount&) = default;
};

// {"repo":..,"layer":..,"order":..,"members":..,"paths":[..]}.
void WriteJSON(base::JsonWriter& w, const LayerCount& row);

// Every declared layer of the store, repository by repository (labels in
// byte order, the unlabelled scope last), outermost layer first.
std::vector<LayerCount> MemberCounts(const facts::Store& store);

// The sorted names of the scope's non-test modules, duplicates kept.
std::vector<std::string> ModuleNames(const facts::Store& store, std::string_view label);

}  // namespace tarvo::explainers::layers
