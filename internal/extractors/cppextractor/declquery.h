// The declarations under a node, found by one tree-sitter query compiled
// once per language.
#pragma once

#include <tree_sitter/api.h>

#include <string_view>
#include <vector>

namespace tarvo::cppextractor {

// Every "declaration" node under the node, in match order, with the query
// of the file language's grammar.
std::vector<TSNode> queryDeclarations(std::string_view lang, TSNode node);

}  // namespace tarvo::cppextractor
