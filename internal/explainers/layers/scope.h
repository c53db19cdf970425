// The facts of one repository scope and the module resolution the layer
// checks share.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/explainers/layers/patterns.h"
#include "internal/facts/fact.h"
#include "internal/facts/store.h"

namespace tarvo::explainers::layers {

// The facts of one repository label in store order; for the empty label
// every unlabelled fact. The view keeps the store's list alive.
struct Scope {
  facts::FactList all;
  std::vector<const facts::Fact*> facts;
  // Its dependency facts outside test files, in order: what the violation
  // pass of every pattern walks. Gathered on first use, since most scopes
  // fit no pattern at all.
  const std::vector<const facts::Fact*>& Dependencies() const;

 private:
  mutable std::optional<std::vector<const facts::Fact*>> dependencies_;
};
Scope scopeFacts(const facts::Store& store, std::string_view label);

// Every label's scope from one walk over the store: labels in byte order,
// the unlabelled scope last (also when no fact lacks a label).
std::vector<std::pair<std::string, Scope>> AllScopes(const facts::Store& store);

// The scope's module facts that are not test modules, in order.
std::vector<const facts::Fact*> ProductionModules(const Scope& scope);

// A pattern's module map hashed for the many look-ups of the violation
// pass: module name -> its entry in the map.
class ModuleIndex {
 public:
  explicit ModuleIndex(const ModuleMap& modules);
  // The map's entry (module name, layer name) or null.
  const std::pair<const std::string, std::string>* Find(std::string_view module) const;

 private:
  std::unordered_map<std::string_view, const std::pair<const std::string, std::string>*> index_;
};

// The path itself or its nearest ancestor that is a classified module.
const std::pair<const std::string, std::string>* resolveLayerModule(std::string_view path,
                                                                    const ModuleIndex& modules);
// The classified module a dependency fact lies in: a directory candidate
// that is itself a module, else the first candidate with a module above it.
const std::pair<const std::string, std::string>* resolveLayerModuleFor(const ModuleIndex& modules,
                                                                       const facts::Fact& dependency);

// The violation insights of one pattern (confidence 0.8) and the counts of
// inward, against and same-level imports between its ordered layers.
std::pair<std::vector<facts::Insight>, ImportCounts> detectViolations(const Scope& scope,
                                                                      const archPattern& pattern);

}  // namespace tarvo::explainers::layers
