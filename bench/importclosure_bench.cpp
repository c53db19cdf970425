// The import-closure explainer over a generated Python repository of 5,000
// modules in 500 packages: 100 top-level packages of four subpackages each,
// every package an __init__.py that re-exports its nine modules (the
// top-level ones also import their subpackages), every module importing two
// modules of other packages at load time, one more inside a function, and
// one third-party package. The closures of the 100 entry points cover
// nearly the whole repository, each with some 400 package initialisations
// in it. Run on one core:
//   taskset -c 0 build/bench/tarvo_importclosure_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "internal/explainers/importclosure/importclosure.h"
#include "internal/facts/store.h"

namespace tarvo::explainers::importclosure {
namespace {

constexpr int kTopPackages = 100;
constexpr int kSubPackages = 4;
constexpr int kModulesPerPackage = 9;

facts::Fact benchDep(const std::string& file, const std::string& target, const char* source,
                     bool deferred = false) {
  facts::Fact f;
  f.kind = "dependency";
  f.name = file + " -> " + target;
  f.file = file;
  f.SetProp("language", "python");
  f.SetProp("source", source);
  if (deferred) f.SetProp("deferred", true);
  f.AddRelation("imports", target);
  return f;
}

std::unique_ptr<facts::Store> closureStore() {
  std::vector<std::string> packages;
  for (int t = 0; t < kTopPackages; ++t) {
    const std::string top = "top" + std::to_string(t);
    packages.push_back(top);
    for (int s = 0; s < kSubPackages; ++s) packages.push_back(top + "/sub" + std::to_string(s));
  }
  std::mt19937 rng(7);
  std::vector<facts::Fact> facts;
  for (const std::string& pkg : packages) {
    facts::Fact reexport = benchDep(pkg + "/__init__.py", ".", "internal");
    base::StringList names;
    for (int m = 0; m < kModulesPerPackage; ++m) names.emplace_back("m" + std::to_string(m));
    reexport.SetProp("reexports", base::Value(std::move(names)));
    facts.push_back(std::move(reexport));
    if (pkg.find('/') == std::string::npos) {
      for (int s = 0; s < kSubPackages; ++s) {
        facts.push_back(benchDep(pkg + "/__init__.py", pkg + "/sub" + std::to_string(s), "internal"));
      }
    }
    for (int m = 0; m < kModulesPerPackage; ++m) {
      const std::string file = pkg + "/m" + std::to_string(m) + ".py";
      for (int k = 0; k < 3; ++k) {
        const std::string& other = packages[rng() % packages.size()];
        const std::string target = other + "/m" + std::to_string(rng() % kModulesPerPackage);
        facts.push_back(benchDep(file, target, "internal", k == 2));
      }
      facts.push_back(benchDep(file, "lib" + std::to_string(rng() % 40) + ".api", "external"));
    }
  }
  auto store = std::make_unique<facts::Store>();
  store->Add(std::move(facts));
  return store;
}

void BM_ImportClosureExplain(benchmark::State& state) {
  static facts::Store* store = closureStore().release();
  Explainer ex;
  size_t insights = 0;
  for (auto _ : state) {
    auto out = ex.Explain(base::Context(), *store);
    if (!out.ok()) std::abort();
    insights = out->size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["insights"] = static_cast<double>(insights);
  state.counters["facts"] = static_cast<double>(store->Count());
}
BENCHMARK(BM_ImportClosureExplain)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tarvo::explainers::importclosure
