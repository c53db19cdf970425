// The "import-closure" explainer: for every top-level Python package, how
// many modules run when it is imported, how deep the chain reaches, which
// third-party packages it puts on the import path, and which package
// __init__.py files alone make ten or more of those modules load.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/explainers/importclosure/graph.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::explainers::importclosure {

class Explainer : public plugin::Explainer {
 public:
  // Fails only with the context's error, then with no insights at all.
  base::Result<plugin::InsightList> Explain(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "import-closure"; }
};

// Importing file -> the external top-level packages it imports at load
// time, each once, in import order.
using ExternalImports = std::unordered_map<std::string, std::vector<std::string>>;
ExternalImports externalImports(const facts::Store& store);

// The graph with files numbered, for walks that run once per entry point.
struct closureIndex {
  std::vector<std::string_view> files;  // id -> file (views into the graph)
  std::unordered_map<std::string_view, int> ids;
  std::vector<std::vector<int>> next;  // successors, ascending by file
  // id -> the file's external imports (views into the map given), or null.
  std::vector<const std::vector<std::string>*> external;
};
closureIndex indexGraph(const Graph& graph, const ExternalImports& ext);
// Graph::Path over the index: the same shortest path, by ids.
std::vector<int> indexPath(const closureIndex& index, int from, int to);

// A package initialisation through which alone many loaded modules are
// reached.
struct hit {
  std::string file;                  // the __init__.py
  std::vector<std::string> lost;     // reachable only through it, ascending
  std::vector<std::string> lostExt;  // external packages of it and of lost, ascending
};

// The hits of the entry point's closure (10 or more lost files), by number
// lost descending then file; only the first limit are returned. A file's
// lost files are those it dominates in the graph walked from the entry.
std::vector<hit> dominatingHits(const closureIndex& index, std::string_view entry, size_t limit);

// External package -> its fewest hops from the entry point.
using ExternalDistances = std::unordered_map<std::string_view, int>;
// The keys of a map, ascending.
std::vector<std::string_view> sortedKeys(const ExternalDistances& m);

}  // namespace tarvo::explainers::importclosure
