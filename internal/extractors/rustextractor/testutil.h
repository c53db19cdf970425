// Running the per-file walk of the Rust extractor over a snippet in tests,
// and finding what it wrote.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/rustextractor/walker.h"

namespace tarvo::rustextractor::testing {

// The snippet walked as the file rel of a crate at the root whose sources
// lie in the directories given.
inline fileResult WalkSnippet(std::string_view src, std::string_view rel = "src/lib.rs",
                              std::vector<std::string> dirs = {"src"}) {
  rustIndex index;
  index.crates = {{"app", "."}};
  for (std::string& d : dirs) index.rustDirs.insert(std::move(d));
  return extractFileASTFull(src, rel, index);
}

// The first fact of the kind and name, or null.
inline const facts::Fact* Find(const FactVec& facts, std::string_view kind, std::string_view name) {
  for (const facts::Fact& f : facts) {
    if (f.kind == kind && f.name == name) return &f;
  }
  return nullptr;
}

// The targets of the fact's relations of the kind, in order.
inline std::vector<std::string> Rels(const facts::Fact* f, std::string_view kind) {
  std::vector<std::string> out;
  if (f == nullptr) return out;
  for (const facts::Relation& r : f->Rels()) {
    if (r.kind == kind) out.emplace_back(r.target);
  }
  return out;
}

}  // namespace tarvo::rustextractor::testing
