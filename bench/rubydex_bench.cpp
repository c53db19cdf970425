// The Ruby index collector over one line holding many constant references,
// served by the stand-in library: a single constant path of N segments
// (A0::A1::…, each segment two columns after the one before, so one fact
// with N-1 prefixes) and N separate references (one fact each). Both must
// grow linearly with N; the figures include the stand-in's own work
// (reading the scripted graph and answering each call).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "internal/providers/rubydex/collector.h"
#include "internal/providers/rubydex/testdata/standin/standin_control.h"

namespace tarvo::rubydex {
namespace {

// A workspace with a Gemfile and one Ruby file, and no bundle on PATH.
struct Workspace {
  std::string root;
  std::string emptyBin;

  static Workspace& Get() {
    static Workspace w;
    return w;
  }

 private:
  Workspace() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvo-rubydex-bench-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    std::filesystem::create_directories(root + "/app");
    std::filesystem::create_directories(root + "/bin");
    std::ofstream(root + "/Gemfile") << "source 'https://rubygems.org'\n";
    emptyBin = root + "/bin";
    ::setenv("PATH", emptyBin.c_str(), 1);
  }
  ~Workspace() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

// The graph: one class over the whole file, ten target declarations, and n
// references on line 0, each one column wide and `gap` columns after the
// end of the one before (2: one constant path).
std::string LineGraph(const std::string& root, int n, int gap) {
  std::string g = "{\"documents\":[{\"id\":1,\"uri\":\"file://" + root +
                  "/app/long.rb\"}],\"declarations\":[{\"id\":1,\"kind\":0,\"name\":\"Long\"}";
  for (int d = 0; d < 10; ++d) {
    g += ",{\"id\":" + std::to_string(10 + d) + ",\"kind\":0,\"name\":\"Target" + std::to_string(d) + "\"}";
  }
  g += "],\"definitions\":[{\"id\":1,\"kind\":0,\"declaration\":1,\"doc\":1,\"at\":[0,0,2,3]}";
  for (int d = 0; d < 10; ++d) {
    g += ",{\"id\":" + std::to_string(10 + d) + ",\"kind\":0,\"declaration\":" + std::to_string(10 + d) +
         ",\"doc\":1,\"at\":[1,0,1,3]}";
  }
  g += "],\"constant_references\":[";
  for (int i = 0; i < n; ++i) {
    const int col = i * (1 + gap);
    if (i > 0) g += ",";
    g += "{\"id\":" + std::to_string(1000 + i) + ",\"doc\":1,\"at\":[0," + std::to_string(col) + ",0," +
         std::to_string(col + 1) + "],\"name\":\"T\",\"resolves\":" + std::to_string(10 + i % 10) + "}";
  }
  g += "]}";
  return g;
}

void CollectLine(benchmark::State& state, int gap) {
  Workspace& w = Workspace::Get();
  testing::Standin standin;
  standin.Script(LineGraph(w.root, static_cast<int>(state.range(0)), gap));
  auto lib = Open(testing::StandinPath());
  if (!lib.ok()) {
    state.SkipWithError(lib.error().message().c_str());
    return;
  }
  size_t facts = 0;
  for (auto _ : state) {
    Collected c = Collect(base::Context::background(), *lib, w.root, nullptr);
    facts = c.facts.size();
    benchmark::DoNotOptimize(c);
  }
  state.counters["facts"] = static_cast<double>(facts);
  state.SetComplexityN(state.range(0));
}

void BM_CollectOneConstantPath(benchmark::State& state) { CollectLine(state, 2); }
void BM_CollectSeparateReferences(benchmark::State& state) { CollectLine(state, 3); }

// 1,250 to 20,000 references, doubling.
void Sizes(benchmark::internal::Benchmark* b) {
  for (int n = 1250; n <= 20000; n *= 2) b->Arg(n);
  b->Complexity()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_CollectOneConstantPath)->Apply(Sizes);
BENCHMARK(BM_CollectSeparateReferences)->Apply(Sizes);

}  // namespace
}  // namespace tarvo::rubydex
