// Every node kind and anonymous token the package compares against exists
// in the pinned Dart grammar: a kind the grammar lacks would never match,
// silently.
#include <gtest/gtest.h>

#include <string_view>

#include "internal/extractors/dartextractor/tree.h"

namespace tarvo::dartextractor {
namespace {

bool dartHasSymbol(std::string_view name, bool named) {
  const TSLanguage* language = dartLanguage();
  const tsutil::KindTable& kinds = dartKinds();
  for (size_t id = 0; id < kinds.names.size(); ++id) {
    if (kinds.names[id] != name) continue;
    const TSSymbolType type = ts_language_symbol_type(language, static_cast<TSSymbol>(id));
    if (named ? type == TSSymbolTypeRegular : type == TSSymbolTypeAnonymous) return true;
  }
  return false;
}

TEST(DartKinds, EveryKindAndTokenTheWalksNameExists) {
  for (std::string_view k : dartKindNames()) EXPECT_TRUE(dartHasSymbol(k, true)) << "no node kind " << k;
  for (std::string_view t : dartTokenNames()) EXPECT_TRUE(dartHasSymbol(t, false)) << "no token " << t;
}

}  // namespace
}  // namespace tarvo::dartextractor
