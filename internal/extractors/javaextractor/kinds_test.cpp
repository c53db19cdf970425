// Every node kind, field and anonymous token the package compares against
// exists in the pinned Java grammar: a kind the grammar lacks would never
// match, silently.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "internal/extractors/javaextractor/walker.h"

namespace tarvo::javaextractor {
namespace {

bool javaHasSymbol(std::string_view name, bool named) {
  const TSLanguage* language = javaLanguage();
  const tsutil::KindTable& kinds = javaKinds();
  for (size_t id = 0; id < kinds.names.size(); ++id) {
    if (kinds.names[id] != name) continue;
    const TSSymbolType type = ts_language_symbol_type(language, static_cast<TSSymbol>(id));
    if (named ? type == TSSymbolTypeRegular : type == TSSymbolTypeAnonymous) return true;
  }
  return false;
}

TEST(JavaKinds, EveryKindAndFieldTheWalkNamesExists) {
  for (std::string_view k : javaKindNames()) EXPECT_TRUE(javaHasSymbol(k, true)) << "no node kind " << k;
  const javaFieldIds& ids = javaF();
  const std::vector<std::string_view> fields = javaFieldNames();
  const TSFieldId read[] = {
#define TARVO_JAVA_FIELD_READ(f) ids.f,
      TARVO_JAVA_FIELDS(TARVO_JAVA_FIELD_READ)
#undef TARVO_JAVA_FIELD_READ
  };
  ASSERT_EQ(fields.size(), std::size(read));
  for (size_t i = 0; i < fields.size(); ++i) EXPECT_NE(read[i], 0) << "no field " << fields[i];
}

TEST(JavaKinds, EveryTokenTheWalkComparesExists) {
  // The static import marker, the comparison and boolean operators.
  for (std::string_view t : {"static", "<", ">", "!=", "<=", ">=", "&&", "||"}) {
    EXPECT_TRUE(javaHasSymbol(t, false)) << "no token " << t;
  }
}

}  // namespace
}  // namespace tarvo::javaextractor
