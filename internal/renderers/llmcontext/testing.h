// Small fact and snapshot builders for the tests of the section builders.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/facts/fact.h"
#include "internal/facts/snapshot.h"

namespace tarvo::llmcontext::testing {

inline facts::Fact MakeFact(std::string_view kind, std::string_view name, std::string_view file = "",
                            std::string_view repo = "") {
  facts::Fact f;
  f.kind = kind;
  f.name = name;
  f.file = file;
  f.repo = repo;
  return f;
}

inline facts::Fact Module(std::string_view name, std::string_view language = "", std::string_view repo = "") {
  facts::Fact f = MakeFact("module", name, name, repo);
  if (!language.empty()) f.SetProp("language", base::Value(language));
  return f;
}

// A dependency fact of the file importing each target once.
inline facts::Fact Imports(std::string_view file, const std::vector<std::string>& targets) {
  facts::Fact f = MakeFact("dependency", file, file);
  for (const std::string& t : targets) f.AddRelation("imports", t);
  return f;
}

inline facts::Snapshot SnapshotOf(std::vector<facts::Fact> fs, std::vector<facts::Insight> insights = {}) {
  facts::Snapshot s;
  s.facts = facts::FactList(std::move(fs));
  s.insights = std::move(insights);
  return s;
}

}  // namespace tarvo::llmcontext::testing
