/*
 * Turns a classified pattern and its import counts into a readable description and a metrics map.
 * Both read the pattern's Scanned, Classified and Graded totals, so these must be filled in
 * beforehand. Neutral layers are listed apart throughout, because they have no place in the order.
 */
#include <algorithm>

#include <fmt/format.h>

#include "internal/explainers/layers/patterns.h"

namespace tarvo::explainers::layers {

// Shortens "declared (<repo>)" to "declared", so the label does not vary with the repository;
// other names pass through unchanged.
std::string archPattern::label() const {
  return Name.starts_with("declared (") ? std::string("declared") : Name;
}

std::string cohortLabel(const archPattern& pattern) {
  const auto& langs = pattern.Languages;
  // Gives up when there is no language, more than two, or an empty one among them. Otherwise the
  // text ends in a space, so that it fits straight before "modules": Go and Java would read
  // "go/java modules".
  if (langs.empty() || langs.size() > 2 || langs.contains("")) return "";
  return fmt::format("{} ", fmt::join(langs, "/"));  // a std::set is sorted already
}

// Returns the ordered layers, highest level first, and then the neutral ones. The pointers being
// sorted refer into pattern.Layers, and the names are copied out before returning.
std::pair<std::vector<std::string>, std::vector<std::string>> layerNamesByRank(
    const archPattern& pattern) {
  std::vector<const layerDef*> ordered;
  std::vector<std::string> unordered;
  for (const auto& [name, layer] : pattern.Layers) {
    if (layer.Neutral) {
      unordered.push_back(name);  // the map walks names in ascending order
    } else {
      ordered.push_back(&layer);
    }
  }
  std::stable_sort(ordered.begin(), ordered.end(), [](const layerDef* a, const layerDef* b) {
    if (a->Level != b->Level) return a->Level > b->Level;
    return a->Name < b->Name;
  });
  std::vector<std::string> names;
  for (const layerDef* l : ordered) names.push_back(l->Name);
  return {std::move(names), std::move(unordered)};
}

std::string describePattern(const archPattern& pattern, const ImportCounts& counts,
                            int64_t repo_modules) {
  std::string out = fmt::format("Recognised {} from directory names: {} of {} {}modules classified",
                                pattern.Name, pattern.Classified, pattern.Scanned,
                                cohortLabel(pattern));
  // The share is given only when the pattern looked at part of the repository: 40 scanned of 160
  // adds "25%". The comparison also keeps the divisor above zero.
  if (pattern.Scanned < repo_modules) {
    out += fmt::format(" — {:.0f}% of this repository's {} modules",
                       100.0 * static_cast<double>(pattern.Scanned) / static_cast<double>(repo_modules),
                       repo_modules);
  }
  if (pattern.Graded != pattern.Classified) {
    out += fmt::format(
        ", {} of them in layers that carry a direction (the rest are wiring, which is named but "
        "not ordered)",
        pattern.Graded);
  }
  out += ". ";
  // Imports within one level are left out, as they neither obey nor break the order. With 9 inward
  // and 1 against, crossing is 10 and the text says 90%. The zero case is handled first, so the
  // later division has a nonzero divisor.
  const int64_t crossing = counts.inward + counts.against;
  if (crossing == 0) {
    out +=
        "No import in this repository crosses one of its ordered layers, so the pattern names a "
        "layout without grading anything: nothing here can breach it.";
  } else if (counts.against == 0) {
    out += fmt::format("All {} imports between ordered layers run inward; none run against the order.",
                       counts.inward);
  } else {
    out += fmt::format(
        "Of {} imports between ordered layers, {} run inward and {} against it ({:.0f}% obey the "
        "order); the {} are reported separately below.",
        crossing, counts.inward, counts.against,
        100.0 * static_cast<double>(counts.inward) / static_cast<double>(crossing), counts.against);
  }
  return out;
}

// Collects the same numbers the description uses, plus the same-level imports that the description
// leaves out.
base::ValueMap patternMetrics(const archPattern& pattern, const ImportCounts& counts) {
  base::ValueMap m;
  m.set("modules_scanned", pattern.Scanned);
  m.set("modules_classified", pattern.Classified);
  m.set("modules_graded", pattern.Graded);
  m.set("imports_inward", counts.inward);
  m.set("imports_against", counts.against);
  m.set("imports_same_level", counts.same_level);
  auto [ordered, unordered] = layerNamesByRank(pattern);
  m.set("layers_ordered", base::StringList(ordered.begin(), ordered.end()));
  m.set("layers_unordered", base::StringList(unordered.begin(), unordered.end()));
  // Modules walks names in ascending order, so the first one met per layer
  // is its smallest.
  base::StringMap examples;
  for (const auto& [module, layer] : pattern.Modules) {
    if (!examples.contains(layer)) examples.set(layer, base::Str(module));
  }
  m.set("layer_examples", std::move(examples));
  base::ValueMap levels;
  for (const auto& [name, layer] : pattern.Layers) {
    // Neutral layers get no level here; they appear only under layers_unordered and, if they have
    // modules, in layer_examples.
    if (!layer.Neutral) levels.set(name, layer.Level);
  }
  m.set("layer_levels", std::move(levels));
  // The key is absent, not an empty list, when no languages are recorded, as with patterns from
  // declaredPatterns.
  if (!pattern.Languages.empty()) {
    m.set("cohort_languages", base::StringList(pattern.Languages.begin(), pattern.Languages.end()));
  }
  return m;
}

}  // namespace tarvo::explainers::layers
