// Every node kind, field and anonymous token the package compares against
// exists in the pinned Scala grammar: a kind the grammar lacks would never
// match, silently.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "internal/extractors/scalaextractor/grammar.h"

namespace tarvo::scalaextractor {
namespace {

bool scalaHasSymbol(std::string_view name, bool named) {
  const TSLanguage* language = scalaLanguage();
  const tsutil::KindTable& kinds = scalaKinds();
  for (size_t id = 0; id < kinds.names.size(); ++id) {
    if (kinds.names[id] != name) continue;
    const TSSymbolType type = ts_language_symbol_type(language, static_cast<TSSymbol>(id));
    if (named ? type == TSSymbolTypeRegular : type == TSSymbolTypeAnonymous) return true;
  }
  return false;
}

TEST(ScalaKinds, EveryKindFieldAndTokenTheWalksNameExists) {
  for (std::string_view k : scalaKindNames()) EXPECT_TRUE(scalaHasSymbol(k, true)) << "no node kind " << k;
  const scalaFieldIds& ids = scalaF();
  const std::vector<std::string_view> fields = scalaFieldNames();
  const TSFieldId read[] = {
#define TARVO_SCALA_FIELD_READ(f) ids.f,
      TARVO_SCALA_FIELDS(TARVO_SCALA_FIELD_READ)
#undef TARVO_SCALA_FIELD_READ
  };
  ASSERT_EQ(fields.size(), std::size(read));
  for (size_t i = 0; i < fields.size(); ++i) EXPECT_NE(read[i], 0) << "no field " << fields[i];
  for (std::string_view t : scalaTokenNames()) EXPECT_TRUE(scalaHasSymbol(t, false)) << "no token " << t;
}

}  // namespace
}  // namespace tarvo::scalaextractor
