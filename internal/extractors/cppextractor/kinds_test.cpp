// Every node kind, field and anonymous token the package compares against
// is in the grammars listed for it and absent from the others: a kind a
// grammar lacks would never match, silently.
#include "internal/extractors/cppextractor/kinds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tarvo::cppextractor {
namespace {

bool hasSymbol(const cppGrammar& g, std::string_view name, bool named) {
  if (name == "ERROR") return true;  // error nodes are the runtime's, in every grammar
  for (size_t id = 0; id < g.kinds->names.size(); ++id) {
    if (g.kinds->names[id] != name) continue;
    const TSSymbolType type = ts_language_symbol_type(g.language, static_cast<TSSymbol>(id));
    if (named ? type == TSSymbolTypeRegular : type == TSSymbolTypeAnonymous) return true;
  }
  return false;
}

bool hasField(const cppGrammar& g, std::string_view name) {
  return ts_language_field_id_for_name(g.language, name.data(), static_cast<uint32_t>(name.size())) != 0;
}

TEST(CppKinds, EveryNameIsInExactlyTheGrammarsListed) {
  const cppGrammar& c = grammarFor("c");
  const cppGrammar& cpp = grammarFor("cpp");
  ASSERT_NE(c.language, cpp.language);
  for (const cppNameEntry& e : cppKindNames()) {
    EXPECT_EQ(hasSymbol(c, e.name, true), e.inC) << "C kind " << e.name;
    EXPECT_EQ(hasSymbol(cpp, e.name, true), e.inCpp) << "C++ kind " << e.name;
  }
  for (const cppNameEntry& e : cppFieldNames()) {
    EXPECT_EQ(hasField(c, e.name), e.inC) << "C field " << e.name;
    EXPECT_EQ(hasField(cpp, e.name), e.inCpp) << "C++ field " << e.name;
  }
  for (const cppNameEntry& e : cppTokenNames()) {
    EXPECT_EQ(hasSymbol(c, e.name, false), e.inC) << "C token " << e.name;
    EXPECT_EQ(hasSymbol(cpp, e.name, false), e.inCpp) << "C++ token " << e.name;
  }
  EXPECT_EQ(&kindsFor("c"), c.kinds);
  EXPECT_EQ(&kindsFor("cpp"), cpp.kinds);
  EXPECT_EQ(&kindsFor("anything else"), cpp.kinds);
}

}  // namespace
}  // namespace tarvo::cppextractor
