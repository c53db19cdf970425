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
  std::vector<TSNode> nodes;  // every node, in pre-order
  std::vector<uint32_t> parent;
  std::vector<TSFieldId> field;
  nodes.push_back(root);
  parent.push_back(kNoParent);
  field.push_back(0);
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
    field.push_back(ts_tree_cursor_current_field_id(&cursor));
  }
  ts_tree_cursor_delete(&cursor);

  // Children grouped by parent; pre-order keeps each group in tree order.
  const size_t n = nodes.size();
  first_.assign(n + 1, 0);
  for (size_t i = 1; i < n; ++i) ++first_[parent[i] + 1];
  for (size_t i = 0; i < n; ++i) first_[i + 1] += first_[i];
  kids_.resize(n > 0 ? n - 1 : 0);
  fields_.resize(kids_.size());
  std::vector<uint32_t> fill(first_.begin(), first_.end() - 1);
  for (size_t i = 1; i < n; ++i) {
    const uint32_t at = fill[parent[i]]++;
    kids_[at] = nodes[i];
    fields_[at] = field[i];
  }

  keys_.reserve(n);
  for (const TSNode& node : nodes) keys_.push_back(Key{node.id, node.context[0]});
  const uint64_t capacity = std::bit_ceil(static_cast<uint64_t>(n) * 2 + 2);
  shift_ = 64 - std::countr_zero(capacity);
  mask_ = capacity - 1;
  slots_.assign(capacity, 0);
  for (size_t i = 0; i < n; ++i) {
    uint64_t s = slotHash(keys_[i].id, shift_);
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
  const auto is = [&](uint32_t i) { return keys_[i].id == node.id && keys_[i].start == node.context[0]; };
  uint32_t at = last_ + 1;
  if (at >= keys_.size() || !is(at)) {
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
