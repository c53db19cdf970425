/*
 * Produces the layer insights for each repository scope in a store. For one scope, explainRepo
 * gathers the production modules and the frameworks in use, then reports the declared order,
 * followed by the recognised patterns. Each pattern gives an informational insight and then the
 * violations found against it. A declared order also gets advisories for layers that match
 * nothing.
 */
#include "internal/explainers/layers/layers.h"

#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/explainers/layers/declared.h"
#include "internal/explainers/layers/patterns.h"
#include "internal/explainers/layers/scope.h"
#include "internal/parallel/map_files.h"

namespace tarvo::explainers::layers {
namespace {

// The least run of facts one worker reads.
constexpr size_t kFactsPerRun = 16384;

// Cites one item per classified module, in the order of the Modules map. The text in what tells
// declared layers from recognised ones.
std::vector<facts::Evidence> ModuleEvidence(const archPattern& p, std::string_view what) {
  std::vector<facts::Evidence> out;
  out.reserve(p.Modules.size());
  for (const auto& [module, layer] : p.Modules) {
    facts::Evidence ev;
    ev.fact = module;
    ev.detail = fmt::format("module {} maps to {} {}", base::quote(module), what, base::quote(layer));
    out.push_back(std::move(ev));
  }
  return out;
}

// Counts modules in layers that take part in the order; a module whose layer is not in Layers is
// left out.
int64_t GradedOf(const archPattern& p) {
  int64_t graded = 0;
  for (const auto& [module, layer] : p.Modules) {
    auto it = p.Layers.find(layer);
    if (it != p.Layers.end() && !it->second.Neutral) ++graded;
  }
  return graded;
}

std::vector<facts::Insight> explainRepo(const facts::Store& store, std::string_view label,
                                        const Scope& scope) {
  std::vector<facts::Insight> out;
  const std::vector<const facts::Fact*> modules = ProductionModules(scope);
  // Without production modules nothing is reported, not even the advisories about a declaration
  // that matches nothing.
  if (modules.empty()) return out;

  // Each run of facts names its frameworks on the workers; the set is their
  // union.
  const size_t runs = (scope.facts.size() + kFactsPerRun - 1) / kFactsPerRun;
  // One slot per run, rounded up: 16385 facts need two. A worker writes only to the slot its begin
  // falls in, so no lock is needed as long as no two chunks start in the same run.
  std::vector<std::set<std::string_view>> named(runs);
  parallel::ForEachChunk(scope.facts.size(), kFactsPerRun, [&](size_t begin, size_t end) {
    std::set<std::string_view>& out = named[begin / kFactsPerRun];
    for (size_t i = begin; i < end; ++i) {
      const base::Str& fw = scope.facts[i]->PropString("framework");
      if (!fw.empty()) out.insert(fw.view());
    }
  });
  std::set<std::string> frameworks;
  for (const auto& run : named) {
    // The views borrow text from the facts; the merged set copies it into strings, the form
    // detectPatterns expects.
    for (const std::string_view fw : run) frameworks.emplace(fw);
  }
  const std::vector<archPattern> candidates = detectPatterns(modules, frameworks);
  std::vector<archPattern> declared = declaredPatterns(store, label);
  std::unordered_set<std::string_view> distinct;
  // Counts distinct module names, the same way detectPatterns computes Scanned, so that
  // describePattern can compare the two totals.
  for (const facts::Fact* m : modules) distinct.insert(m->name.view());
  const int64_t repo_modules = static_cast<int64_t>(distinct.size());

  for (archPattern& order : declared) {
    std::vector<facts::Evidence> evidence = ModuleEvidence(order, "declared layer");
    auto [violations, counts] = detectViolations(scope, order);
    // These totals are not set by declaredPatterns and must be in place before patternMetrics
    // reads them. Scanned is the whole repository here, since a declaration is not limited to some
    // languages.
    order.Scanned = repo_modules;
    order.Classified = static_cast<int64_t>(order.Modules.size());
    order.Graded = GradedOf(order);
    facts::Insight in;
    in.title = fmt::format("Architecture pattern: {}", order.Name);
    in.description = fmt::format(
        "Declared layer order with {} layers and {} classified modules. Declared, not recognised: "
        "confidence is exact.",
        order.Layers.size(), order.Classified);
    in.confidence = 1;
    in.informational = true;
    in.evidence = std::move(evidence);
    in.actions = {"Keep the declaration beside the code it governs"};
    in.metrics = patternMetrics(order, counts);
    out.push_back(std::move(in));
    for (facts::Insight& a : vacuousDeclarationInsights(order, modules)) out.push_back(std::move(a));
    for (facts::Insight& v : violations) {
      // Replaces whatever confidence detectViolations assigned, since a declared order is stated
      // and not inferred.
      v.confidence = 1;
      out.push_back(std::move(v));
    }
  }

  // Recognised patterns are reported even when a declared order exists; their violations keep the
  // confidence detectViolations gave them.
  for (const archPattern& p : selectPatterns(candidates)) {
    auto [violations, counts] = detectViolations(scope, p);
    facts::Insight in;
    in.title = fmt::format("Architecture pattern: {}", p.Name);
    in.description = describePattern(p, counts, repo_modules);
    in.confidence = p.Confidence;
    in.informational = true;
    in.evidence = ModuleEvidence(p, "layer");
    in.actions = {"Ensure new code follows the detected layer structure",
                  "Review cross-layer dependencies for violations"};
    in.metrics = patternMetrics(p, counts);
    out.push_back(std::move(in));
    for (facts::Insight& v : violations) out.push_back(std::move(v));
  }
  return out;
}

}  // namespace

// Handles each label's scope separately and appends the insights in the order AllScopes yields
// them.
base::Result<plugin::InsightList> LayerExplainer::Explain(const base::Context&, facts::Store& store) {
  plugin::InsightList out;
  for (const auto& [label, scope] : AllScopes(store)) {
    for (facts::Insight& in : explainRepo(store, label, scope)) out.push_back(std::move(in));
  }
  return out;
}

}  // namespace tarvo::explainers::layers
