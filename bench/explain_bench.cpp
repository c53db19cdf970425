// The --explain report over the report benchmarks' generated snapshot
// (1,000,000 facts: 5,000 modules, 20,000 routes, 2,000 storage facts,
// 20,000 import facts, 500 findings), built once and untimed:
//   taskset -c 0 build/bench/tarvo_explain_bench
// BM_ExplainCompute is Compute as --explain runs it; BM_ExplainCounts its
// own pass (the counts over the facts, the insights, the hotspots) and
// BM_ExplainSummary/<n> one of the analysis summaries it attaches (0
// package metrics, 1 dead code, 2 performance); BM_ExplainRender lays out
// the text of the computed report.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/report_corpus.h"
#include "internal/facts/store.h"
#include "internal/metrics/metrics.h"
#include "internal/orphans/orphans.h"
#include "internal/perf/perf.h"
#include "pkg/explain/model.h"
#include "pkg/explain/parts.h"

namespace tarvo::explain {
namespace {

// The store a run publishes over the generated facts (frozen), and the
// snapshot viewing its list.
class CorpusSource : public Source {
 public:
  CorpusSource() : store_(std::make_shared<facts::Store>()) {
    store_->Add(reportcorpus::Facts());
    store_->Freeze();
    snapshot_ = std::make_shared<facts::Snapshot>(reportcorpus::Snapshot(store_->FactsRef()));
    snapshot_->meta.repo_path = "/src/generated";
    snapshot_->meta.extractors = std::vector<std::string>{"typescript", "go", "python", "ruby"};
  }
  std::shared_ptr<const facts::Snapshot> Snapshot() const override { return snapshot_; }
  std::shared_ptr<const facts::Store> Store() const override { return store_; }
  const facts::Store& store() const { return *store_; }

 private:
  std::shared_ptr<facts::Store> store_;
  std::shared_ptr<facts::Snapshot> snapshot_;
};

const CorpusSource& Corpus() {
  static const CorpusSource* source = new CorpusSource();
  return *source;
}

void BM_ExplainCompute(benchmark::State& state) {
  const CorpusSource& source = Corpus();
  for (auto _ : state) {
    Report r = Compute(source);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ExplainCompute)->Unit(benchmark::kMillisecond)->Iterations(3);

// The report's own counts: one pass over the facts, the insights and the
// hotspots.
void BM_ExplainCounts(benchmark::State& state) {
  const CorpusSource& source = Corpus();
  for (auto _ : state) {
    Report r = countReport(source.store(), source.Snapshot().get());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ExplainCounts)->Unit(benchmark::kMillisecond)->Iterations(5);

// The three analysis summaries Compute calls, one at a time.
void BM_ExplainSummary(benchmark::State& state) {
  const facts::Store& store = Corpus().store();
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0:
        benchmark::DoNotOptimize(metrics::Summarize(&store));
        break;
      case 1:
        benchmark::DoNotOptimize(orphans::Summarize(store));
        break;
      default:
        benchmark::DoNotOptimize(perf::Summarize(store));
        break;
    }
  }
  state.SetLabel(state.range(0) == 0 ? "package metrics" : state.range(0) == 1 ? "dead code" : "performance");
}
BENCHMARK(BM_ExplainSummary)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExplainRender(benchmark::State& state) {
  const Report report = Compute(Corpus());
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = report.Render();
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ExplainRender)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarvo::explain
