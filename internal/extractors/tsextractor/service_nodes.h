// Small syntax-tree and text helpers shared by the client-wrapper and
// GraphQL recognisers: field and child access, kind tests on named nodes,
// an iterative pre-order walk and quote trimming.
#pragma once

#include <tree_sitter/api.h>

#include <cstring>
#include <string_view>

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
  if (ts_node_is_null(node)) return;
  const uint32_t n = ts_node_child_count(node);
  for (uint32_t i = 0; i < n; ++i) {
    if (!fn(ts_node_child(node, i))) return;
  }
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
  if (ts_node_is_null(root)) return;
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  bool descend = fn(root);
  for (;;) {
    if (descend && ts_tree_cursor_goto_first_child(&cursor)) {
      descend = fn(ts_tree_cursor_current_node(&cursor));
      continue;
    }
    bool moved = false;
    while (!(moved = ts_tree_cursor_goto_next_sibling(&cursor))) {
      if (!ts_tree_cursor_goto_parent(&cursor)) break;
    }
    if (!moved) break;
    descend = fn(ts_tree_cursor_current_node(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
}

// The text with every leading and trailing byte among chars removed.
inline std::string_view trimChars(std::string_view s, std::string_view chars) {
  const size_t first = s.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(chars);
  return s.substr(first, last - first + 1);
}

inline std::string_view trimQuotes(std::string_view s) { return trimChars(s, "\"'"); }

// Space, tab, carriage return, line feed, vertical tab and form feed.
inline std::string_view trimSpace(std::string_view s) { return trimChars(s, " \t\r\n\v\f"); }

// One plus the node's start row.
inline int lineOf(TSNode node) { return static_cast<int>(ts_node_start_point(node).row) + 1; }

}  // namespace tarvo::tsextractor::svcnodes
