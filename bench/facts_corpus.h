// The generated store of the facts and snapshot-diff benchmarks: 1,000,000
// facts with 3,000,000 relations, the same facts on every run.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "internal/facts/fact.h"

namespace tarvo::factscorpus {

inline constexpr int kFacts = 1'000'000;
inline constexpr int kRelationsPerFact = 3;

inline std::string SymbolName(int i) { return "pkg" + std::to_string(i / 100) + ".Sym" + std::to_string(i); }

// Symbols spread over 50,000 files, each calling three others (one call in
// twenty goes to a name no fact declares), with the few props extractors
// typically set.
inline std::vector<facts::Fact> Generate() {
  using facts::Fact;
  using facts::Str;
  using facts::Value;
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> pick(0, kFacts - 1);
  const Str kinds[] = {"symbol", "symbol", "symbol", "module", "route"};
  const Str symbol_kinds[] = {"function", "method", "class"};
  std::vector<Fact> out;
  out.reserve(kFacts);
  for (int i = 0; i < kFacts; ++i) {
    Fact f;
    f.kind = kinds[i % 5];
    f.name = SymbolName(i);
    f.file = "src/dir" + std::to_string(i / 2000) + "/file" + std::to_string(i / 20) + ".ts";
    f.line = 1 + i % 400;
    f.end_line = f.line + 12;
    if (i % 2 == 0) {
      f.SetProp("exported", Value(true));
      f.SetProp("symbol_kind", Value(symbol_kinds[i % 3]));
    }
    if (i % 7 == 0) f.SetProp("complexity", Value(int64_t{i % 30}));
    facts::RelationList rels;
    for (int r = 0; r < kRelationsPerFact; ++r) {
      int t = pick(rng);
      rels.push_back({"calls", t % 20 == 0 ? Str("external.fn" + std::to_string(t)) : Str(SymbolName(t))});
    }
    f.relations = facts::Relations(std::move(rels));
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace tarvo::factscorpus
