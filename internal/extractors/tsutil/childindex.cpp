#include "internal/extractors/tsutil/childindex.h"

#include <bit>
#include <cstdint>

namespace tarvo::tsutil {
namespace {

thread_local const ChildIndex* tCurrent = nullptr;

constexpr uint32_t kNoParent = UINT32_MAX;

// Fibonacci hashing: the high bits of the product mix every bit of the id.
uint64_t slotHash(const void* id, int shift) {
  return (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(id)) * 0x9E3779B97F4A7C15ull) >> shift;
}

}  // namespace

ChildIndex::ChildIndex(TSNode root) {
  if (ts_node_is_null(root)) return;
  tree_ = root.tree;
  root_ = root;
  wholeTree_ = ts_node_eq(root, ts_tree_root_node(root.tree));
  // Every node in pre-order with its parent and field; the count a tree
  // keeps of its visible nodes sizes the lists (a hint only).
  const size_t expect = ts_node_descendant_count(root);
  std::vector<TSNode> nodes;
  std::vector<uint32_t> parent;
  nodes.reserve(expect);
  parent.reserve(expect);
  fields_.reserve(expect);
  nodes.push_back(root);
  parent.push_back(kNoParent);
  fields_.push_back(0);
  // The pre-order indexes of the nodes above the cursor's, root first.
  std::vector<uint32_t> up;
  uint32_t cur = 0;
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  for (;;) {
    if (ts_tree_cursor_goto_first_child(&cursor)) {
      up.push_back(cur);
    } else {
      bool moved = false;
      while (!up.empty() && !(moved = ts_tree_cursor_goto_next_sibling(&cursor))) {
        ts_tree_cursor_goto_parent(&cursor);
        up.pop_back();
      }
      if (!moved) break;
    }
    cur = static_cast<uint32_t>(nodes.size());
    nodes.push_back(ts_tree_cursor_current_node(&cursor));
    parent.push_back(up.back());
    fields_.push_back(ts_tree_cursor_current_field_id(&cursor));
  }
  ts_tree_cursor_delete(&cursor);

  // Children grouped by parent; pre-order keeps each group in tree order.
  // Node i goes to place at_[i] of the groups, and so does its field (the
  // root, in no group, keeps place 0 of the fields, which no group reads).
  const size_t n = nodes.size();
  first_.assign(n + 1, 0);
  for (size_t i = 1; i < n; ++i) ++first_[parent[i] + 1];
  for (size_t i = 0; i < n; ++i) first_[i + 1] += first_[i];
  at_.assign(n, 0);
  {
    std::vector<uint32_t> fill(first_.begin(), first_.end() - 1);
    for (size_t i = 1; i < n; ++i) at_[i] = fill[parent[i]]++;
  }
  parent = std::vector<uint32_t>();
  kids_.resize(n - 1);
  std::vector<TSFieldId> kidFields(n - 1);
  for (size_t i = 1; i < n; ++i) {
    kids_[at_[i]] = nodes[i];
    kidFields[at_[i]] = fields_[i];
  }
  nodes = std::vector<TSNode>();
  fields_ = std::move(kidFields);

  const uint64_t capacity = std::bit_ceil(static_cast<uint64_t>(n) * 2 + 2);
  shift_ = 64 - std::countr_zero(capacity);
  mask_ = capacity - 1;
  slots_.assign(capacity, 0);
  for (size_t i = 0; i < n; ++i) {
    uint64_t s = slotHash(nodeAt(i).id, shift_);
    while (slots_[s] != 0) s = (s + 1) & mask_;
    slots_[s] = static_cast<uint32_t>(i + 1);
  }
}

bool ChildIndex::Find(TSNode node, std::span<const TSNode>& children) const {
  std::span<const TSFieldId> fields;
  return Find(node, children, fields);
}

bool ChildIndex::Find(TSNode node, std::span<const TSNode>& children, std::span<const TSFieldId>& fields) const {
  if (node.tree != tree_ || tree_ == nullptr || node.id == nullptr) return false;
  const auto is = [&](uint32_t i) {
    const TSNode& at = nodeAt(i);
    return at.id == node.id && at.context[0] == node.context[0];
  };
  // The next node of a pre-order walk, or the same one again (a walker
  // reads several fields of a node).
  uint32_t at = last_ + 1;
  if (at >= at_.size() || !is(at)) at = last_;
  if (at >= at_.size() || !is(at)) {
    // Most nodes are leaves (names, operators): asking the tree costs less
    // than the table.
    if (wholeTree_ && ts_node_child_count(node) == 0) {
      children = {};
      fields = {};
      return true;
    }
    at = UINT32_MAX;
    for (uint64_t s = slotHash(node.id, shift_); slots_[s] != 0; s = (s + 1) & mask_) {
      if (is(slots_[s] - 1)) {
        at = slots_[s] - 1;
        break;
      }
    }
    if (at == UINT32_MAX) return false;
  }
  last_ = at;
  children = std::span<const TSNode>(kids_.data() + first_[at], first_[at + 1] - first_[at]);
  fields = std::span<const TSFieldId>(fields_.data() + first_[at], first_[at + 1] - first_[at]);
  return true;
}

ChildIndexScope::ChildIndexScope(const ChildIndex& index) : saved_(tCurrent) { tCurrent = &index; }
ChildIndexScope::~ChildIndexScope() { tCurrent = saved_; }

bool IndexedChildren(TSNode node, std::span<const TSNode>& children) {
  return tCurrent != nullptr && tCurrent->Find(node, children);
}

bool IndexedChildren(TSNode node, std::span<const TSNode>& children, std::span<const TSFieldId>& fields) {
  return tCurrent != nullptr && tCurrent->Find(node, children, fields);
}

}  // namespace tarvo::tsutil
