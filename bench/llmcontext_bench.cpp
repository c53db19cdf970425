// The context document of a 1,000,000-fact snapshot: the report snapshot of
// bench/report_corpus.h (the facts benchmark's generated store reshaped into
// 5,000 modules, 20,000 routes, 2,000 storage facts and 20,000 import facts
// among its symbols, with 500 findings), held by a store and rendered under
// the default budget of 16000 tokens. Run on one core:
//   taskset -c 0 build/bench/tarvo_llmcontext_bench
// Each run also checks the budget's bound on the document it made: at most
// 4 × 16000 bytes, plus the reserved sections' excess over that and the
// "Omitted" notice when there is one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bench/report_corpus.h"
#include "internal/facts/snapshot.h"
#include "internal/facts/store.h"
#include "internal/renderers/llmcontext/llmcontext.h"
#include "internal/renderers/llmcontext/sections.h"

namespace tarvo::llmcontext {
namespace {

constexpr int64_t kDefaultBudget = 16000;

// The facts as a run hands them to the renderers: held by a store, which
// shares equal texts between facts as it adds them.
facts::Snapshot& Shared() {
  static facts::Snapshot* snap = [] {
    static facts::Store store;
    store.Add(reportcorpus::Facts());
    return new facts::Snapshot(reportcorpus::Snapshot(store.FactsRef()));
  }();
  return *snap;
}

// The bound of the budget on this document; 0 when it holds, else by how
// many bytes it was passed.
int64_t BoundExceededBy(const facts::Snapshot& s, const std::string& doc) {
  const Input in(s);
  const int64_t reserved = static_cast<int64_t>(renderExtractionQuality(in).size() + renderArchPattern(in).size() +
                                                renderFeatureGuide(in).size());
  const int64_t budget = 4 * kDefaultBudget;
  const int64_t excess = std::max<int64_t>(0, static_cast<int64_t>(kTitle.size()) + reserved - budget);
  int64_t omitted = 0;
  if (const size_t at = doc.find("\n\n---\n*[Omitted: "); at != std::string::npos) {
    omitted = static_cast<int64_t>(doc.find("]*\n", at) + 3 - at);
  }
  return std::max<int64_t>(0, static_cast<int64_t>(doc.size()) - (budget + excess + omitted));
}

void BM_RenderContext(benchmark::State& state) {
  const facts::Snapshot& snap = Shared();
  auto renderer = New(kDefaultBudget);
  size_t bytes = 0;
  for (auto _ : state) {
    auto artifacts = renderer->Render({}, snap);
    bytes = artifacts->front().content.size();
    benchmark::DoNotOptimize(artifacts);
  }
  const std::string doc = RenderDocument(snap, kDefaultBudget);
  if (const int64_t over = BoundExceededBy(snap, doc); over > 0) {
    state.SkipWithError(("the document passes its budget by " + std::to_string(over) + " bytes").c_str());
  }
  state.counters["doc_bytes"] = static_cast<double>(bytes);
  state.counters["truncated"] = static_cast<double>(doc.find("*[Truncated in: ") != std::string::npos);
  state.counters["omitted"] = static_cast<double>(doc.find("*[Omitted: ") != std::string::npos);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(snap.facts->size()));
}
BENCHMARK(BM_RenderContext)->Unit(benchmark::kMillisecond);

// Each section builder alone, to show where the time goes.
template <std::string (*Build)(const Input&)>
void BM_Section(benchmark::State& state) {
  const facts::Snapshot& snap = Shared();
  const Input in(snap);
  for (auto _ : state) benchmark::DoNotOptimize(Build(in));
}
BENCHMARK(BM_Section<renderRepoMap>)->Name("Section/RepoMap")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Section<renderEntryPoints>)->Name("Section/EntryPoints")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Section<renderRoutes>)->Name("Section/Routes")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Section<renderDependencyRules>)->Name("Section/DependencyRules")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Section<renderCriticalModules>)->Name("Section/CriticalModules")->Unit(benchmark::kMillisecond);

void BM_GroupFacts(benchmark::State& state) {
  const facts::Snapshot& snap = Shared();
  for (auto _ : state) benchmark::DoNotOptimize(Input(snap));
}
BENCHMARK(BM_GroupFacts)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvo::llmcontext
