// Architecture explainers over a generated store of 1,000,000 symbols with
// 3,000,000 call relations, 2,500 modules and 50,000 dependency facts. The
// store and its graph index are built once, untimed; each benchmark times
// Explain only. Run on one core:
//   taskset -c 0 build/bench/tarvo_explainers_bench
// BM_AllExplainers runs every explainer of the list below one after another,
// as the explain stage does; BM_Explainer/<name> runs one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/heap.h"
#include "internal/explainers/complexity/complexity.h"
#include "internal/explainers/cycles/cycles.h"
#include "internal/explainers/depth/depth.h"
#include "internal/explainers/godclass/godclass.h"
#include "internal/explainers/hotspots/hotspots.h"
#include "internal/explainers/layers/layers.h"
#include "internal/explainers/surface/surface.h"
#include "internal/explainers/unusedroutes/unusedroutes.h"
#include "internal/explainers/vendoredcandidates/vendoredcandidates.h"
#include "internal/facts/graph.h"
#include "internal/facts/store.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::explainers {
namespace {

template <class T>
std::shared_ptr<plugin::Explainer> Make() {
  return std::make_shared<T>();
}

// The explainers measured together, in registration order; one line each.
struct Entry {
  const char* name;
  std::function<std::shared_ptr<plugin::Explainer>()> make;
};
const std::vector<Entry>& Explainers() {
  static const std::vector<Entry> list = {
      {"cycles", Make<cycles::CycleExplainer>},
      {"layers", Make<layers::LayerExplainer>},
      {"unused-routes", Make<unusedroutes::Explainer>},
      {"god-class", Make<godclass::GodClassExplainer>},
      {"hotspots", Make<hotspots::HotspotExplainer>},
      {"dependency-depth", Make<depth::DepthExplainer>},
      {"exported-surface", Make<surface::SurfaceExplainer>},
      {"complexity-outliers", Make<complexity::ComplexityExplainer>},
      {"vendored-candidates", Make<vendoredcandidates::Explainer>},
  };
  return list;
}

constexpr int kAreas = 50;
constexpr int kPackagesPerArea = 50;  // 2,500 modules
constexpr int kFilesPerPackage = 20;  // 50,000 files
constexpr int kSymbolsPerFile = 20;   // 1,000,000 symbols
constexpr int kCallsPerSymbol = 3;    // 3,000,000 relations
constexpr int kHubs = 200;

std::string PackageDir(int area, int pkg) {
  return "src/a" + std::to_string(area) + "/p" + std::to_string(pkg);
}
std::string SymbolName(int area, int pkg, int file, int sym) {
  return PackageDir(area, pkg) + ".F" + std::to_string(file) + "_" + std::to_string(sym);
}

// Each package imports the next two of its area and the same package of the
// next area, so chains run deep; every tenth package and its successor
// import each other (small cycles). Each symbol calls one symbol of its
// file, one of an imported package and, one time in ten, one of 200 hubs
// (god classes and hotspots); otherwise a symbol of its own package.
std::vector<facts::Fact> Generate() {
  std::mt19937 rng(7);
  std::vector<facts::Fact> out;
  out.reserve(kAreas * kPackagesPerArea * (1 + kFilesPerPackage * (1 + kSymbolsPerFile)));
  const base::Str kinds[] = {"function", "method", "function", "class"};
  auto hub = [](int h) {
    return SymbolName(h % kAreas, (h * 7) % kPackagesPerArea, h % kFilesPerPackage, 0);
  };
  for (int a = 0; a < kAreas; ++a) {
    for (int p = 0; p < kPackagesPerArea; ++p) {
      const std::string dir = PackageDir(a, p);
      facts::Fact m;
      m.kind = "module";
      m.name = dir;
      m.file = dir;
      m.SetProp("language", "typescript");
      out.push_back(std::move(m));

      std::vector<std::pair<int, int>> imports;
      if (p + 1 < kPackagesPerArea) imports.emplace_back(a, p + 1);
      if (p + 2 < kPackagesPerArea) imports.emplace_back(a, p + 2);
      if (a + 1 < kAreas) imports.emplace_back(a + 1, p);
      if (p % 10 == 1) imports.emplace_back(a, p - 1);
      for (int f = 0; f < kFilesPerPackage; ++f) {
        const std::string file = dir + "/f" + std::to_string(f) + ".ts";
        facts::Fact dep;
        dep.kind = "dependency";
        dep.name = file + " imports";
        dep.file = file;
        for (auto [ia, ip] : imports) {
          // Imports within an area are written relative to the file.
          dep.AddRelation("imports", ia == a ? "../p" + std::to_string(ip) : PackageDir(ia, ip));
        }
        out.push_back(std::move(dep));

        for (int s = 0; s < kSymbolsPerFile; ++s) {
          facts::Fact sym;
          sym.kind = "symbol";
          sym.name = SymbolName(a, p, f, s);
          sym.file = file;
          sym.line = 1 + s * 20;
          sym.SetProp("symbol_kind", kinds[s % 4]);
          sym.SetProp("cyclomatic", static_cast<int64_t>(rng() % 997 == 0 ? 40 + rng() % 20 : 1 + rng() % 6));
          sym.AddRelation("calls", SymbolName(a, p, f, (s + 1) % kSymbolsPerFile));
          const auto [ia, ip] = imports.empty() ? std::pair{a, p} : imports[rng() % imports.size()];
          sym.AddRelation("calls", SymbolName(ia, ip, rng() % kFilesPerPackage, rng() % kSymbolsPerFile));
          if (rng() % 10 == 0) {
            sym.AddRelation("calls", hub(static_cast<int>(rng() % kHubs)));
          } else {
            sym.AddRelation("calls",
                            SymbolName(a, p, rng() % kFilesPerPackage, rng() % kSymbolsPerFile));
          }
          out.push_back(std::move(sym));
        }
      }
    }
  }
  return out;
}

facts::Store& SharedStore() {
  static facts::Store* store = [] {
    auto* s = new facts::Store();
    s->Add(Generate());
    s->BuildGraph();
    std::fprintf(stderr, "store: %zu facts, graph %zu nodes, %zu edges\n", s->Count(),
                 s->GetGraph()->NodeCount(), s->GetGraph()->EdgeCount());
    return s;
  }();
  return *store;
}

int64_t RunOne(plugin::Explainer& ex, facts::Store& store) {
  auto insights = ex.Explain(base::Context::background(), store);
  return insights.ok() ? static_cast<int64_t>(insights->size()) : -1;
}

void BM_AllExplainers(benchmark::State& state) {
  facts::Store& store = SharedStore();
  std::vector<std::shared_ptr<plugin::Explainer>> all;
  for (const Entry& e : Explainers()) all.push_back(e.make());
  int64_t insights = 0;
  for (auto _ : state) {
    insights = 0;
    for (const auto& ex : all) insights += RunOne(*ex, store);
    benchmark::DoNotOptimize(insights);
  }
  state.counters["insights"] = static_cast<double>(insights);
  state.counters["explainers"] = static_cast<double>(all.size());
}

void BM_Explainer(benchmark::State& state, const Entry& entry) {
  facts::Store& store = SharedStore();
  auto ex = entry.make();
  int64_t insights = 0;
  for (auto _ : state) {
    insights = RunOne(*ex, store);
    benchmark::DoNotOptimize(insights);
  }
  state.counters["insights"] = static_cast<double>(insights);
}

}  // namespace
}  // namespace tarvo::explainers

int main(int argc, char** argv) {
  tarvo::base::UseLargeHeapPages();
  using namespace tarvo::explainers;
  benchmark::RegisterBenchmark("BM_AllExplainers", BM_AllExplainers)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  for (const Entry& e : Explainers()) {
    benchmark::RegisterBenchmark((std::string("BM_Explainer/") + e.name).c_str(), BM_Explainer, e)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
