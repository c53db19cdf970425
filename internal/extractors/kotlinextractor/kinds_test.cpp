// Every node kind, field and anonymous token the package compares against
// exists in the pinned Kotlin grammar: a kind the grammar lacks would never
// match, silently.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "internal/extractors/kotlinextractor/walker.h"

namespace tarvo::kotlinextractor {
namespace {

bool kotlinHasSymbol(std::string_view name, bool named) {
  const TSLanguage* language = kotlinLanguage();
  const tsutil::KindTable& kinds = kotlinKinds();
  for (size_t id = 0; id < kinds.names.size(); ++id) {
    if (kinds.names[id] != name) continue;
    const TSSymbolType type = ts_language_symbol_type(language, static_cast<TSSymbol>(id));
    if (named ? type == TSSymbolTypeRegular : type == TSSymbolTypeAnonymous) return true;
  }
  return false;
}

TEST(KotlinKinds, EveryKindAndFieldTheWalkNamesExists) {
  for (std::string_view k : kotlinKindNames()) EXPECT_TRUE(kotlinHasSymbol(k, true)) << "no node kind " << k;
  const kotlinFieldIds& ids = kotlinF();
  const std::vector<std::string_view> fields = kotlinFieldNames();
  const TSFieldId read[] = {
#define TARVO_KOTLIN_FIELD_READ(f) ids.f,
      TARVO_KOTLIN_FIELDS(TARVO_KOTLIN_FIELD_READ)
#undef TARVO_KOTLIN_FIELD_READ
  };
  ASSERT_EQ(fields.size(), std::size(read));
  for (size_t i = 0; i < fields.size(); ++i) EXPECT_NE(read[i], 0) << "no field " << fields[i];
}

TEST(KotlinKinds, EveryTokenTheWalkComparesExists) {
  // The interface keyword, the wildcard import, val, the named-argument
  // "=", and the operators of decisions and elvis chains.
  for (std::string_view t : {"interface", "*", "val", "=", "&&", "||", "?:"}) {
    EXPECT_TRUE(kotlinHasSymbol(t, false)) << "no token " << t;
  }
}

}  // namespace
}  // namespace tarvo::kotlinextractor
