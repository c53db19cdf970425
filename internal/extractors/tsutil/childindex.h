// Every node's children of one tree, read in one cursor pass.
//
// A walker that runs several recognisers over one file asks for the same
// nodes' children again and again (each recogniser's own walk, each body
// walked once for its names, once for its types, once for its calls). A
// cursor pays every time: it climbs through the hidden nodes between a node
// and its visible children and sums their lengths. The index pays that once
// per tree; afterwards a node's children are a hash look-up and a span.
//
// While a ChildIndexScope holds an index on a thread, Children,
// NamedChildren, PushChildren, PushNamedChildren, ForEachChild, Preorder and
// PreorderWithField (nodes.h) read the children of that tree's nodes from it; nodes
// of any other tree, and every call on other threads, still move a cursor.
// The lists are the ones a cursor gives, in the same order.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <span>
#include <vector>

#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::tsutil {

class ChildIndex {
 public:
  // Reads every node below the root (the root included) with one cursor.
  explicit ChildIndex(TSNode root);
  ChildIndex(const ChildIndex&) = delete;
  ChildIndex& operator=(const ChildIndex&) = delete;

  // The node's children (named and anonymous) in tree order, or false when
  // the node is not one of the indexed tree's. For one thread at a time.
  bool Find(TSNode node, std::span<const TSNode>& children) const;
  // The same with each child's field, as a cursor standing on the child
  // names it (ts_tree_cursor_current_field_id; 0 for none).
  bool Find(TSNode node, std::span<const TSNode>& children, std::span<const TSFieldId>& fields) const;

 private:
  // Node i of the pre-order: the root, or a child at its place.
  const TSNode& nodeAt(size_t i) const { return i == 0 ? root_ : kids_[at_[i]]; }

  const TSTree* tree_ = nullptr;
  TSNode root_{};
  // The root is the tree's own: every node of the tree is indexed, so a
  // leaf is known to have no children without being looked up.
  bool wholeTree_ = false;
  // Node i of the pre-order has the children kids_[first_[i], first_[i + 1]),
  // and is itself kids_[at_[i]] (but the root). A tree's node is named by
  // its subtree and its start: the same subtree is never at two places of
  // one tree, and the start tells them apart anyway.
  std::vector<uint32_t> first_;
  std::vector<TSNode> kids_;
  std::vector<TSFieldId> fields_;  // kids_[i]'s field
  std::vector<uint32_t> at_;
  // A walk asks for its nodes' children mostly in pre-order, so the node
  // after the last one asked for is tried first, before the hash table.
  mutable uint32_t last_ = 0;
  // Open addressing by node id: pre-order index + 1, 0 for a free slot.
  std::vector<uint32_t> slots_;
  int shift_ = 64;
  uint64_t mask_ = 0;
};

// Makes the index the calling thread's for its lifetime (scopes nest; the
// one before comes back at the end). The index and its tree must outlive it.
class ChildIndexScope {
 public:
  explicit ChildIndexScope(const ChildIndex& index);
  ~ChildIndexScope();
  ChildIndexScope(const ChildIndexScope&) = delete;
  ChildIndexScope& operator=(const ChildIndexScope&) = delete;

 private:
  const ChildIndex* saved_;
};

}  // namespace tarvo::tsutil
