// Every node kind, field and anonymous token the package compares against
// exists in the pinned Swift grammar: a kind the grammar lacks would never
// match, silently.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "internal/extractors/swiftextractor/grammar.h"

namespace tarvo::swiftextractor {
namespace {

bool swiftHasSymbol(std::string_view name, bool named) {
  const TSLanguage* language = swiftLanguage();
  const tsutil::KindTable& kinds = swiftKinds();
  for (size_t id = 0; id < kinds.names.size(); ++id) {
    if (kinds.names[id] != name) continue;
    const TSSymbolType type = ts_language_symbol_type(language, static_cast<TSSymbol>(id));
    if (named ? type == TSSymbolTypeRegular : type == TSSymbolTypeAnonymous) return true;
  }
  return false;
}

TEST(SwiftKinds, EveryKindFieldAndTokenTheWalksNameExists) {
  for (std::string_view k : swiftKindNames()) EXPECT_TRUE(swiftHasSymbol(k, true)) << "no node kind " << k;
  const swiftFieldIds& ids = swiftF();
  const std::vector<std::string_view> fields = swiftFieldNames();
  const TSFieldId read[] = {
#define TARVO_SWIFT_FIELD_READ(f) ids.f,
      TARVO_SWIFT_FIELDS(TARVO_SWIFT_FIELD_READ)
#undef TARVO_SWIFT_FIELD_READ
  };
  ASSERT_EQ(fields.size(), std::size(read));
  for (size_t i = 0; i < fields.size(); ++i) EXPECT_NE(read[i], 0) << "no field " << fields[i];
  for (std::string_view t : swiftTokenNames()) EXPECT_TRUE(swiftHasSymbol(t, false)) << "no token " << t;
}

// The grammar aliases `for await` to for_statement, which the loop count
// covers already; no node of its own exists to compare against.
TEST(SwiftKinds, ForAwaitHasNoKindOfItsOwn) { EXPECT_FALSE(swiftHasSymbol("for_statement_await", true)); }

}  // namespace
}  // namespace tarvo::swiftextractor
