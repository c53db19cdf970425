// Shorthands for explainer tests: run one explainer over facts or a
// fixture through the post-extraction stages, and build the few facts
// those tests are made of.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/linkers/linktest/linktest.h"

namespace tarvo::linktest {

// The insights of the explainer over the facts, run as a snapshot run
// would run it (a failed run fails the test and gives none).
template <class ExplainerT>
std::vector<facts::Insight> ExplainWith(std::vector<facts::Fact> facts) {
  Plugins plugins;
  plugins.explainers = {std::make_shared<ExplainerT>()};
  auto out = RunStages(std::move(facts), plugins);
  EXPECT_TRUE(out.ok());
  return out.ok() ? out->insights : std::vector<facts::Insight>{};
}

// The same over a fixture of the package's testdata directory.
template <class ExplainerT>
std::vector<facts::Insight> ExplainFixture(const std::string& path) {
  auto store = LoadFixture(path);
  EXPECT_TRUE(store.ok()) << store.error().message();
  if (!store.ok()) return {};
  return ExplainWith<ExplainerT>((*store)->All());
}

inline facts::Fact SymbolFact(const std::string& name, const std::string& file = "src/x.ts") {
  facts::Fact f;
  f.kind = "symbol";
  f.name = name;
  f.file = file;
  return f;
}

inline std::vector<std::string> Titles(const std::vector<facts::Insight>& insights) {
  std::vector<std::string> out;
  for (const auto& in : insights) out.push_back(in.title);
  return out;
}

}  // namespace tarvo::linktest
