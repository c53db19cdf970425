// Architecture explainers over a generated store of 1,000,000 symbols with
// 3,000,000 call relations, 2,500 modules and 50,000 dependency facts. The
// store and its graph index are built once, untimed; each benchmark times
// Explain only. Run on one core:
//   taskset -c 0 build/bench/tarvo_explainers_bench
// BM_AllExplainers runs every explainer of the list below one after another,
// as the explain stage does; BM_Explainer/<name> runs one. BM_Analyses runs
// the three fact analyses (package metrics, dead code, performance) as the
// explain stage does, their annotators first and then their explainers, on
// a copy of the store (the annotators write props); BM_Analysis/<name> runs
// one annotator and its explainer, with the memory it adds, and
// BM_AnalysisTool/<name> one call of its MCP tool in summary mode.
// BM_DeadCode/<facts|sources> runs the dead-code annotator and explainer on
// the store with one unreferenced function more in each file (50,000
// candidates): from the facts alone, and as a run over a repository does,
// with its source guard reading generated source for the 50,000 files
// (written once, untimed, and removed at exit), where half of the
// candidates are called from the next file and the rest named only in its
// comments.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/peak_memory.h"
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
#include "internal/mcp/mcp.h"
#include "internal/metrics/metrics.h"
#include "internal/orphans/orphans.h"
#include "internal/perf/perf.h"
#include "pkg/mcputil/mcputil.h"
#include "pkg/plugin/optional.h"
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

// The three fact analyses, each an explainer and an annotator with a tool.
struct Analysis {
  const char* name;
  std::function<std::shared_ptr<plugin::Explainer>()> make;
  std::function<void(mcp::Server&, mcputil::StoreGetter)> register_tool;
};
const std::vector<Analysis>& Analyses() {
  static const std::vector<Analysis> list = {
      {"package-metrics", Make<metrics::Explainer>, metrics::Register},
      {"dead-code", Make<orphans::Explainer>, orphans::Register},
      {"performance", Make<perf::Explainer>, perf::Register},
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
  const base::Str kInterface = "interface";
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
          // One symbol in twenty is an interface, so packages have an
          // abstractness.
          sym.SetProp("symbol_kind", s % 20 == 19 ? kInterface : kinds[s % 4]);
          sym.SetProp("cyclomatic", static_cast<int64_t>(rng() % 997 == 0 ? 40 + rng() % 20 : 1 + rng() % 6));
          const std::string next = SymbolName(a, p, f, (s + 1) % kSymbolsPerFile);
          sym.AddRelation("calls", next);
          // One function in ten loops, one in three of those over its input
          // and calling its neighbour inside the loop.
          if (s % 4 != 3 && rng() % 10 == 0) {
            const int64_t depth = 1 + static_cast<int64_t>(rng() % 3);
            sym.SetProp("loop_count", depth);
            sym.SetProp("loop_depth", depth);
            const bool scaling = rng() % 3 == 0;
            sym.SetProp("scaling_loop_depth", scaling ? depth : int64_t{0});
            sym.SetProp("calls_in_loop", base::Value(base::StringList{next}));
            if (scaling) {
              sym.SetProp("calls_in_scaling_loop", base::Value(base::StringList{next}));
              sym.SetProp("calls_in_scaling_loop_depth", base::Value(base::ValueList{base::Value(depth)}));
              sym.SetProp("loops_over_param", true);
            }
          }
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

// A copy of the shared store with its graph, for work that writes props.
std::unique_ptr<facts::Store> StoreCopy() {
  auto copy = std::make_unique<facts::Store>();
  copy->Add(SharedStore().All());
  copy->BuildGraph();
  return copy;
}

void BM_Analyses(benchmark::State& state) {
  std::vector<std::shared_ptr<plugin::Explainer>> all;
  for (const Analysis& a : Analyses()) all.push_back(a.make());
  int64_t insights = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto store = StoreCopy();
    state.ResumeTiming();
    for (const auto& ex : all) {
      if (auto* an = dynamic_cast<plugin::Annotator*>(ex.get())) (void)an->Annotate(base::Context::background(), *store);
    }
    insights = 0;
    for (const auto& ex : all) insights += RunOne(*ex, *store);
    benchmark::DoNotOptimize(insights);
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  state.counters["insights"] = static_cast<double>(insights);
}

// Times annotate and then the explainer on a fresh copy of the store in
// each iteration, with the memory they add.
void TimeAnnotateAndExplain(benchmark::State& state, plugin::Explainer& ex,
                            const std::function<void(facts::Store&)>& annotate,
                            const std::function<std::unique_ptr<facts::Store>()>& makeStore = StoreCopy) {
  int64_t insights = 0;
  double peak_mib = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto store = makeStore();
    state.ResumeTiming();
    const double added = bench::PeakAddedMiB([&] {
      annotate(*store);
      insights = RunOne(ex, *store);
    });
    peak_mib = std::max(peak_mib, added);
    benchmark::DoNotOptimize(insights);
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  state.counters["insights"] = static_cast<double>(insights);
  state.counters["peak_added_MiB"] = peak_mib;
}

void BM_Analysis(benchmark::State& state, const Analysis& analysis) {
  auto ex = analysis.make();
  TimeAnnotateAndExplain(state, *ex, [&](facts::Store& store) {
    if (auto* an = dynamic_cast<plugin::Annotator*>(ex.get())) (void)an->Annotate(base::Context::background(), store);
  });
}

void BM_AnalysisTool(benchmark::State& state, const Analysis& analysis) {
  // The tools read the published store; the shared one stands for it.
  std::shared_ptr<facts::Store> published(std::shared_ptr<facts::Store>(), &SharedStore());
  mcp::Server server({"tarvo", "bench"}, "");
  analysis.register_tool(server, [published] { return published; });
  const mcp::Tool& tool = *server.tools().at(0);
  auto args = mcp::DecodeArguments(tool.args, "{}");
  size_t bytes = 0;
  for (auto _ : state) {
    mcp::ToolResult r = tool.handler(mcp::CallContext{}, args.ok() ? *args : mcp::Arguments{});
    bytes = r.content.empty() ? 0 : r.content[0].text.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

std::string DeadName(int area, int pkg, int file) {
  return "Dead" + std::to_string(area) + "_" + std::to_string(pkg) + "_" + std::to_string(file);
}

// The shared store and, in each file, a function that nothing calls.
std::unique_ptr<facts::Store> StoreWithDeadCode() {
  auto copy = std::make_unique<facts::Store>();
  copy->Add(SharedStore().All());
  std::vector<facts::Fact> dead;
  dead.reserve(kAreas * kPackagesPerArea * kFilesPerPackage);
  for (int a = 0; a < kAreas; ++a) {
    for (int p = 0; p < kPackagesPerArea; ++p) {
      for (int f = 0; f < kFilesPerPackage; ++f) {
        facts::Fact sym;
        sym.kind = "symbol";
        sym.name = PackageDir(a, p) + "." + DeadName(a, p, f);
        sym.file = PackageDir(a, p) + "/f" + std::to_string(f) + ".ts";
        sym.line = 1 + kSymbolsPerFile * 5;
        sym.SetProp("symbol_kind", "function");
        sym.AddRelation("declares", PackageDir(a, p));
        dead.push_back(std::move(sym));
      }
    }
  }
  copy->Add(std::move(dead));
  copy->BuildGraph();
  return copy;
}

// The source of the store's files: each symbol a function of five lines
// that a comment and a string mention and that calls its neighbour, about
// 150 bytes a symbol (160 MB in all), then the file's unreferenced
// function, which the next file calls (even files) or names in a comment.
struct GeneratedSources {
  std::string root;
  std::vector<std::string> files;
  size_t bytes = 0;
  GeneratedSources() {
    char tmpl[] = "/tmp/tarvo-explainers-bench-XXXXXX";
    root = ::mkdtemp(tmpl);
    for (int a = 0; a < kAreas; ++a) {
      for (int p = 0; p < kPackagesPerArea; ++p) {
        const std::string dir = PackageDir(a, p);
        std::filesystem::create_directories(root + "/" + dir);
        for (int f = 0; f < kFilesPerPackage; ++f) {
          std::string text;
          for (int s = 0; s < kSymbolsPerFile; ++s) {
            const std::string name = "F" + std::to_string(f) + "_" + std::to_string(s);
            const std::string next = "F" + std::to_string(f) + "_" + std::to_string((s + 1) % kSymbolsPerFile);
            text += "// " + name + " does its part of the work.\nexport function " + name +
                    "(input: string): number {\n  const label = \"" + name + " result\";\n  return " + next +
                    "(input.length) + label.length;\n}\n";
          }
          text += "export function " + DeadName(a, p, f) + "(): number {\n  return 0;\n}\n";
          if (f > 0) {
            const std::string previous = DeadName(a, p, f - 1);
            text += (f - 1) % 2 == 0 ? "export const used = " + previous + "();\n"
                                     : "// " + previous + " is gone.\n";
          }
          files.push_back(dir + "/f" + std::to_string(f) + ".ts");
          std::ofstream(root + "/" + files.back()) << text;
          bytes += text.size();
        }
      }
    }
  }
  ~GeneratedSources() { std::filesystem::remove_all(root); }
};

const GeneratedSources& Sources() {
  static const GeneratedSources sources;
  return sources;
}

void BM_DeadCode(benchmark::State& state, bool withSources) {
  orphans::Explainer ex;
  if (!withSources) {
    TimeAnnotateAndExplain(
        state, ex, [&](facts::Store& store) { (void)ex.Annotate(base::Context::background(), store); },
        StoreWithDeadCode);
    return;
  }
  const GeneratedSources& src = Sources();
  const plugin::WalkedSources walked{src.root, "", "", src.files, {}};
  TimeAnnotateAndExplain(
      state, ex, [&](facts::Store& store) { (void)ex.AnnotateSources(base::Context::background(), store, walked); },
      StoreWithDeadCode);
  state.counters["source_MB"] = static_cast<double>(src.bytes) / 1e6;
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
  benchmark::RegisterBenchmark("BM_Analyses", BM_Analyses)->Unit(benchmark::kMillisecond)->Iterations(3);
  for (const Analysis& a : Analyses()) {
    benchmark::RegisterBenchmark((std::string("BM_Analysis/") + a.name).c_str(), BM_Analysis, a)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  for (const bool withSources : {false, true}) {
    benchmark::RegisterBenchmark(withSources ? "BM_DeadCode/sources" : "BM_DeadCode/facts", BM_DeadCode, withSources)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  for (const Analysis& a : Analyses()) {
    benchmark::RegisterBenchmark((std::string("BM_AnalysisTool/") + a.name).c_str(), BM_AnalysisTool, a)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
