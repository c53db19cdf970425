// The pieces Compute is built from, shared by the package's files and its
// tests: the readers of insight titles and evidence details, and the
// coupling hotspots.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pkg/explain/model.h"

namespace tarvo::facts {
struct Fact;
}

namespace tarvo::explain {

// Compute's two halves: the report's own counts over the store and the
// snapshot (none for a run that made none), and the three analysis
// summaries, each attached when its analysis found something to look at.
Report countReport(const facts::Store& store, const facts::Snapshot* snapshot);
void attachSummaries(const facts::Store& store, Report& report);

// ---------------------------------------------------------------------------
// Titles and details

// The first run of ASCII digits after the first "(" as a number; 0 without
// a "(" or without digits after it.
int64_t firstParenInt(std::string_view text);
// text without prefix (when it begins with it), cut before the first stop
// (when there is one), white space trimmed.
std::string nameBetween(std::string_view text, std::string_view prefix, std::string_view stop);
// Every maximal run of ASCII digits, in order.
std::vector<int64_t> allInts(std::string_view text);
// allInts of text from the first marker on (the whole text without one).
std::vector<int64_t> metricInts(std::string_view text, std::string_view marker);
// The ASCII digits text begins with as a number; 0 without.
int64_t leadingInt(std::string_view text);
// "fan-in %d / out %d" of the first two numbers (0 for a missing one).
std::string fanDetail(const std::vector<int64_t>& ints);
// "%d/%d (%d%%)" of the first three numbers (0 for a missing one).
std::string surfaceDetail(const std::vector<int64_t>& ints);
// One entry per label, by count (highest first), then label bytewise.
std::vector<LabelCount> sortedCounts(const std::map<std::string, int64_t, std::less<>>& counts);
// Counts one finding; the first 5 are kept.
void addFinding(FindingGroup& group, std::string name, std::string detail);

// ---------------------------------------------------------------------------
// Coupling hotspots

using ModuleSet = std::unordered_set<std::string_view>;
// A module name to the directories that import it.
using ImporterSets = std::unordered_map<std::string_view, std::unordered_set<std::string_view>>;

// All but the last slash-separated part, "." for a path without a slash
// (so "/c.txt" gives "").
std::string_view fileDir(std::string_view path);
// target when it is a module, else its longest "/"-cut prefix that is one;
// empty when none is.
std::string_view resolveToModule(std::string_view target, const ModuleSet& modules);
// The directories that reach module through at most depth imports.
int64_t reverseModuleReach(const ImporterSets& importers, std::string_view module, int depth);
// Fills HighCriticality, MediumCriticality, Hotspots and CouplingUnresolved
// from the module and dependency facts, each in store order.
void computeHotspots(const std::vector<const facts::Fact*>& modules,
                     const std::vector<const facts::Fact*>& dependencies, Report& report);

}  // namespace tarvo::explain
