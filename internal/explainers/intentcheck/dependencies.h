// The packages a repository declares it depends on, set against the
// packages its manifests and lock files name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/format.h"
#include "internal/facts/store.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::explainers::intentcheck {

// One `dependencies` entry of a declaration.
struct declaredPackage {
  std::string name;
  std::string ecosystem;  // empty: any ecosystem
  std::string purpose;
  bool safety = false;
  std::string source;
};

// One package the manifest extractor measured.
struct measuredPackage {
  std::string fact;
  std::string name;
  std::string ecosystem;
  std::string manifest;
};

// Per declaring repository that has measured packages, in label order: one
// verdict on the packages nothing declares, then one per declaration no
// manifest carries. Empty when nothing declares a dependency.
plugin::InsightList dependencyVerdicts(const facts::Store& store);

// The evidence of the undeclared packages: at most 25 items, then one that
// counts the rest.
std::vector<facts::Evidence> dependencyEvidence(const std::vector<measuredPackage>& undeclared);

// "1 package", "0 packages", "2 packages".
using base::plural;

}  // namespace tarvo::explainers::intentcheck
