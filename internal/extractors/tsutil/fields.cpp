#include "internal/extractors/tsutil/fields.h"

#include "internal/extractors/tsutil/pergrammar.h"

namespace tarvo::tsutil {

FieldTable::FieldTable(const TSLanguage* language) {
  if (language == nullptr) return;
  const uint32_t count = ts_language_field_count(language);
  for (TSFieldId id = 1; id <= count; ++id) {
    if (const char* name = ts_language_field_name_for_id(language, id)) ids_.emplace(name, id);
  }
}

const FieldTable& FieldsFor(const TSLanguage* language) { return ForGrammar<FieldTable>(language); }

}  // namespace tarvo::tsutil
