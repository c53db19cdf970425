// Every node kind, field and anonymous token the package compares against
// exists in the pinned full PHP grammar (a kind the grammar lacks would
// never match, silently), and the older names it reads around are absent.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "internal/extractors/phpextractor/grammar.h"
#include "internal/grammars/grammars.h"

namespace tarvo::phpextractor {
namespace {

bool phpHasSymbol(std::string_view name, bool named) {
  const TSLanguage* language = phpLanguage();
  const tsutil::KindTable& kinds = phpKinds();
  for (size_t id = 0; id < kinds.names.size(); ++id) {
    if (kinds.names[id] != name) continue;
    const TSSymbolType type = ts_language_symbol_type(language, static_cast<TSSymbol>(id));
    if (named ? type == TSSymbolTypeRegular : type == TSSymbolTypeAnonymous) return true;
  }
  return false;
}

TEST(PHPKinds, EveryKindFieldAndTokenTheWalksNameExists) {
  ASSERT_EQ(phpLanguage(), grammars::php()) << "the full grammar, never the PHP-only one";
  for (std::string_view k : phpKindNames()) EXPECT_TRUE(phpHasSymbol(k, true)) << "no node kind " << k;
  const phpFieldIds& ids = phpF();
  const std::vector<std::string_view> fields = phpFieldNames();
  const TSFieldId read[] = {
#define TARVO_PHP_FIELD_READ(m, n) ids.m,
      TARVO_PHP_FIELDS(TARVO_PHP_FIELD_READ)
#undef TARVO_PHP_FIELD_READ
  };
  ASSERT_EQ(fields.size(), std::size(read));
  for (size_t i = 0; i < fields.size(); ++i) EXPECT_NE(read[i], 0) << "no field " << fields[i];
  for (std::string_view t : phpTokenNames()) EXPECT_TRUE(phpHasSymbol(t, false)) << "no token " << t;
  for (std::string_view k : phpAbsentKindNames()) {
    EXPECT_FALSE(phpHasSymbol(k, true)) << k << " exists: read it where the walk reads around it";
  }
}

}  // namespace
}  // namespace tarvo::phpextractor
