// Latency of the MCP tools an agent calls most, answered straight from their
// handlers over a generated graph of 1,000,000 facts shaped like a large
// repository. Each benchmark makes a fixed, varied set of calls (the same
// set every run: the targets come from a seeded generator) and reports the
// median, p95 and maximum of the single calls in milliseconds.
//   build/bench/tarvo_server_bench
//   build/bench/tarvo_server_bench --benchmark_filter=Explore
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "internal/config/config.h"
#include "internal/engine/engine.h"
#include "internal/facts/snapshot.h"
#include "internal/facts/store.h"
#include "internal/mcp/mcp.h"
#include "internal/server/server.h"
#include "internal/server/tools_explore.h"
#include "internal/server/tools_graph.h"
#include "internal/server/tools_query.h"
#include "bench/bench_repo.h"

namespace tarvo::server {
namespace {

using namespace benchrepo;  // NOLINT: the generator's names read as this file's own

struct Fixture {
  std::shared_ptr<engine::Engine> eng;
  std::unique_ptr<Server> server;
  double setup_s = 0;
};

Fixture& Shared() {
  static Fixture* fx = [] {
    auto* fx = new Fixture;
    const auto t0 = std::chrono::steady_clock::now();
    auto cfg = std::make_shared<config::Config>(config::Default());
    auto made = engine::Engine::New(cfg);
    if (!made.ok()) std::abort();
    fx->eng = std::move(*made);
    auto store = std::make_shared<facts::Store>();
    store->Add(Generate());
    store->BuildGraph();
    store->Freeze();
    if (store->Count() != kFacts) std::abort();
    auto bundle = std::make_shared<engine::SnapshotBundle>(*fx->eng->Current());
    bundle->store = store;
    auto snap = std::make_shared<facts::Snapshot>();
    snap->meta.repo_path = "/srv/bench-repo";
    bundle->snapshot = snap;
    fx->eng->PublishForTest(bundle);
    fx->server = Server::New(fx->eng, cfg);
    fx->setup_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::fprintf(stderr, "fixture: %d facts published in %.1f s\n", kFacts, fx->setup_s);
    return fx;
  }();
  return *fx;
}

std::string Q(std::string_view s) { return "\"" + std::string(s) + "\""; }

// A random symbol: half functions, a quarter methods, a quarter types; one
// in five by its short name (unique for functions).
std::string RandomSymbol(std::mt19937& rng, bool allow_short = true) {
  const int m = static_cast<int>(rng() % kModules);
  const int f = static_cast<int>(rng() % kFilesPerModule);
  const int pick = static_cast<int>(rng() % 4);
  if (pick == 0) return TypeName(m, f);
  if (pick == 1) return MethodName(m, f, static_cast<int>(rng() % 4));
  const int k = static_cast<int>(rng() % kFunctionsPerFile);
  if (allow_short && rng() % 5 == 0) return FunctionShort(m, f, k);
  return FunctionName(m, f, k);
}

// The argument sets of each tool: kCalls JSON objects, reproducible.
std::vector<std::string> QueryFactsArgs() {
  std::mt19937 rng(101);
  std::vector<std::string> out;
  for (int i = 0; i < kCalls; ++i) {
    const int m = static_cast<int>(rng() % kModules);
    const int f = static_cast<int>(rng() % kFilesPerModule);
    switch (i % 5) {
      case 0:  // every fact of one file
        out.push_back("{\"file\":" + Q(FileName(m, f)) + "}");
        break;
      case 1:  // a name substring (a scan of the name filter)
        out.push_back("{\"kind\":\"symbol\",\"name\":" + Q(FunctionShort(m, f, static_cast<int>(rng() % 14))) + "}");
        break;
      case 2:  // exact names, batched
        out.push_back("{\"names\":[" + Q(RandomSymbol(rng, false)) + "," + Q(RandomSymbol(rng, false)) + "," +
                      Q(RandomSymbol(rng, false)) + "]}");
        break;
      case 3:  // the symbols under a directory that call something
        out.push_back("{\"kind\":\"symbol\",\"file_prefix\":" + Q(ModuleName(m)) +
                      ",\"relation\":\"calls\",\"limit\":50,\"output_mode\":\"compact\"}");
        break;
      default:  // one kind, paged
        out.push_back("{\"kind\":\"route\",\"offset\":" + std::to_string(rng() % 20000) + ",\"limit\":20}");
        break;
    }
  }
  return out;
}

std::vector<std::string> ExploreArgs() {
  std::mt19937 rng(202);
  std::vector<std::string> out;
  for (int i = 0; i < kCalls; ++i) {
    const int m = static_cast<int>(rng() % kModules);
    const int f = static_cast<int>(rng() % kFilesPerModule);
    switch (i % 5) {
      case 0:
      case 1:  // a module
        out.push_back("{\"focus\":" + Q(ModuleName(m)) + "}");
        break;
      case 2:  // a module at depth 2 (the summary of insights)
        out.push_back("{\"focus\":" + Q(ModuleName(m)) + ",\"depth\":2}");
        break;
      case 3:  // a file
        out.push_back("{\"focus\":" + Q(FileName(m, f)) + "}");
        break;
      default:  // a symbol
        out.push_back("{\"focus\":" + Q(RandomSymbol(rng)) + "}");
        break;
    }
  }
  return out;
}

std::vector<std::string> TraverseArgs() {
  std::mt19937 rng(303);
  std::vector<std::string> out;
  for (int i = 0; i < kCalls; ++i) {
    const std::string start = RandomSymbol(rng);
    switch (i % 4) {
      case 0:
        out.push_back("{\"start\":" + Q(start) + "}");
        break;
      case 1:
        out.push_back("{\"start\":" + Q(start) + ",\"direction\":\"reverse\"}");
        break;
      case 2:
        out.push_back("{\"start\":" + Q(start) + ",\"relation_kinds\":[\"calls\"],\"max_depth\":3,\"output_mode\":\"compact\"}");
        break;
      default:
        out.push_back("{\"start\":" + Q(start) + ",\"output_mode\":\"full\",\"max_depth\":2}");
        break;
    }
  }
  return out;
}

std::vector<std::string> FindPathArgs() {
  std::mt19937 rng(404);
  std::vector<std::string> out;
  for (int i = 0; i < kCalls; ++i) {
    // Half the pairs in one area (a path usually exists), half across areas.
    const std::string from = RandomSymbol(rng);
    std::string to;
    if (i % 2 == 0) {
      const int m = static_cast<int>(rng() % kModules);
      const int below = (m / kPackagesPerArea) > 0 ? m - kPackagesPerArea : m;
      to = FunctionName(below, static_cast<int>(rng() % kFilesPerModule), static_cast<int>(rng() % 14));
    } else {
      to = RandomSymbol(rng);
    }
    out.push_back("{\"from\":" + Q(from) + ",\"to\":" + Q(to) + (i % 3 == 0 ? ",\"relation_kinds\":[\"calls\"]" : "") + "}");
  }
  return out;
}

std::vector<std::string> ImpactArgs() {
  std::mt19937 rng(505);
  std::vector<std::string> out;
  for (int i = 0; i < kCalls; ++i) {
    const int m = static_cast<int>(rng() % kModules);
    const int f = static_cast<int>(rng() % kFilesPerModule);
    switch (i % 4) {
      case 0:  // a file: the impact of the symbols it declares
        out.push_back("{\"target\":" + Q(FileName(m, f)) + "}");
        break;
      case 1:
        out.push_back("{\"target\":" + Q(RandomSymbol(rng)) + ",\"include_forward\":true}");
        break;
      case 2:
        out.push_back("{\"target\":" + Q(RandomSymbol(rng)) + ",\"output_mode\":\"compact\"}");
        break;
      default:
        out.push_back("{\"target\":" + Q(RandomSymbol(rng)) + "}");
        break;
    }
  }
  return out;
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const size_t at = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

// Decodes every argument set first, then times each handler call alone.
// One benchmark iteration is the whole set; the counters describe the
// single calls of the last iteration.
void RunTool(benchmark::State& state, mcp::Tool (*make)(Server&), const std::vector<std::string>& arg_sets) {
  Fixture& fx = Shared();
  const mcp::Tool tool = make(*fx.server);
  std::vector<mcp::Arguments> args;
  for (const std::string& json : arg_sets) {
    base::Result<mcp::Arguments> a = mcp::DecodeArguments(tool.args, json);
    if (!a.ok()) {
      state.SkipWithError(("bad arguments " + json + ": " + a.error().message()).c_str());
      return;
    }
    args.push_back(std::move(*a));
  }
  const bool verbose = std::getenv("TARVO_BENCH_VERBOSE") != nullptr;
  std::vector<double> ms;
  size_t errors = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    ms.clear();
    errors = 0;
    bytes = 0;
    for (size_t i = 0; i < args.size(); ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      mcp::ToolResult r = tool.handler(mcp::CallContext(), args[i]);
      const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      ms.push_back(took);
      bytes += mcp::ResultBytes(r);
      if (r.is_error) ++errors;
      if (verbose) {
        std::fprintf(stderr, "%s %8.3f ms %7zu B%s %s\n", tool.name.c_str(), took, mcp::ResultBytes(r),
                     r.is_error ? " ERR" : "", arg_sets[i].c_str());
        if (r.is_error && !r.content.empty()) std::fprintf(stderr, "    %.200s\n", r.content[0].text.c_str());
      }
      benchmark::DoNotOptimize(r);
    }
  }
  state.counters["calls"] = static_cast<double>(ms.size());
  state.counters["median_ms"] = Percentile(ms, 0.5);
  state.counters["p95_ms"] = Percentile(ms, 0.95);
  state.counters["max_ms"] = Percentile(ms, 1.0);
  state.counters["errors"] = static_cast<double>(errors);
  state.counters["avg_KiB"] = static_cast<double>(bytes) / static_cast<double>(ms.size()) / 1024.0;
}

void BM_QueryFacts(benchmark::State& state) { RunTool(state, QueryFactsTool, QueryFactsArgs()); }
void BM_Explore(benchmark::State& state) { RunTool(state, ExploreTool, ExploreArgs()); }
void BM_Traverse(benchmark::State& state) { RunTool(state, TraverseTool, TraverseArgs()); }
void BM_FindPath(benchmark::State& state) { RunTool(state, FindPathTool, FindPathArgs()); }
void BM_ImpactAnalysis(benchmark::State& state) { RunTool(state, ImpactAnalysisTool, ImpactArgs()); }

BENCHMARK(BM_QueryFacts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Explore)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Traverse)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FindPath)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ImpactAnalysis)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace tarvo::server
