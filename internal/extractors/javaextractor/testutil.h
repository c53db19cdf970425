// Parsing Java snippets in the package's tests: an owned tree, the nodes of
// a kind, a walker set up for a snippet, a file's facts, and the props and
// relations tests ask about most.
#pragma once

#include <gtest/gtest.h>

#include <tree_sitter/api.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/javaextractor/walker.h"
#include "internal/extractors/tsutil/testing.h"
#include "internal/facts/testing.h"

namespace tarvo::javaextractor::testutil {

// The package's fixture repositories.
inline const std::string kTestdata = TARVO_TESTDATA;

using ParsedJava = tsutil::testing::Parsed;

inline ParsedJava ParseJava(std::string_view src) { return tsutil::testing::Parse(javaLanguage(), src); }

// Every node of the kind in pre-order.
inline std::vector<TSNode> AllOfKind(TSNode root, std::string_view kind) {
  return tsutil::testing::AllOfKind(javaKinds(), root, kind);
}

// The first node of the kind in pre-order; absent when there is none.
inline TSNode FirstOfKind(TSNode root, std::string_view kind) {
  return tsutil::testing::FirstOfKind(javaKinds(), root, kind);
}
inline TSNode FirstOfKind(const ParsedJava& parsed, std::string_view kind) { return FirstOfKind(parsed.root, kind); }

// The statements parsed inside one method of a class.
inline ParsedJava ParseInMethod(std::string_view statements) {
  return ParseJava("class T { void m() { " + std::string(statements) + " } }");
}

// The first (outermost) loop statement of the parsed snippet, of any of the
// four kinds; absent when there is none.
inline TSNode FirstLoop(const ParsedJava& parsed) {
  TSNode found{};
  tsutil::Preorder(parsed.root, [&](TSNode n) {
    if (!javaK().loop.Has(n)) return tsutil::Visit::kDescend;
    found = n;
    return tsutil::Visit::kStop;
  });
  return found;
}

// A walker over the snippet as the file rel, with the package read from
// the snippet: as extractFileAST makes it before the walk.
inline astWalker WalkerFor(const ParsedJava& parsed, std::string rel = "src/main/java/com/acme/A.java") {
  astWalker w;
  w.src = parsed.source;
  w.dir = javaDirOf(rel);
  w.file = std::move(rel);
  w.pkg = findPackage(parsed.root, parsed.source);
  return w;
}

// The facts of one file, as the per-file step gives them.
inline javaFileFacts FileFacts(std::string_view src, std::string_view rel = "src/main/java/com/acme/A.java") {
  return extractFileAST(src, rel);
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

}  // namespace tarvo::javaextractor::testutil
