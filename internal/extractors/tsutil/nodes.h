// A node's source text and the nodes a tree-sitter query captures.
#pragma once

#include <tree_sitter/api.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo::tsutil {

// What a pre-order visit does after a node.
enum class Visit { kDescend, kSkipChildren, kStop };

// The children of the node from the calling thread's child index
// (childindex.h), or false when no index there holds the node; with each
// child's field (what a cursor on the child gives, 0 for none) too.
bool IndexedChildren(TSNode node, std::span<const TSNode>& children);
bool IndexedChildren(TSNode node, std::span<const TSNode>& children, std::span<const TSFieldId>& fields);

namespace detail {
// The pre-order walk of Preorder and PreorderWithField: visit(node, field),
// the field read only when kFields (else 0).
template <bool kFields, class F>
void preorderWalk(TSNode root, F&& visit) {
  if (ts_node_is_null(root)) return;
  if (std::span<const TSNode> kids; IndexedChildren(root, kids)) {
    std::vector<std::pair<TSNode, TSFieldId>> stack{{root, 0}};
    std::span<const TSFieldId> fields;
    while (!stack.empty()) {
      const auto [n, field] = stack.back();
      stack.pop_back();
      const Visit v = visit(n, field);
      if (v == Visit::kStop) return;
      if (v != Visit::kDescend || !IndexedChildren(n, kids, fields)) continue;
      for (size_t i = kids.size(); i-- > 0;) stack.emplace_back(kids[i], kFields ? fields[i] : TSFieldId{0});
    }
    return;
  }
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  for (;;) {
    const TSFieldId field = kFields ? ts_tree_cursor_current_field_id(&cursor) : TSFieldId{0};
    const Visit v = visit(ts_tree_cursor_current_node(&cursor), field);
    if (v == Visit::kStop) break;
    if (v == Visit::kDescend && ts_tree_cursor_goto_first_child(&cursor)) continue;
    bool moved = false;
    while (!(moved = ts_tree_cursor_goto_next_sibling(&cursor))) {
      if (!ts_tree_cursor_goto_parent(&cursor)) break;
    }
    if (!moved) break;
  }
  ts_tree_cursor_delete(&cursor);
}
}  // namespace detail

// Visits the root and every node below it in pre-order (named and anonymous
// nodes alike) with one tree cursor, so deep or wide trees cost neither
// stack nor repeated child look-ups; from the thread's child index when it
// holds the root, in the same order. visit(TSNode) returns a Visit.
template <class F>
void Preorder(TSNode root, F&& visit) {
  detail::preorderWalk<false>(root, [&](TSNode n, TSFieldId) { return visit(n); });
}

// Preorder, handing visit(TSNode node, TSFieldId field) each node with the
// field its parent holds it under (0 for none, and for the root), as a
// cursor standing on it names it.
template <class F>
void PreorderWithField(TSNode root, F&& visit) {
  detail::preorderWalk<true>(root, visit);
}

// Preorder, handing visit(TSNode node, TSNode parent) each node with its
// parent (null for the root) as the cursor's moves give it: ts_node_parent
// walks down from the root at every call, which costs a deep or long tree
// its size squared.
template <class F>
void PreorderWithParent(TSNode root, F&& visit) {
  if (ts_node_is_null(root)) return;
  std::vector<TSNode> up;  // the nodes above the cursor's, root first
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  for (;;) {
    const TSNode n = ts_tree_cursor_current_node(&cursor);
    const Visit v = visit(n, up.empty() ? TSNode{} : up.back());
    if (v == Visit::kStop) break;
    if (v == Visit::kDescend && ts_tree_cursor_goto_first_child(&cursor)) {
      up.push_back(n);
      continue;
    }
    bool moved = false;
    while (!up.empty() && !(moved = ts_tree_cursor_goto_next_sibling(&cursor))) {
      ts_tree_cursor_goto_parent(&cursor);
      up.pop_back();
    }
    if (!moved) break;
  }
  ts_tree_cursor_delete(&cursor);
}

// A tree cursor of the calling thread, reset onto the node: a new cursor
// allocates its stack, a reset one reuses it. Only for a loop that moves
// it over a node's children and calls nothing that takes it meanwhile.
TSTreeCursor& ThreadCursorAt(TSNode node);

// The node's direct children in order (all of them, or the named ones),
// from one cursor pass: indexed child access walks from the first child
// every time, which is quadratic on long lists. Empty for an absent node.
std::vector<TSNode> Children(TSNode node);
std::vector<TSNode> NamedChildren(TSNode node);

// Calls fn(child) for each of the node's children in tree order: from the
// thread's child index when it holds the node, else from one cursor pass
// into a list first (so fn may move the thread's cursor meanwhile).
template <class F>
void ForEachChild(TSNode node, F&& fn) {
  std::span<const TSNode> kids;
  if (IndexedChildren(node, kids)) {
    for (TSNode c : kids) fn(c);
    return;
  }
  for (TSNode c : Children(node)) fn(c);
}

namespace detail {
template <class Stack, class Make>
void pushChildren(Stack& stack, TSNode node, Make&& make, bool named_only) {
  if (ts_node_is_null(node)) return;
  const size_t first = stack.size();
  if (std::span<const TSNode> kids; IndexedChildren(node, kids)) {
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      if (!named_only || ts_node_is_named(*it)) stack.push_back(make(*it));
    }
    return;
  }
  TSTreeCursor& cur = ThreadCursorAt(node);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      TSNode c = ts_tree_cursor_current_node(&cur);
      if (!named_only || ts_node_is_named(c)) stack.push_back(make(c));
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
}
inline TSNode sameNode(TSNode c) { return c; }
}  // namespace detail

// Pushes make(child) for each of the node's children (or its named ones)
// onto a depth-first stack so that they come off in source order, in one
// cursor pass. make must not take the thread's cursor.
template <class Stack, class Make>
void PushChildren(Stack& stack, TSNode node, Make&& make) {
  detail::pushChildren(stack, node, make, false);
}
template <class Stack, class Make>
void PushNamedChildren(Stack& stack, TSNode node, Make&& make) {
  detail::pushChildren(stack, node, make, true);
}
inline void PushChildren(std::vector<TSNode>& stack, TSNode node) {
  detail::pushChildren(stack, node, detail::sameNode, false);
}
inline void PushNamedChildren(std::vector<TSNode>& stack, TSNode node) {
  detail::pushChildren(stack, node, detail::sameNode, true);
}

// The source bytes of the node, from its start byte up to its end byte; ""
// for an absent node. The source must be the bytes the tree was parsed from
// (a range past its end is cut at the end).
std::string Text(TSNode node, std::string_view source);
// The same bytes without copying them: valid as long as the source is.
std::string_view TextView(TSNode node, std::string_view source);

// A name without the backticks that quote it as an identifier (a Swift raw
// identifier, a Kotlin or Scala quoted name): `default` is default, and
// `reads a value` is reads a value. A name holding a dot keeps them, as
// without them it would read as a qualified name; any other text is
// returned as it is.
std::string_view WithoutBackticks(std::string_view name);

// Every node that the query captures under the root, in the order of the
// query cursor's matches and, inside a match, of its captures. Queries are
// compiled once per (language_name, query) for the life of the process and
// shared by all threads; a query that does not compile is remembered as such
// and gives an empty list, as do an absent root and a null language. Text
// predicates are not evaluated (the query runs without source text).
std::vector<TSNode> QueryNodes(std::string_view language_name, const TSLanguage* language,
                               std::string_view query, TSNode root);

}  // namespace tarvo::tsutil
