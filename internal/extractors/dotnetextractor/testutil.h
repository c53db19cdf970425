// Parsing C# snippets in the package's tests: an owned tree, the first node
// of a kind, and the walker set up for a snippet.
#pragma once

#include <gtest/gtest.h>

#include <tree_sitter/api.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/dotnetextractor/walker.h"
#include "internal/extractors/tsutil/testing.h"

namespace tarvo::dotnetextractor::testutil {

// The package's fixture repositories.
inline const std::string kTestdata = TARVO_TESTDATA;

using ParsedCs = tsutil::testing::Parsed;

inline ParsedCs ParseCs(std::string_view src) { return tsutil::testing::Parse(csLanguage(), src); }

// Every node of the kind in pre-order.
inline std::vector<TSNode> AllOfKind(TSNode root, std::string_view kind) {
  return tsutil::testing::AllOfKind(csKinds(), root, kind);
}

// The first node of the kind in pre-order; absent when there is none.
inline TSNode FirstOfKind(TSNode root, std::string_view kind) {
  return tsutil::testing::FirstOfKind(csKinds(), root, kind);
}
inline TSNode FirstOfKind(const ParsedCs& parsed, std::string_view kind) { return FirstOfKind(parsed.root, kind); }

// A walker over the snippet as the file rel: src, file and dir set,
// fileRefIndex -1, everything else empty (as extractFileASTFull makes it).
inline astWalker WalkerFor(const ParsedCs& parsed, std::string rel = "src/App/A.cs") {
  astWalker w;
  w.src = parsed.source;
  w.dir = csDirOf(rel);
  w.file = std::move(rel);
  w.fileRefIndex = -1;
  return w;
}

// Runs one walk operation (which only pushes work) and drains the stack.
template <class Op>
void RunWalk(astWalker& w, Op&& op) {
  op(w);
  w.drain();
}

}  // namespace tarvo::dotnetextractor::testutil
