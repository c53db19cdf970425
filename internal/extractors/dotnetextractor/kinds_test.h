// The check that every node kind, field name and anonymous token a topic of
// the package compares against exists in the pinned C# grammar. Each topic's
// kinds_<topic>_test.cpp lists its own names and calls ExpectCsKinds in a
// test of its own.
#pragma once

#include <gtest/gtest.h>

#include <tree_sitter/api.h>

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "internal/extractors/dotnetextractor/walker.h"

namespace tarvo::dotnetextractor::kindcheck {

// Whether the grammar has a symbol of that name that is named (a node kind)
// or anonymous (a keyword or punctuation token).
inline bool CsHasKind(std::string_view name, bool named) {
  const TSLanguage* language = csLanguage();
  const tsutil::KindTable& kinds = csKinds();
  for (size_t id = 0; id < kinds.names.size(); ++id) {
    if (kinds.names[id] != name) continue;
    TSSymbolType type = ts_language_symbol_type(language, static_cast<TSSymbol>(id));
    if (named ? type == TSSymbolTypeRegular : type == TSSymbolTypeAnonymous) return true;
  }
  return false;
}

inline bool CsHasField(std::string_view field) {
  return ts_language_field_id_for_name(csLanguage(), field.data(), static_cast<uint32_t>(field.size())) != 0;
}

// Fails the calling test once for every name the grammar lacks.
inline void ExpectCsKinds(std::initializer_list<std::string_view> kinds,
                          std::initializer_list<std::string_view> fields = {},
                          std::initializer_list<std::string_view> tokens = {}) {
  for (std::string_view k : kinds) EXPECT_TRUE(CsHasKind(k, true)) << "no node kind " << k;
  for (std::string_view f : fields) EXPECT_TRUE(CsHasField(f)) << "no field " << f;
  for (std::string_view t : tokens) EXPECT_TRUE(CsHasKind(t, false)) << "no token " << t;
}

}  // namespace tarvo::dotnetextractor::kindcheck
