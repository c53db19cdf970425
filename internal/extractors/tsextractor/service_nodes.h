// Small syntax-tree and text helpers shared by the recognisers and the
// node walks: field and child access, kind tests on named nodes, an
// iterative pre-order walk, quote trimming and line numbers.
#pragma once

#include <tree_sitter/api.h>

#include <string_view>

#include "internal/extractors/tsextractor/bodykinds.h"
#include "internal/extractors/tsutil/kinds.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::tsextractor::svcnodes {

inline TSNode fieldOf(TSNode node, std::string_view name) {
  if (ts_node_is_null(node)) return TSNode{};
  return ts_node_child_by_field_name(node, name.data(), static_cast<uint32_t>(name.size()));
}

// A named node of the kind: "string", "class" and "object" are also
// anonymous keywords of the grammar, which never count.
inline bool isKind(const tsutil::KindTable& kinds, TSNode node, std::string_view kind) {
  return !ts_node_is_null(node) && ts_node_is_named(node) && kinds.Of(node) == kind;
}

// Calls fn on every direct child (named or not) in order; fn returns false
// to stop.
template <typename F>
void forEachChild(TSNode node, F&& fn) {
  tsForEachChild(node, [&](TSNode child) -> bool { return fn(child); });
}

// The first direct named child of the kind, or a null node.
inline TSNode firstChildOfKind(const tsutil::KindTable& kinds, TSNode node, std::string_view kind) {
  TSNode found{};
  forEachChild(node, [&](TSNode child) {
    if (!isKind(kinds, child, kind)) return true;
    found = child;
    return false;
  });
  return found;
}

// Visits the node and its whole subtree, a node before its children and
// children in order, without recursion. fn returns whether to descend into
// the node it was given.
template <typename F>
void walkPreorder(TSNode root, F&& fn) {
  tsutil::Preorder(root, [&](TSNode node) { return fn(node) ? tsutil::Visit::kDescend : tsutil::Visit::kSkipChildren; });
}

// The text with every leading and trailing byte among chars removed.
inline std::string_view trimChars(std::string_view s, std::string_view chars) {
  const size_t first = s.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(chars);
  return s.substr(first, last - first + 1);
}

inline std::string_view trimQuotes(std::string_view s) { return trimChars(s, "\"'"); }

// A string literal's value: its text without any leading or trailing quote
// characters.
inline std::string_view stringValue(TSNode node, std::string_view source) {
  return trimQuotes(tsutil::TextView(node, source));
}


// One plus the node's start row.
inline int lineOf(TSNode node) { return static_cast<int>(ts_node_start_point(node).row) + 1; }

}  // namespace tarvo::tsextractor::svcnodes
