// The forbid_cycles rule form: the module graph lifted onto a group of
// components, each circle among them one verdict.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/base/str.h"
#include "internal/explainers/constraints/forms.h"

namespace tarvo::explainers::constraints {

// Module directory -> the part (component name) that owns it.
using directoryOwners = std::unordered_map<std::string, std::string, base::StrHash, base::StrEq>;

// Part -> the parts it reaches. The set keeps the neighbours in byte order,
// the order the circle search visits them in.
using partGraph = std::map<std::string, std::set<std::string, std::less<>>, std::less<>>;

// The directory itself or its nearest owned ancestor; the input unchanged
// when none is. The walk stops before "." and "", so a part owning "."
// owns only the directory "." itself. At most one look-up per level.
std::string nearestPart(std::string_view dir, const directoryOwners& owners);

// Tarjan's strongly connected groups of the graph, searched from each part
// of `parts` in order, neighbours in byte order. Groups come out in the
// order a recursive search completes them (reverse topological order), each
// group's names in the order they leave the search stack. A neighbour
// without an entry of its own reaches nothing. The search keeps its own
// stack, so the depth of the graph never reaches the call stack.
std::vector<std::vector<std::string>> stronglyConnected(const partGraph& graph,
                                                        const std::vector<std::string>& parts);

}  // namespace tarvo::explainers::constraints
