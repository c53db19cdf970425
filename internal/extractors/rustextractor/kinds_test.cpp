// Every node kind, field and anonymous token the package compares against
// exists in the pinned Rust grammar: a kind the grammar lacks would never
// match, silently.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string_view>

#include "internal/extractors/rustextractor/grammar.h"

namespace tarvo::rustextractor {
namespace {

bool rustHasSymbol(std::string_view name, bool named) {
  const TSLanguage* language = rustLanguage();
  const tsutil::KindTable& kinds = rustKinds();
  for (size_t id = 0; id < kinds.names.size(); ++id) {
    if (kinds.names[id] != name) continue;
    const TSSymbolType type = ts_language_symbol_type(language, static_cast<TSSymbol>(id));
    if (named ? type == TSSymbolTypeRegular : type == TSSymbolTypeAnonymous) return true;
  }
  return false;
}

TEST(RustKinds, EveryKindFieldAndTokenTheWalksNameExists) {
  for (std::string_view k : rustKindNames()) EXPECT_TRUE(rustHasSymbol(k, true)) << "no node kind " << k;
  const rustFieldIds& ids = rustF();
  const TSFieldId read[] = {
#define TARVO_RUST_FIELD_READ(m, f) ids.m,
      TARVO_RUST_FIELDS(TARVO_RUST_FIELD_READ)
#undef TARVO_RUST_FIELD_READ
  };
  const std::vector<std::string_view> fields = rustFieldNames();
  ASSERT_EQ(fields.size(), std::size(read));
  for (size_t i = 0; i < fields.size(); ++i) EXPECT_NE(read[i], 0) << "no field " << fields[i];
  for (std::string_view t : rustTokenNames()) EXPECT_TRUE(rustHasSymbol(t, false)) << "no token " << t;
  // The loop test compares a while condition's text with "true" because no
  // node kind carries that name.
  EXPECT_FALSE(rustHasSymbol("true", true));
}

}  // namespace
}  // namespace tarvo::rustextractor
