#include "internal/extractors/tsutil/kinds.h"

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace tarvo::tsutil {

KindTable::KindTable(const TSLanguage* language) {
  if (language == nullptr) return;
  const uint32_t n = ts_language_symbol_count(language);
  names.reserve(n);
  for (uint32_t id = 0; id < n; ++id) {
    const char* name = ts_language_symbol_name(language, static_cast<TSSymbol>(id));
    names.emplace_back(name ? std::string_view(name) : std::string_view());
  }
}

KindSet KindTable::Set(std::span<const std::string_view> kinds) const {
  KindSet set;
  set.bits_.assign((names.size() + 63) / 64, 0);
  for (std::string_view kind : kinds) {
    if (kind == "ERROR") set.error_ = true;
    for (size_t id = 0; id < names.size(); ++id) {
      if (names[id] == kind) {
        set.bits_[id >> 6] |= uint64_t{1} << (id & 63);
        set.any_ = true;
      }
    }
  }
  return set;
}

namespace {

struct KindCache {
  std::shared_mutex mu;
  std::unordered_map<const TSLanguage*, std::unique_ptr<const KindTable>> tables;
};

KindCache& KindTableCache() {
  // Never destroyed: tables handed out stay valid until the process ends,
  // also for threads still running while static destructors run.
  static KindCache* cache = new KindCache();
  return *cache;
}

}  // namespace

const KindTable& KindsFor(const TSLanguage* language) {
  KindCache& cache = KindTableCache();
  {
    std::shared_lock lock(cache.mu);
    auto it = cache.tables.find(language);
    if (it != cache.tables.end()) return *it->second;
  }
  // Built outside the lock: two threads may both build one, the first
  // insertion wins and both return it.
  auto built = std::make_unique<const KindTable>(language);
  std::unique_lock lock(cache.mu);
  auto [it, inserted] = cache.tables.try_emplace(language, std::move(built));
  return *it->second;
}

}  // namespace tarvo::tsutil
