/*
 * Checks the imports of one repository scope against the layer order of one pattern. Both ends of
 * an import are resolved to classified modules, their layers' levels are compared, and the import
 * is counted by direction. Those running against the order are kept once per module pair and
 * turned into insights at the end. Counts are per import and insights per pair, so the two numbers
 * can differ.
 */
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/explainers/common/modules.h"
#include "internal/explainers/layers/scope.h"

namespace tarvo::explainers::layers {
namespace {

// One import against the order, so sourceLevel is below targetLevel. The texts are copied, so it
// does not depend on the facts it came from.
struct violation {
  std::string sourceModule, targetModule;
  std::string sourceLayer, targetLayer;
  int sourceLevel = 0, targetLevel = 0;
  std::string file;
  std::string depName;
  std::string rawTarget;
};

facts::Insight ViolationInsight(const violation& v, const std::string& label) {
  facts::Insight in;
  in.title = fmt::format("Layer violation: {} -> {} ({})", v.sourceLayer, v.targetLayer, label);
  in.description = fmt::format(
      "Module {} (layer: {}, level {}) imports module {} (layer: {}, level {}). Inner layers "
      "should not depend on outer layers.",
      base::quote(v.sourceModule), v.sourceLayer, v.sourceLevel, base::quote(v.targetModule),
      v.targetLayer, v.targetLevel);
  in.confidence = 0.8;
  std::vector<facts::Evidence> evidence;
  facts::Evidence first;
  first.file = v.file;
  first.detail = fmt::format("import of {}", v.targetModule);
  evidence.push_back(std::move(first));
  // Each fact name is cited once, under the first role it is added with. If the raw target equals
  // the target module's name, only "import edge target" remains; empty names are skipped.
  std::unordered_set<std::string> used;
  auto add = [&](const std::string& fact, const std::string& file, std::string_view detail) {
    if (fact.empty() || !used.insert(fact).second) return;
    facts::Evidence ev;
    ev.fact = fact;
    ev.file = file;
    ev.detail = detail;
    evidence.push_back(std::move(ev));
  };
  add(v.depName, v.file, "import edge");
  add(v.rawTarget, "", "import edge target");
  add(v.sourceModule, "", "importing module");
  add(v.targetModule, "", "imported module");
  in.evidence = std::move(evidence);
  in.actions = {"Introduce an interface/port in the inner layer",
                "Move shared types to a common package",
                "Invert the dependency using dependency injection"};
  return in;
}

}  // namespace

std::pair<std::vector<facts::Insight>, ImportCounts> detectViolations(const Scope& scope,
                                                                      const archPattern& pattern) {
  // Views into the facts' texts, which the scope keeps alive. If several module facts share a
  // name, the last one with a project wins.
  std::unordered_map<std::string_view, std::string_view> projects;
  for (const facts::Fact* f : scope.facts) {
    if (f->kind != "module") continue;
    const base::Str& project = f->PropString("project");
    if (!project.empty()) projects[f->name.view()] = project.view();
  }
  // A module without a project gives an empty view, which the check further down never takes as a
  // shared project.
  auto project_of = [&](std::string_view module) -> std::string_view {
    auto it = projects.find(module);
    return it == projects.end() ? std::string_view() : it->second;
  };

  const ModuleIndex index(pattern.Modules);
  ImportCounts counts;
  // Keyed by (source, target): the first import met for a pair is the one
  // reported, and the map walks pairs in the order they are listed.
  std::map<std::pair<std::string, std::string>, violation> pairs;
  // Declared outside the loops because `target` may be a view into it; it must live until the
  // target has been looked up.
  std::string resolved;
  for (const facts::Fact* dep : scope.Dependencies()) {
    const auto* source = resolveLayerModuleFor(index, *dep);
    if (source == nullptr) continue;
    const auto source_layer = pattern.Layers.find(source->second);
    for (const facts::Relation& rel : dep->Rels()) {
      if (rel.kind != "imports") continue;
      std::string_view target = rel.target.view();
      if (!target.empty() && target[0] == '.') {
        resolved = common::ResolveRelativeImport(source->first, target);
        target = resolved;
      }
      const auto* target_module = resolveLayerModule(target, index);
      // Neither the target nor a directory above it is a classified module, as with an outside
      // library, so the import is not counted at all.
      if (target_module == nullptr) continue;
      const auto target_layer = pattern.Layers.find(target_module->second);
      if (source_layer == pattern.Layers.end() || target_layer == pattern.Layers.end()) continue;
      const layerDef& from = source_layer->second;
      const layerDef& to = target_layer->second;
      // Neutral layers have no place in the order, so an import touching one is neither counted
      // nor reported.
      if (from.Neutral || to.Neutral) continue;
      // Lower levels are the inner ones: level 2 importing level 0 runs inward, level 0 importing
      // level 2 runs against the order.
      if (to.Level < from.Level) {
        ++counts.inward;
        continue;
      }
      if (to.Level == from.Level) {
        ++counts.same_level;
        continue;
      }
      // Counted before the project and duplicate checks, so this total also covers imports that
      // yield no insight of their own.
      ++counts.against;
      // One project's modules may import across its own layers: counted,
      // not reported.
      const std::string_view project = project_of(source->first);
      if (!project.empty() && project == project_of(target_module->first)) continue;
      auto key = std::make_pair(source->first, target_module->first);
      if (pairs.contains(key)) continue;
      pairs.emplace(std::move(key),
                    violation{source->first, target_module->first, from.Name, to.Name, from.Level,
                              to.Level, dep->file.str(), dep->name.str(), rel.target.str()});
    }
  }

  std::vector<facts::Insight> out;
  out.reserve(pairs.size());
  const std::string label = pattern.label();
  for (const auto& [key, v] : pairs) out.push_back(ViolationInsight(v, label));
  return {std::move(out), counts};
}

}  // namespace tarvo::explainers::layers
