#include "internal/extractors/tsutil/fields.h"

#include <span>

#include "internal/extractors/tsutil/nodes.h"
#include "internal/extractors/tsutil/pergrammar.h"

namespace tarvo::tsutil {

FieldTable::FieldTable(const TSLanguage* language) {
  if (language == nullptr) return;
  const uint32_t count = ts_language_field_count(language);
  for (TSFieldId id = 1; id <= count; ++id) {
    if (const char* name = ts_language_field_name_for_id(language, id)) ids_.emplace(name, id);
  }
}

TSNode FieldChild(TSNode node, TSFieldId id) {
  if (ts_node_is_null(node) || id == 0) return TSNode{};
  std::span<const TSNode> kids;
  if (std::span<const TSFieldId> fields; IndexedChildren(node, kids, fields)) {
    for (size_t i = 0; i < kids.size(); ++i) {
      if (fields[i] == id) return kids[i];
    }
    // None of the node's own children: the tree's look-up may still find
    // the field below a child that an alias makes visible (Python's `case`
    // clauses under a match statement's block), whose fields the node's
    // production inherits.
  }
  return ts_node_child_by_field_id(node, id);
}

const FieldTable& FieldsFor(const TSLanguage* language) { return ForGrammar<FieldTable>(language); }

}  // namespace tarvo::tsutil
