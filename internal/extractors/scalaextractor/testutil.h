// Parsing Scala snippets in the package's tests: an owned tree, the nodes of
// a kind, a file's facts as the per-file step gives them, and the props and
// relations tests ask about most.
#pragma once

#include <gtest/gtest.h>

#include <tree_sitter/api.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/scalaextractor/grammar.h"
#include "internal/extractors/scalaextractor/pipeline.h"
#include "internal/extractors/tsutil/testing.h"
#include "internal/facts/testing.h"

namespace tarvo::scalaextractor::testutil {

// The package's fixture repositories.
inline const std::string kTestdata = TARVO_TESTDATA;

using ParsedScala = tsutil::testing::Parsed;

inline ParsedScala ParseScala(std::string_view src) { return tsutil::testing::Parse(scalaLanguage(), src); }

inline std::vector<TSNode> AllOfKind(TSNode root, std::string_view kind) {
  return tsutil::testing::AllOfKind(scalaKinds(), root, kind);
}

inline TSNode FirstOfKind(TSNode root, std::string_view kind) {
  return tsutil::testing::FirstOfKind(scalaKinds(), root, kind);
}

// The facts of one file as the per-file step gives them (the walk, then the
// DSL recognisers), and the file's package.
inline fileWalk FileFacts(std::string_view src, std::string_view rel = "core/src/main/scala/com/acme/A.scala") {
  return extractFileFacts(src, rel);
}

// The facts and package of the declaration and body walk alone, without
// the DSL recognisers.
inline fileWalk WalkFacts(std::string_view src, std::string_view rel = "core/src/main/scala/com/acme/A.scala") {
  const ParsedScala parsed = ParseScala(src);
  return walkFileAST(parsed.root, parsed.source, rel);
}

using facts::testing::NamesOf;

// The first fact of the kind and name; nullptr when there is none.
inline const facts::Fact* Find(const FactVec& facts, std::string_view kind, std::string_view name) {
  return facts::testing::FindFact(facts, kind, name);
}

using facts::testing::ExpectFact;
using facts::testing::Flag;
using facts::testing::Int;
using facts::testing::Ints;
using facts::testing::Strings;
using facts::testing::Targets;

}  // namespace tarvo::scalaextractor::testutil
