/*
 * Cuts a fact store into one scope per repository label and finds the classified module that a
 * path or a dependency fact belongs to. A scope keeps the store's list beside its pointers into
 * that list, so the pointers stay valid as long as the scope does. ModuleIndex points into the map
 * it was built from, so that map must outlive it; the resolve functions return those same entries,
 * or null.
 */
#include "internal/explainers/layers/scope.h"

#include <algorithm>
#include <unordered_map>

#include "internal/explainers/common/modules.h"
#include "internal/facts/vocab.h"

namespace tarvo::explainers::layers {
const std::vector<const facts::Fact*>& Scope::Dependencies() const {
  if (!dependencies_) {
    // Set before the loop, so a scope without dependencies also counts as gathered. Later changes
    // to the facts list are not picked up.
    dependencies_.emplace();
    for (const facts::Fact* f : facts) {
      if (f->kind == "dependency" && !facts::IsTestPath(f->file)) dependencies_->push_back(f);
    }
  }
  return *dependencies_;
}

Scope scopeFacts(const facts::Store& store, std::string_view label) {
  // Filtering the store's own list gives the facts ByRepo would copy, in
  // the same order.
  Scope s;
  s.all = store.FactsRef();
  for (const facts::Fact& f : s.all) {
    if (f.repo == label) s.facts.push_back(&f);
  }
  return s;
}

std::vector<std::pair<std::string, Scope>> AllScopes(const facts::Store& store) {
  const facts::FactList all = store.FactsRef();
  // The keys are views into the facts' own texts, which the list held in `all` keeps alive.
  std::unordered_map<std::string_view, std::vector<const facts::Fact*>> by_label;
  for (const facts::Fact& f : all) by_label[f.repo.view()].push_back(&f);
  std::vector<std::string> labels;
  for (const auto& [label, list] : by_label) {
    if (!label.empty()) labels.emplace_back(label);
  }
  // Hash map order is unspecified, so sorting is what makes the result repeatable. The empty label
  // was skipped above and is appended last.
  std::sort(labels.begin(), labels.end());
  labels.emplace_back();
  std::vector<std::pair<std::string, Scope>> out;
  out.reserve(labels.size());
  for (std::string& label : labels) {
    Scope s;
    s.all = all;
    auto it = by_label.find(label);
    // Each label occurs once, so its list can be moved out.
    if (it != by_label.end()) s.facts = std::move(it->second);
    out.emplace_back(std::move(label), std::move(s));
  }
  return out;
}

std::vector<const facts::Fact*> ProductionModules(const Scope& scope) {
  std::vector<const facts::Fact*> out;
  for (const facts::Fact* f : scope.facts) {
    if (f->kind == "module" && !common::IsTestModule(*f)) out.push_back(f);
  }
  return out;
}

ModuleIndex::ModuleIndex(const ModuleMap& modules) {
  index_.reserve(modules.size());
  // Stores the address of the map's own entry, with a key that views its name; nothing is copied.
  for (const auto& entry : modules) index_.emplace(entry.first, &entry);
}

const std::pair<const std::string, std::string>* ModuleIndex::Find(std::string_view module) const {
  auto it = index_.find(module);
  return it == index_.end() ? nullptr : it->second;
}

const std::pair<const std::string, std::string>* resolveLayerModule(std::string_view path,
                                                                    const ModuleIndex& modules) {
  for (;;) {
    // For "a/b/c" this tries a/b/c, a/b, then a, and gives null once a path without a slash fails.
    if (const auto* m = modules.Find(path)) return m;
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return nullptr;
    path = path.substr(0, slash);
  }
}

const std::pair<const std::string, std::string>* resolveLayerModuleFor(const ModuleIndex& modules,
                                                                       const facts::Fact& dependency) {
  const std::vector<std::string> candidates = common::ModuleDirCandidates(dependency);
  // Exact matches are tried for all candidates before any ancestor. With candidates x/y and z and
  // modules x and z, the answer is z; a single pass would stop at x.
  for (const std::string& c : candidates) {
    if (const auto* m = modules.Find(c)) return m;
  }
  for (const std::string& c : candidates) {
    if (const auto* m = resolveLayerModule(c, modules)) return m;
  }
  return nullptr;
}

}  // namespace tarvo::explainers::layers
