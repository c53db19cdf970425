// Change conformance over the facts benchmark's store (1,000,000 facts,
// 3,000,000 relations) as the baseline, with a delta that changes 1% of the
// facts, removes 0.5%, adds 5,000 and adds 1,000 edges:
//   build/bench/tarvo_conformance_bench
// Each run builds the pre-change graph once; the target forms differ in how
// much of the store they walk (an exact name, a substring that meets no name,
// the names the delta edited).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/facts_corpus.h"
#include "internal/conformance/conformance.h"
#include "internal/diff/diff.h"
#include "internal/facts/store.h"

namespace tarvo::conformance {
namespace {

struct Corpus {
  facts::Store baseline;
  facts::Store current;
  diff::SnapshotDiff delta;
  // The delta with a tenth of its changed facts, for the derived targets.
  diff::SnapshotDiff small_delta;
};

Corpus& TheCorpus() {
  static Corpus* corpus = [] {
    auto* c = new Corpus;
    std::vector<facts::Fact> base = factscorpus::Generate();
    for (size_t i = 0; i < base.size(); ++i) {
      if (i % 100 == 1) c->delta.FactsChanged.push_back({base[i], base[i]});
      if (i % 1000 == 1) c->small_delta.FactsChanged.push_back({base[i], base[i]});
      if (i % 200 == 3) c->delta.FactsRemoved.push_back(base[i]);
    }
    c->baseline.Add(base);
    for (int i = 0; i < 5000; ++i) {
      facts::Fact f;
      f.kind = "symbol";
      f.name = "pkg.New" + std::to_string(i);
      f.file = "src/new" + std::to_string(i / 500) + "/file" + std::to_string(i / 20) + ".ts";
      f.AddRelation("calls", factscorpus::SymbolName(i * 197));
      if (i < 1000) c->delta.EdgesAdded.push_back({f.name.str(), "calls", factscorpus::SymbolName(i * 197), ""});
      c->delta.FactsAdded.push_back(f);
      base.push_back(std::move(f));
    }
    c->current.Add(std::move(base));
    return c;
  }();
  return *corpus;
}

void RunCompute(benchmark::State& state, const diff::SnapshotDiff& delta, Options opts) {
  Corpus& c = TheCorpus();
  size_t spillover = 0;
  for (auto _ : state) {
    Report r = Compute(&c.baseline, &c.current, &delta, opts);
    spillover = r.Spillover.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["spillover"] = static_cast<double>(spillover);
}

void BM_ComputeExactTarget(benchmark::State& state) {
  RunCompute(state, TheCorpus().delta, Options{factscorpus::SymbolName(4242), {"src/dir1"}});
}

void BM_ComputeUnmatchedTarget(benchmark::State& state) {
  RunCompute(state, TheCorpus().delta, Options{"no-such-name", {}});
}

void BM_ComputeDerivedTargets(benchmark::State& state) {
  RunCompute(state, TheCorpus().small_delta, Options{});
}

BENCHMARK(BM_ComputeExactTarget)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ComputeUnmatchedTarget)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ComputeDerivedTargets)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tarvo::conformance
