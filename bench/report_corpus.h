// The generated snapshot of the report benchmarks (the context document and
// the --explain report): the facts benchmark's 1,000,000 facts reshaped into
// 5,000 modules, 20,000 routes, 2,000 storage facts and 20,000 import facts
// among its symbols, with 500 findings.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/facts_corpus.h"
#include "internal/facts/fact.h"
#include "internal/facts/snapshot.h"

namespace tarvo::reportcorpus {

using facts::Fact;
using facts::Str;
using facts::Value;

// One module per 200 positions, so a million facts give exactly this many. A different fact count
// or step needs this changed too, or wrapped indices name modules that have no fact.
inline constexpr int kModules = 5000;

// The full index stays in the name, so the 50 areas never make two modules collide: 137 gives
// src/area37/mod137.
inline std::string ModuleName(int m) { return "src/area" + std::to_string(m % 50) + "/mod" + std::to_string(m); }

// The facts of the facts benchmark, every position keeping its symbol unless
// it is one of the evenly spread modules, routes, storage or import facts.
// Symbols declare the module their position falls in, besides their calls.
inline std::vector<Fact> Reshape(std::vector<Fact> fs) {
  const Str languages[] = {"typescript", "go", "python", "ruby"};
  const Str methods[] = {"GET", "POST", "PUT", "DELETE"};
  const Str storage_kinds[] = {"table", "table", "cache", "collection"};
  for (size_t i = 0; i < fs.size(); ++i) {
    Fact& f = fs[i];
    const int n = static_cast<int>(i);
    // Each run of 200 positions belongs to one module. The modulo only starts to matter past a
    // million facts.
    const int module = (n / 200) % kModules;
    // The tests below pick positions that are 3, 4, 7 and 9 modulo 50, so no position fits two
    // branches and their order is free.
    if (n % 200 == 3) {
      // Starting from an empty Fact drops the symbol's own relations and props, which would
      // otherwise leak into the new kind.
      f = Fact{};
      f.kind = "module";
      f.name = ModuleName(n / 200);
      f.file = f.name;
      f.SetProp("language", Value(languages[(n / 200) % 4]));
    } else if (n % 50 == 4) {
      const int k = n / 50;
      f = Fact{};
      f.kind = "route";
      // Name and method both repeat every 2,100 routes. Each module gets four routes, one per
      // method, since k runs from 4 * module to 4 * module + 3.
      f.name = "/api/v" + std::to_string(k % 3) + "/res" + std::to_string(k % 700) + "/{id}";
      f.file = ModuleName(module) + "/routes.ts";
      f.SetProp("method", Value(methods[k % 4]));
      f.SetProp("type", Value("rest"));
    } else if (n % 500 == 7) {
      const int k = n / 500;
      f = Fact{};
      f.kind = "storage";
      // 300 is a multiple of 4, so a repeated table name keeps the same storage kind and
      // operation: table2 is always a written cache.
      f.name = "table" + std::to_string(k % 300);
      f.file = ModuleName(module) + "/repo.ts";
      f.SetProp("storage_kind", Value(storage_kinds[k % 4]));
      f.SetProp("operation", Value(k % 2 ? "read" : "write"));
    } else if (n % 50 == 9) {
      const int k = n / 50;
      f = Fact{};
      f.kind = "dependency";
      f.file = ModuleName(module) + "/file" + std::to_string(k) + ".ts";
      f.name = f.file;
      // The modulo keeps targets among existing modules. Position 209 has module 1 and k 4, so it
      // imports modules 42, 79 and 116. A few facts import their own module, as with k 4963 and r
      // 1.
      for (int r = 1; r <= 3; ++r) f.AddRelation("imports", ModuleName((module + r * 37 + k) % kModules));
      f.AddRelation("imports", "npm:react");
    } else {
      f.kind = "symbol";
      f.AddRelation("declares", ModuleName(module));
    }
  }
  return fs;
}

inline std::vector<facts::Insight> Findings() {
  std::vector<facts::Insight> out;
  facts::Insight pattern;
  pattern.title = "Architecture pattern: Layered";
  pattern.source = "layers";
  pattern.description = "Modules fall into four layers and most imports run inward.";
  pattern.confidence = 0.81;
  // The evidence list must exist before the loop below appends through it.
  pattern.evidence.emplace();
  const std::vector<std::string> layers = {"ui", "api", "service", "domain", "infra"};
  base::StringMap examples;
  base::ValueMap levels;
  for (size_t i = 0; i < layers.size(); ++i) {
    examples.set(layers[i], Str(ModuleName(static_cast<int>(i))));
    // Levels run 1, 2, 3, 4, 4: domain and infra share the last, which makes the four layers of
    // the description out of five names.
    levels.set(layers[i], Value(static_cast<int64_t>(std::min<size_t>(i, 3) + 1)));
  }
  for (int i = 0; i < 40; ++i) {
    facts::Evidence e;
    e.file = ModuleName(i);
    e.detail = ModuleName(i) + " \u2192 " + layers[i % layers.size()];
    pattern.evidence->push_back(e);
  }
  pattern.metrics.set("layers_ordered", Value(base::StringList(layers.begin(), layers.end())));
  pattern.metrics.set("layer_examples", Value(examples));
  pattern.metrics.set("layer_levels", Value(levels));
  out.push_back(pattern);
  // Starts at 1 because the pattern above is the first of the 500.
  for (int i = 1; i < 500; ++i) {
    facts::Insight in;
    switch (i % 4) {
      case 0:
        in.title = "Cyclic dependency detected (" + std::to_string(2 + i % 9) + " modules)";
        break;
      case 1:
        in.title = "Layer violation: " + ModuleName(i) + " -> " + ModuleName(i + 1) + " (domain -> api)";
        break;
      case 2:
        in.title = "Coverage gap: service s" + std::to_string(i) + " appears isolated but has 3 unresolved outbound call site(s)";
        break;
      default:
        in.title = "High fan-in symbol: " + factscorpus::SymbolName(i) + " (40 dependents)";
    }
    in.description = "A finding of the generated snapshot.";
    // Dividing by a double keeps the fraction; confidences run from 0.50 to 0.99.
    in.confidence = 0.5 + (i % 50) / 100.0;
    out.push_back(in);
  }
  return out;
}

// The facts benchmark's facts, reshaped.
inline std::vector<Fact> Facts() { return Reshape(factscorpus::Generate()); }

// The snapshot over the reshaped facts, with the run's metadata.
inline facts::Snapshot Snapshot(facts::FactList facts) {
  facts::Snapshot s;
  s.facts = std::move(facts);
  s.insights = Findings();
  s.meta.generated_at = "2026-12-17T10:00:00Z";
  s.meta.duration = "41.2s";
  // Counted from the snapshot, since the parameter has been moved from.
  s.meta.fact_count = static_cast<int64_t>(s.facts->size());
  s.meta.insight_count = static_cast<int64_t>(s.insights->size());
  s.meta.files_seen = 50000;
  s.meta.files_parsed = 49800;
  s.meta.files_skipped = 200;
  s.meta.parse_errors = 12;
  s.meta.coverage = facts::CoverageSummary{};
  s.meta.coverage->services_total = 40;
  s.meta.coverage->unresolved_edges = 17;
  return s;
}

}  // namespace tarvo::reportcorpus
