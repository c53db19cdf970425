// Layer recognition: the built-in architecture patterns (named layers with
// directory names and levels), the classification of module paths into
// layers, and the detected or declared pattern of one repository.
//
// A level orders layers from inside out: 0 is innermost, and an import is
// expected to run from a higher level to a lower one. A neutral (wiring)
// layer is named and classified but takes part in no ordering.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/value.h"
#include "internal/facts/fact.h"

namespace tarvo::explainers::layers {

struct layerDef {
  std::string Name;
  std::vector<std::string> Patterns;  // lower-case directory names, or declared paths
  int Level = 0;
  bool Neutral = false;
};

struct patternDef;

// The modules of the pattern's languages, in order, and their language
// values (the empty text for a module without one).
struct Cohort {
  std::vector<const facts::Fact*> modules;
  std::set<std::string> languages;
};

struct patternDef {
  std::string Name;
  std::vector<layerDef> Layers;  // table order decides classification
  std::vector<std::string> Languages;   // empty: every module
  std::vector<std::string> Frameworks;  // empty: no framework condition
  bool SplitDottedSegments = false;
  std::vector<std::string> RequiredLayers;
  int MinRequired = 0;
  std::string AutoloadRoot;
  int AutoloadLevel = 0;

  Cohort cohort(const std::vector<const facts::Fact*>& modules) const;
};

// Module name -> layer name; layer name -> layer. Ordered, so that walks
// go by ascending name, and searchable with a string_view.
using ModuleMap = std::map<std::string, std::string, std::less<>>;
using LayerMap = std::map<std::string, layerDef, std::less<>>;

// A recognised pattern, or a repository's declared layer order.
struct archPattern {
  std::string Name;
  double Confidence = 0;
  int Specificity = 0;
  LayerMap Layers;    // only layers that received a module (declared: all)
  ModuleMap Modules;  // module name -> layer name
  int64_t Scanned = 0;
  int64_t Classified = 0;
  int64_t Graded = 0;
  std::set<std::string> Languages;

  // "declared" for a declared order, else the pattern name.
  std::string label() const;
};

// The three counts of imports between two ordered layers.
struct ImportCounts {
  int64_t inward = 0;
  int64_t against = 0;
  int64_t same_level = 0;
};

// The fourteen built-in patterns, in the order they are tried.
const std::vector<patternDef>& knownPatterns();

// Whether a segment of the lower-cased path (or, when split, one of its
// dotted parts) is one of the directory names.
bool matchesLayerIn(std::string_view module_path, const std::vector<std::string>& names,
                    bool split_dotted);
// Neutral layers first, then the others, each pass in table order: the
// index of the first layer whose names match.
std::optional<size_t> classifyModule(std::string_view module_path, const patternDef& pattern);
// The sub-directory name of a path directly under the autoload root, unless
// it is empty or one of the directories that never become layers.
std::optional<std::string> autoloadedLayer(std::string_view module_path, std::string_view root);

// Every pattern that fits the repository's non-test modules, in table order.
std::vector<archPattern> detectPatterns(const std::vector<const facts::Fact*>& modules,
                                        const std::set<std::string>& frameworks);
// The reported candidates in rank order: each language is claimed by the
// best-ranked candidate that has it, reported or not.
std::vector<archPattern> selectPatterns(const std::vector<archPattern>& candidates);

// "java/kotlin " for one or two non-empty languages, else "".
std::string cohortLabel(const archPattern& pattern);
// Ordered layers outermost first (level descending, then name), and the
// neutral layers by name.
std::pair<std::vector<std::string>, std::vector<std::string>> layerNamesByRank(
    const archPattern& pattern);

std::string describePattern(const archPattern& pattern, const ImportCounts& counts,
                            int64_t repo_modules);
// The metrics of a pattern insight; other subsystems read layers_ordered,
// layers_unordered, layer_examples and layer_levels by these names.
base::ValueMap patternMetrics(const archPattern& pattern, const ImportCounts& counts);

}  // namespace tarvo::explainers::layers
