#include "internal/extractors/tsutil/fields.h"

#include <span>

#include "internal/extractors/tsutil/nodes.h"
#include "internal/extractors/tsutil/pergrammar.h"

namespace tarvo::tsutil {

FieldTable::FieldTable(const TSLanguage* language) {
  const uint32_t count = language == nullptr ? 0 : ts_language_field_count(language);
  // At most a quarter full, so a miss ends after a probe or two.
  size_t capacity = 16;
  while (capacity < 4 * static_cast<size_t>(count)) capacity *= 2;
  slots_.resize(capacity);
  mask_ = capacity - 1;
  for (TSFieldId id = 1; id <= count; ++id) {
    const char* name = ts_language_field_name_for_id(language, id);
    if (name == nullptr || *name == '\0' || Id(name) != 0) continue;  // the first id of a name, as before
    size_t s = slotOf(name);
    while (slots_[s].id != 0) s = (s + 1) & mask_;
    slots_[s] = slot{name, id};
  }
}

std::optional<TSNode> IndexedFieldChild(TSNode node, TSFieldId id) {
  std::span<const TSNode> kids;
  std::span<const TSFieldId> fields;
  if (!IndexedChildren(node, kids, fields)) return std::nullopt;
  for (size_t i = 0; i < kids.size(); ++i) {
    if (fields[i] == id) return kids[i];
  }
  return TSNode{};
}

TSNode FieldChild(TSNode node, TSFieldId id) {
  if (ts_node_is_null(node) || id == 0) return TSNode{};
  // None of the node's own children: the tree's look-up may still find the
  // field below a child that an alias makes visible (Python's `case`
  // clauses under a match statement's block), whose fields the node's
  // production inherits.
  if (auto child = IndexedFieldChild(node, id); child && !ts_node_is_null(*child)) return *child;
  return ts_node_child_by_field_id(node, id);
}

const FieldTable& FieldsFor(const TSLanguage* language) { return ForGrammar<FieldTable>(language); }

}  // namespace tarvo::tsutil
