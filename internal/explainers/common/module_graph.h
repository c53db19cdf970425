// The module import graph built from "dependency" facts, and its strongly
// connected components.
#pragma once

#include <string>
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

// Components, each a non-empty list of module names sorted ascending, the
// list ordered by each component's first member.
using ComponentList = std::vector<std::vector<std::string>>;

// The graph without dependency facts whose coupling_kind is among
// excluded_kinds (an empty list reads no coupling_kind at all). Facts of
// test modules and imports of test modules or unknown directories add no
// edge.
ModuleGraph BuildModuleGraphExcluding(const facts::Store& store,
                                      const std::vector<std::string>& excluded_kinds);
ModuleGraph BuildModuleGraph(const facts::Store& store);

// Tarjan's components of every node of the graph, keys and list entries
// alike. Iterative: the depth of the graph never reaches the call stack.
ComponentList StronglyConnectedComponents(const ModuleGraph& graph);

}  // namespace tarvo::explainers::common
