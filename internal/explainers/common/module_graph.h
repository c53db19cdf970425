// The module import graph built from "dependency" facts, and its strongly
// connected components.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/base/str.h"
#include "internal/facts/store.h"

namespace tarvo::explainers::common {

// Module name → the modules it imports, one entry per resolved import
// relation (duplicates and self entries kept), in the order the facts and
// relations were read. Keys are every production module plus each
// non-module directory that imports one. The map has no order.
using ModuleGraph =
    std::unordered_map<std::string, std::vector<std::string>, base::StrHash, base::StrEq>;

// Where an edge of the graph is written: the file and line of the first
// dependency fact, in store order, that makes it and names a line.
struct ImportSite {
  base::Str file;
  int32_t line = 0;
};
// Keyed by ImportSiteKey(from, to).
using ImportSites = std::unordered_map<std::string, ImportSite, base::StrHash, base::StrEq>;
std::string ImportSiteKey(std::string_view from, std::string_view to);
// The site of the edge from → to; null when no fact of it names a line.
const ImportSite* FindImportSite(const ImportSites& sites, std::string_view from, std::string_view to);

// Components, each a non-empty list of module names sorted ascending, the
// list ordered by each component's first member.
using ComponentList = std::vector<std::vector<std::string>>;

// The graph without dependency facts whose coupling_kind is among
// excluded_kinds (an empty list reads no coupling_kind at all). Facts of
// test files and test modules, and imports of test modules or unknown
// directories, add no edge. When sites is given, it receives the site of
// every edge that has one.
ModuleGraph BuildModuleGraphExcluding(const facts::Store& store, const std::vector<std::string>& excluded_kinds,
                                      ImportSites* sites = nullptr);
ModuleGraph BuildModuleGraph(const facts::Store& store);

// Tarjan's components of every node of the graph, keys and list entries
// alike. Iterative: the depth of the graph never reaches the call stack.
ComponentList StronglyConnectedComponents(const ModuleGraph& graph);

}  // namespace tarvo::explainers::common
