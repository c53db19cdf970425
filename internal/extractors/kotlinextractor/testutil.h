// Parsing Kotlin snippets in the package's tests: an owned tree, the nodes
// of a kind, a file's facts as the per-file step gives them, and the props
// and relations tests ask about most.
#pragma once

#include <gtest/gtest.h>

#include <tree_sitter/api.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/jvmsrc/jvmsrc.h"
#include "internal/extractors/kotlinextractor/walker.h"
#include "internal/extractors/tsutil/testing.h"
#include "internal/facts/testing.h"

namespace tarvo::kotlinextractor::testutil {

// The package's fixture repositories.
inline const std::string kTestdata = TARVO_TESTDATA;

using ParsedKotlin = tsutil::testing::Parsed;

inline ParsedKotlin ParseKotlin(std::string_view src) { return tsutil::testing::Parse(kotlinLanguage(), src); }

inline std::vector<TSNode> AllOfKind(TSNode root, std::string_view kind) {
  return tsutil::testing::AllOfKind(kotlinKinds(), root, kind);
}

inline TSNode FirstOfKind(TSNode root, std::string_view kind) {
  return tsutil::testing::FirstOfKind(kotlinKinds(), root, kind);
}

// The statements parsed inside one function.
inline ParsedKotlin ParseInFunction(std::string_view statements) {
  return ParseKotlin("fun m() {\n" + std::string(statements) + "\n}\n");
}

// The facts of one file as the per-file step gives them (the walk, then the
// file's Retrofit and servlet routes, attributed), under the probes.
inline kotlinFileFacts FileFacts(std::string_view src, std::string_view rel = "src/main/kotlin/com/ex/A.kt",
                                 kotlinProbes probes = {}) {
  static const jvmsrc::PackageIndex empty;
  if (probes.pkgIndex == nullptr) probes.pkgIndex = &empty;
  FactVec routes = extractRetrofitFacts(src, rel);
  for (facts::Fact& f : extractServletRouteFacts(src, rel)) routes.push_back(std::move(f));
  return extractFileWithClients(src, rel, probes, std::move(routes));
}

// The first fact of the kind and name; nullptr when there is none.
inline const facts::Fact* Find(const FactVec& facts, std::string_view kind, std::string_view name) {
  return facts::testing::FindFact(facts, kind, name);
}

using facts::testing::Flag;
using facts::testing::Int;
using facts::testing::Ints;
using facts::testing::Strings;
using facts::testing::Targets;

}  // namespace tarvo::kotlinextractor::testutil
