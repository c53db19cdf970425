// PHP snippets in the package's tests: a file's facts as the walker gives
// them, several files merged as the per-file pass merges them, and the
// props and relations tests ask about most.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/phpextractor/php_ast.h"
#include "internal/extractors/tsutil/testing.h"
#include "internal/facts/testing.h"

namespace tarvo::phpextractor::testutil {

inline const std::string kTestdata = TARVO_TESTDATA;

// The walker's facts of one file.
inline FactVec WalkFacts(std::string_view src, std::string_view rel = "app/Services/A.php") {
  return extractFileAST(src, rel);
}

// The walker's facts of several files (path, source), in the given order.
inline FactVec WalkFiles(const std::vector<std::pair<std::string, std::string>>& files) {
  FactVec out;
  for (const auto& [rel, src] : files) {
    for (facts::Fact& f : extractFileAST(src, rel)) out.push_back(std::move(f));
  }
  return out;
}

using ParsedPHP = tsutil::testing::Parsed;

inline ParsedPHP ParsePHP(std::string_view src) { return tsutil::testing::Parse(phpLanguage(), src); }

inline TSNode FirstOfKind(TSNode root, std::string_view kind) {
  return tsutil::testing::FirstOfKind(phpKinds(), root, kind);
}

using facts::testing::NamesOf;

inline const facts::Fact* Find(const FactVec& facts, std::string_view kind, std::string_view name) {
  return facts::testing::FindFact(facts, kind, name);
}

using facts::testing::ExpectFact;
using facts::testing::FactLines;
using facts::testing::Flag;
using facts::testing::Int;
using facts::testing::Ints;
using facts::testing::Strings;
using facts::testing::Targets;

}  // namespace tarvo::phpextractor::testutil
