#include "internal/extractors/tsutil/fields.h"

#include <memory>
#include <mutex>
#include <shared_mutex>

namespace tarvo::tsutil {
namespace {

struct FieldCache {
  std::shared_mutex mu;
  std::unordered_map<const TSLanguage*, std::unique_ptr<const FieldTable>> tables;
};

FieldCache& FieldTableCache() {
  // Never destroyed: tables handed out stay valid until the process ends.
  static FieldCache* cache = new FieldCache();
  return *cache;
}

}  // namespace

FieldTable::FieldTable(const TSLanguage* language) {
  if (language == nullptr) return;
  const uint32_t count = ts_language_field_count(language);
  for (TSFieldId id = 1; id <= count; ++id) {
    if (const char* name = ts_language_field_name_for_id(language, id)) ids_.emplace(name, id);
  }
}

const FieldTable& FieldsFor(const TSLanguage* language) {
  FieldCache& cache = FieldTableCache();
  {
    std::shared_lock lock(cache.mu);
    auto it = cache.tables.find(language);
    if (it != cache.tables.end()) return *it->second;
  }
  auto built = std::make_unique<const FieldTable>(language);
  std::unique_lock lock(cache.mu);
  auto [it, inserted] = cache.tables.try_emplace(language, std::move(built));
  return *it->second;
}

}  // namespace tarvo::tsutil
