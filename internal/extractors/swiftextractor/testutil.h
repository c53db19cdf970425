// Parsing Swift snippets in the package's tests: a file's facts as the
// per-file step gives them, the tree as text for a failing case, and the
// props and relations tests ask about most.
#pragma once

#include <gtest/gtest.h>

#include <tree_sitter/api.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/swiftextractor/grammar.h"
#include "internal/extractors/swiftextractor/walker.h"
#include "internal/extractors/tsutil/testing.h"
#include "internal/facts/testing.h"

namespace tarvo::swiftextractor::testutil {

inline const std::string kTestdata = TARVO_TESTDATA;

// The walker's facts of one file in the module Core.
inline FactVec FileFacts(std::string_view src, bool ios = false, std::string_view path = "Core/Feed.swift",
                         std::string_view prefix = "Core") {
  return extractFileWithClients(src, path, ios, prefix, {});
}

// The tree of a snippet in tree-sitter's own notation.
inline std::string Sexp(std::string_view src) {
  const tsutil::testing::Parsed parsed = tsutil::testing::Parse(swiftLanguage(), src);
  char* s = ts_node_string(parsed.root);
  std::string out(s);
  std::free(s);
  return out;
}

using facts::testing::NamesOf;

inline const facts::Fact* Find(const FactVec& facts, std::string_view kind, std::string_view name) {
  return facts::testing::FindFact(facts, kind, name);
}

using facts::testing::ExpectFact;
using facts::testing::Flag;
using facts::testing::Int;
using facts::testing::Strings;
using facts::testing::Targets;

}  // namespace tarvo::swiftextractor::testutil
