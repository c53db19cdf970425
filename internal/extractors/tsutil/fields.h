// Field names of a tree-sitter grammar, resolved to ids once.
//
// ts_node_child_by_field_name looks the name up in the grammar's field list
// (a string compare per field) on every call before it reads the children;
// the walkers ask for fields at nearly every node they visit. A FieldTable
// resolves each name with one hash look-up.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string_view>
#include <cstddef>
#include <vector>

namespace tarvo::tsutil {

// The node's child under the field id, as ts_node_child_by_field_id gives
// it; an absent node for an absent node or id 0. While the calling thread
// holds a child index of the node's tree (childindex.h), a child the index
// names by the field is read from the node's list (the first such) instead
// of walking the node's children again.
TSNode FieldChild(TSNode node, TSFieldId id);

// The first of the node's own children the calling thread's child index
// names by the field id: nullopt when no index of the node's tree is held,
// an absent node when none of its own children has the field. The tree's
// look-up can still find a field below a child that an alias makes visible
// (FieldChild asks it then); a grammar that aliases no hidden rule into a
// named node has no such field.
std::optional<TSNode> IndexedFieldChild(TSNode node, TSFieldId id);

class FieldTable {
 public:
  explicit FieldTable(const TSLanguage* language);
  FieldTable(const FieldTable&) = delete;
  FieldTable& operator=(const FieldTable&) = delete;

  // The field's id, 0 for a name the grammar lacks.
  TSFieldId Id(std::string_view name) const {
    if (name.empty()) return 0;
    for (size_t s = slotOf(name);; s = (s + 1) & mask_) {
      const slot& at = slots_[s];
      if (at.id == 0) return 0;
      if (at.name == name) return at.id;
    }
  }
  // The node's child under the field, as ts_node_child_by_field_name gives
  // it; an absent node for an absent node or a field the grammar lacks.
  TSNode Child(TSNode node, std::string_view name) const {
    if (ts_node_is_null(node)) return node;
    return FieldChild(node, Id(name));
  }

 private:
  // Open addressing over a few bytes of the name (its length, first, middle
  // and last byte), which tell a grammar's field names apart nearly always:
  // a walk asks at nearly every node, and hashing every byte cost more than
  // the look-up of the child.
  struct slot {
    std::string_view name;
    TSFieldId id = 0;
  };
  size_t slotOf(std::string_view name) const {
    const auto byte = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(name[i])); };
    return (name.size() * 131 + byte(0) * 31 + byte(name.size() / 2) * 7 + byte(name.size() - 1)) & mask_;
  }
  std::vector<slot> slots_;
  size_t mask_ = 0;
};

// The field table of the grammar, built on first use and kept for the life
// of the process; safe from any number of threads.
const FieldTable& FieldsFor(const TSLanguage* language);

}  // namespace tarvo::tsutil
