// Small fact builders and golden-file comparison shared by the package's
// tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "internal/base/golden_test.h"
#include "internal/base/temp_tree_test.h"
#include "internal/facts/fact.h"
#include "internal/facts/store.h"
#include "internal/orphans/orphans.h"

namespace tarvo::orphans::testing {

using Rels = std::initializer_list<std::pair<const char*, const char*>>;

inline facts::Fact MakeFact(const char* kind, const char* name, const char* file, Rels rels = {}) {
  facts::Fact f;
  f.kind = kind;
  f.name = name;
  f.file = file;
  for (const auto& [k, t] : rels) f.AddRelation(k, t);
  return f;
}

// A symbol of the kind, with symbol_kind set and relations in order.
inline facts::Fact Sym(const char* name, const char* kind, const char* file = "pkg/a.go", Rels rels = {}) {
  facts::Fact f = MakeFact("symbol", name, file, rels);
  f.SetProp("symbol_kind", kind);
  return f;
}

// The names of the orphans Detect finds in a store of the facts.
inline std::vector<std::string> Listed(std::vector<facts::Fact> fs) {
  facts::Store store;
  store.Add(std::move(fs));
  std::vector<std::string> out;
  for (const Orphan& o : Detect(store)) out.push_back(o.Name.str());
  return out;
}

// Compares text with testdata/<rel>; TARVO_UPDATE_GOLDEN=1 rewrites the
// file instead, for a change of wording made on purpose.
inline void ExpectGolden(const std::string& rel, const std::string& text) {
  base::testing::ExpectGoldenFile(std::string(TARVO_TESTDATA) + "/" + rel, text);
}

// A repository of source files written by the test, in a tree of its own:
// the files the source guard and its kin read.
class SourceTreeTest : public ::testing::Test {
 protected:
  void Write(const std::string& rel, const std::string& text) {
    const std::filesystem::path p = std::filesystem::path(root_) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
    files_.push_back(rel);
  }

  const base::TempTree tmp_{"orphans-sources"};
  const std::string root_ = tmp_.path();
  std::vector<std::string> files_;
};

}  // namespace tarvo::orphans::testing
