// The check that every node kind, field name and anonymous token a topic of
// the package compares against exists in the pinned Go grammar, and the
// small parse helper the package's tests share. Each topic's
// kinds_<topic>_test.cpp lists its own names and calls ExpectGoKinds in a
// test of its own.
#pragma once

#include <gtest/gtest.h>

#include <tree_sitter/api.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "internal/extractors/goextractor/walker.h"

namespace tarvo::goextractor::kindcheck {

// Whether the grammar has a symbol of that name that is named (a node kind)
// or anonymous (a keyword or punctuation token).
inline bool GoHasKind(std::string_view name, bool named) {
  const TSLanguage* language = goLanguage();
  const tsutil::KindTable& kinds = goKinds();
  for (size_t id = 0; id < kinds.names.size(); ++id) {
    if (kinds.names[id] != name) continue;
    TSSymbolType type = ts_language_symbol_type(language, static_cast<TSSymbol>(id));
    if (named ? type == TSSymbolTypeRegular : type == TSSymbolTypeAnonymous) return true;
  }
  return false;
}

inline bool GoHasField(std::string_view field) {
  return ts_language_field_id_for_name(goLanguage(), field.data(), static_cast<uint32_t>(field.size())) != 0;
}

// Fails the calling test once for every name the grammar lacks.
inline void ExpectGoKinds(std::initializer_list<std::string_view> kinds,
                          std::initializer_list<std::string_view> fields = {},
                          std::initializer_list<std::string_view> tokens = {}) {
  for (std::string_view k : kinds) EXPECT_TRUE(GoHasKind(k, true)) << "no node kind " << k;
  for (std::string_view f : fields) EXPECT_TRUE(GoHasField(f)) << "no field " << f;
  for (std::string_view t : tokens) EXPECT_TRUE(GoHasKind(t, false)) << "no token " << t;
}

}  // namespace tarvo::goextractor::kindcheck

namespace tarvo::goextractor::testutil {

// Parses a Go source text as the file rel; the test fails when the text is
// not a Go file (so a typo in a fixture shows as such).
inline std::unique_ptr<goFile> ParseGo(std::string_view src, std::string rel = "pkg/a.go") {
  auto file = parseGoFile(std::move(rel), std::string(src));
  EXPECT_EQ(goSyntaxError(*file), "") << src;
  return file;
}

// The first node of the kind in pre-order under the file's root (absent
// when there is none): the function declaration, the call, the loop a test
// hands to the function under test.
inline TSNode FirstOfKind(const goFile& file, std::string_view kind) {
  TSNode found{};
  TSTreeCursor cursor = ts_tree_cursor_new(file.root());
  for (;;) {
    TSNode n = ts_tree_cursor_current_node(&cursor);
    if (goKind(n) == kind) {
      found = n;
      break;
    }
    if (ts_tree_cursor_goto_first_child(&cursor)) continue;
    bool moved = false;
    while (!(moved = ts_tree_cursor_goto_next_sibling(&cursor))) {
      if (!ts_tree_cursor_goto_parent(&cursor)) break;
    }
    if (!moved) break;
  }
  ts_tree_cursor_delete(&cursor);
  return found;
}

// A context for the file's package "pkg" with the file's source; the maps
// stay unset.
inline resolveCtx CtxFor(const goFile& file, std::string pkgDir = "pkg", std::string modulePath = "example.com/m") {
  resolveCtx ctx;
  ctx.pkgDir = std::move(pkgDir);
  ctx.modulePath = std::move(modulePath);
  ctx.src = file.src;
  return ctx;
}

}  // namespace tarvo::goextractor::testutil
