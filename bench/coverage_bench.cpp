// The work of the coverage report tool: Build, RenderMarkdown, BuildClients
// and RenderClientsMarkdown over a store of 20 services (each with a few
// edge kinds and its depends_on relations), 20 client extraction facts and
// 300,000 other facts (symbols, modules, routes), since the reports find
// their facts through the kind index. The store is built once, untimed.
// Run on one core:
//   taskset -c 0 build/bench/tarvo_coverage_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/base/value.h"
#include "internal/facts/fact.h"
#include "internal/facts/store.h"
#include "pkg/coverage/coverage.h"

namespace tarvo::coverage {
namespace {

constexpr int kBenchServices = 20;
constexpr int kBenchOtherFacts = 300'000;

std::string benchServiceName(int i) { return "service-" + std::to_string(i); }

base::Value benchEdge(const char* type, int64_t detected, int64_t resolved, int64_t external) {
  base::ValueMap m;
  m.set("edge_type", type);
  m.set("detected", detected);
  m.set("resolved", resolved);
  m.set("unresolved", detected - resolved - external);
  m.set("external", external);
  m.set("declared", int64_t{0});
  return base::Value(std::move(m));
}

std::shared_ptr<facts::Store> benchStore() {
  std::vector<facts::Fact> all;
  all.reserve(kBenchOtherFacts + 2 * kBenchServices);
  const char* kinds[] = {"symbol", "symbol", "module", "route", "dependency"};
  for (int i = 0; i < kBenchOtherFacts; ++i) {
    facts::Fact f;
    f.kind = kinds[i % 5];
    f.name = "pkg" + std::to_string(i / 100) + ".Sym" + std::to_string(i);
    f.repo = benchServiceName(i % kBenchServices);
    f.file = "src/dir" + std::to_string(i / 2000) + "/file" + std::to_string(i / 20) + ".ts";
    f.line = 1 + i % 400;
    if (i % 2 == 0) f.SetProp("exported", base::Value(true));
    f.AddRelation("calls", "pkg" + std::to_string((i + 7) / 100) + ".Sym" + std::to_string(i + 7));
    all.push_back(std::move(f));
  }
  for (int i = 0; i < kBenchServices; ++i) {
    facts::Fact s;
    s.kind = "service";
    s.name = benchServiceName(i);
    s.repo = s.name;
    s.SetProp("synthetic", base::Value(true));
    s.SetProp("edge_coverage", base::ValueList{benchEdge("http", 40 + i, 30, 2), benchEdge("grpc", 5, i % 3, 0),
                                               benchEdge("queue", 3, 3, 0)});
    for (int d = 0; d < i % 4; ++d) s.AddRelation("depends_on", benchServiceName((i + d + 1) % kBenchServices));
    all.push_back(std::move(s));

    facts::Fact x;
    x.kind = "extraction";
    x.name = "typescript:client:api" + std::to_string(i % 10);
    x.repo = benchServiceName(i);
    x.SetProp("client_spec", "api" + std::to_string(i % 10));
    x.SetProp("receivers", int64_t{i % 3});
    x.SetProp("edge_coverage", base::ValueList{benchEdge("configured_http_call", 12, 10, 0)});
    x.SetProp("skipped", "dynamic_path=1,unknown_verb=" + std::to_string(i % 2));
    all.push_back(std::move(x));
  }
  auto store = std::make_shared<facts::Store>();
  store->Add(std::move(all));
  return store;
}

void BM_CoverageReport(benchmark::State& state) {
  const std::shared_ptr<facts::Store> store = benchStore();
  for (auto _ : state) {
    const Report report = Build(*store, "");
    std::string text = report.RenderMarkdown();
    text += RenderClientsMarkdown(BuildClients(*store));
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_CoverageReport)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvo::coverage
