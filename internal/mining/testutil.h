// Fact builders and a miner shorthand for the package's tests.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/facts/fact.h"
#include "internal/facts/store.h"
#include "internal/mining/mining.h"

namespace tarvo::mining::testing {

// Helpers that let a test state its facts inline, mine them and read back the parts it checks.
// MakeFact builds a fact, with Rel as one entry of its relation list, MineFacts runs the miner
// over a set of them, and the remaining functions pick values out of the Report.
struct Rel {
  std::string kind;
  std::string target;
};

inline facts::Fact MakeFact(std::string_view kind, std::string_view name, std::string_view file,
                            std::initializer_list<std::pair<std::string_view, base::Value>> props = {},
                            std::initializer_list<Rel> rels = {}, std::string_view repo = "") {
  facts::Fact f;
  f.kind = kind;
  f.name = name;
  f.file = file;
  f.repo = repo;
  for (const auto& [k, v] : props) f.SetProp(k, v);
  for (const Rel& r : rels) f.AddRelation(r.kind, r.target);
  return f;
}

// The store is gone on return, so the Report must not hold views into its facts.
inline Report MineFacts(std::vector<facts::Fact> facts, Config cfg) {
  facts::Store store;
  store.Add(std::move(facts));
  return Mine(store, cfg);
}

inline std::vector<std::string> Statements(const Report& r) {
  std::vector<std::string> out;
  for (const Candidate& c : r.Candidates) out.push_back(c.Statement);
  return out;
}

// Gives the first match in report order, or null if the family has none. The pointer refers into
// r, so keep the report in a named variable while using it.
inline const Candidate* FindFamily(const Report& r, std::string_view family) {
  for (const Candidate& c : r.Candidates) {
    if (c.Family == family) return &c;
  }
  return nullptr;
}

inline std::vector<std::string> Names(const std::vector<Exception>& exceptions) {
  std::vector<std::string> out;
  for (const Exception& e : exceptions) out.push_back(e.Name);
  return out;
}

}  // namespace tarvo::mining::testing
