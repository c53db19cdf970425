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
// NamedChildren, PushChildren and PushNamedChildren (nodes.h) and
// ForEachChild (nodes.h) read the children of that tree's nodes from it; nodes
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
  // the node is not one of the indexed tree's.
  bool Find(TSNode node, std::span<const TSNode>& children) const;

 private:
  const TSTree* tree_ = nullptr;
  // Node i of the pre-order has the children kids_[first_[i], first_[i + 1]).
  std::vector<uint32_t> first_;
  std::vector<TSNode> kids_;
  // Open addressing by node: a slot holds the node's key beside its index,
  // so a look-up reads one slot (a free slot has no id).
  struct Slot {
    const void* id = nullptr;
    uint32_t start = 0;
    uint32_t index = 0;
  };
  std::vector<Slot> slots_;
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
