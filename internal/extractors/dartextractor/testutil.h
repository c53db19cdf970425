// Running the Dart walk on snippets in the package's tests: a parsed tree,
// the nodes of a kind, one file's result, and the expectations on facts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/dartextractor/walker.h"
#include "internal/extractors/tsutil/testing.h"
#include "internal/facts/testing.h"

namespace tarvo::dartextractor::testutil {

using ParsedDart = tsutil::testing::Parsed;

inline ParsedDart ParseDart(std::string_view src) { return tsutil::testing::Parse(dartLanguage(), src); }

inline TSNode FirstOfKind(TSNode root, std::string_view kind) {
  return tsutil::testing::FirstOfKind(dartKinds(), root, kind);
}

inline const packageIndex& NoPackages() {
  static const packageIndex index;
  return index;
}

// One file's result as the driver's per-file step gives it.
inline fileResult Walk(std::string_view src, std::string_view path = "lib/a.dart",
                       const packageIndex& index = NoPackages(), const Names& inherited = {}) {
  return extractFile(src, path, index, inherited);
}

using facts::testing::NamesOf;

inline std::vector<std::string> Targets(const facts::Fact& f, std::string_view kind) {
  std::vector<std::string> out;
  for (const facts::Relation& r : f.Rels()) {
    if (r.kind == kind) out.emplace_back(r.target.view());
  }
  return out;
}

// The fact holds the boolean prop false (ExpectWants reads only true).
inline void ExpectFalse(const FactVec& facts, std::string_view name, std::string_view key) {
  const facts::Fact* f = facts::testing::FindFact(facts, "symbol", name);
  ASSERT_NE(f, nullptr) << name;
  const base::Value* v = f->Prop(key);
  EXPECT_TRUE(v != nullptr && v->as_bool() != nullptr && !*v->as_bool()) << name << " " << key;
}

using facts::testing::ExpectWants;
using facts::testing::FactLines;
using facts::testing::FindFact;
using facts::testing::Want;

}  // namespace tarvo::dartextractor::testutil
