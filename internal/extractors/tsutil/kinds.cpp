/*
 * Lists a grammar's kind names by symbol id, turns lists of names into bit sets over those ids,
 * and shares one table per grammar.
 */
#include "internal/extractors/tsutil/kinds.h"

#include "internal/extractors/tsutil/pergrammar.h"

#include <unordered_map>

namespace tarvo::tsutil {

KindTable::KindTable(const TSLanguage* language) {
  if (language == nullptr) return;
  const uint32_t n = ts_language_symbol_count(language);
  names.reserve(n);
  for (uint32_t id = 0; id < n; ++id) {
    const char* name = ts_language_symbol_name(language, static_cast<TSSymbol>(id));
    // A symbol without a name still takes an entry, so that positions in names stay equal to
    // symbol ids.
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
        // Id 70 sets bit 6 of word 1; the scan then goes on, since later ids may carry the same
        // name.
        set.bits_[id >> 6] |= uint64_t{1} << (id & 63);
        set.any_ = true;
      }
    }
  }
  return set;
}


const KindTable& KindsFor(const TSLanguage* language) { return ForGrammar<KindTable>(language); }

}  // namespace tarvo::tsutil
