// The plan report without a patch over a synthetic snapshot of 500,000
// facts: 5,000 files of 100 symbols each, every symbol with two relations
// among the four edge kinds of the radius to symbols all over the store.
// - PlanBlastRadius: Compute of one path target (a file of 100 symbols)
//   over a ready contract store, NoRadius (the outgoing and incoming sets).
// - PlanContractStore: building the contract store from the facts.
// - PlanCheckNoPatch: what the plan_check tool does without a patch:
//   ContractStore, Compute over paths, JSON.
// The facts are generated once, untimed. Run on one core:
//   taskset -c 0 build/bench/tarvo_plan_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "internal/facts/fact.h"
#include "internal/facts/store.h"
#include "pkg/plan/plan.h"

namespace tarvo::plan {
namespace {

constexpr int kPlanBenchFacts = 500'000;
constexpr int kPlanBenchPerFile = 100;
const char* const kPlanBenchEdges[] = {"calls", "depends_on", "implements", "imports"};

std::string planBenchName(int i) { return "pkg" + std::to_string(i / kPlanBenchPerFile) + ".Sym" + std::to_string(i); }
std::string planBenchFile(int i) { return "src/d" + std::to_string(i / 10'000) + "/f" + std::to_string(i / kPlanBenchPerFile) + ".ts"; }

const std::vector<facts::Fact>& planBenchFacts() {
  static const std::vector<facts::Fact> all = [] {
    std::vector<facts::Fact> out;
    out.reserve(kPlanBenchFacts);
    for (int i = 0; i < kPlanBenchFacts; ++i) {
      facts::Fact f;
      f.kind = "symbol";
      f.name = planBenchName(i);
      f.file = planBenchFile(i);
      f.line = 1 + i % kPlanBenchPerFile;
      f.AddRelation(kPlanBenchEdges[i % 4], planBenchName(static_cast<int>((i * 7919LL + 13) % kPlanBenchFacts)));
      f.AddRelation(kPlanBenchEdges[(i + 1) % 4], planBenchName(static_cast<int>((i * 104729LL + 1) % kPlanBenchFacts)));
      out.push_back(std::move(f));
    }
    return out;
  }();
  return all;
}

// A working tree that declares nothing, removed at exit.
struct planBenchTree {
  planBenchTree() {
    path = (std::filesystem::temp_directory_path() / "tarvo-plan-bench-XXXXXX").string();
    if (::mkdtemp(path.data()) == nullptr) std::abort();
  }
  ~planBenchTree() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  std::string path;
};

const std::string& planBenchRoot() {
  static const planBenchTree tree;
  return tree.path;
}

Request planBenchRequest(std::shared_ptr<facts::Store> store) {
  Request req;
  req.Paths = {planBenchFile(250'000)};
  req.Root = planBenchRoot();
  req.Repo = "bench";
  req.Store = std::move(store);
  req.OutputDir = ".tarvo";
  req.NoRadius = true;
  return req;
}

void PlanBlastRadius(benchmark::State& state) {
  auto store = ContractStore(planBenchRoot(), planBenchFacts(), nullptr);
  if (!store) std::abort();
  const Request req = planBenchRequest(*store);
  int64_t fan = 0;
  for (auto _ : state) {
    auto r = Compute(base::Context::background(), req);
    if (!r || !(*r->Targets)[0].Blast) std::abort();
    fan = (*r->Targets)[0].Blast->FanIn + (*r->Targets)[0].Blast->FanOut;
    benchmark::DoNotOptimize(r);
  }
  state.counters["fan"] = static_cast<double>(fan);
}
BENCHMARK(PlanBlastRadius)->Unit(benchmark::kMillisecond);

void PlanContractStore(benchmark::State& state) {
  const auto& facts = planBenchFacts();
  for (auto _ : state) {
    auto store = ContractStore(planBenchRoot(), facts, nullptr);
    if (!store) std::abort();
    benchmark::DoNotOptimize(store);
  }
}
BENCHMARK(PlanContractStore)->Unit(benchmark::kMillisecond);

void PlanCheckNoPatch(benchmark::State& state) {
  const auto& facts = planBenchFacts();
  for (auto _ : state) {
    auto store = ContractStore(planBenchRoot(), facts, nullptr);
    if (!store) std::abort();
    auto r = Compute(base::Context::background(), planBenchRequest(*store));
    if (!r) std::abort();
    auto json = JSON(*r);
    if (!json) std::abort();
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(PlanCheckNoPatch)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvo::plan
