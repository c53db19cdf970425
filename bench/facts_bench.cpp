// Fact store, facts.jsonl and graph benchmarks over a generated store of
// 1,000,000 facts with 3,000,000 relations. Run on one core:
//   taskset -c 0 build/bench/tarvo_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/facts_corpus.h"
#include "internal/base/heap.h"
#include "internal/base/io.h"
#include "internal/facts/graph.h"
#include "internal/facts/store.h"
#include "internal/parallel/map_files.h"

namespace tarvo::facts {
namespace {

using factscorpus::Generate;
using factscorpus::kFacts;
using factscorpus::kRelationsPerFact;
using factscorpus::SymbolName;

// Times filling a store, writing and reading it as JSONL, building its graph and querying that
// graph. The write, read, graph and query benchmarks share one lazily built fixture, while the add
// benchmark generates its own facts and the snapshot benchmark loads a file named by the
// environment. Before any benchmark runs, main prints a heap report, which has to take its
// readings before the shared fixture exists.
struct Fixture {
  std::unique_ptr<Store> store = std::make_unique<Store>();
  // Written once from the store, then used as the read benchmark's input and as the byte count
  // behind both JSONL throughput figures.
  std::string jsonl;
};

// The first caller pays for the build, so benchmarks call this ahead of their timed loop. The
// fixture is never deleted, which spares the exit from tearing down a million facts.
Fixture& Shared() {
  static Fixture* fx = [] {
    auto* f = new Fixture;
    f->store->Add(Generate());
    f->store->BuildGraph();
    base::StringSink sink(f->jsonl);
    if (!f->store->WriteJSONL(sink)) std::abort();
    return f;
  }();
  return *fx;
}

void BM_AddFacts(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Add is handed the vector by move, so each iteration needs a freshly generated one, made
    // while the clock is stopped.
    std::vector<Fact> facts = Generate();
    auto store = std::make_unique<Store>();
    state.ResumeTiming();
    store->Add(std::move(facts));
    benchmark::DoNotOptimize(store->Count());
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFacts);
}

void BM_WriteJSONL(benchmark::State& state) {
  Fixture& fx = Shared();
  std::string out;
  // Sized up front, and clear() keeps the capacity, so the loop does not time the string growing.
  out.reserve(fx.jsonl.size());
  for (auto _ : state) {
    out.clear();
    base::StringSink sink(out);
    if (!fx.store->WriteJSONL(sink)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fx.jsonl.size()));
}

void BM_ReadJSONL(benchmark::State& state) {
  Fixture& fx = Shared();
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_unique<Store>();
    state.ResumeTiming();
    base::StringSource src(fx.jsonl);
    if (!store->ReadJSONL(src)) state.SkipWithError("read failed");
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fx.jsonl.size()));
}

void BM_BuildGraph(benchmark::State& state) {
  Fixture& fx = Shared();
  for (auto _ : state) {
    // The graph goes out of scope inside the timed loop, so its destruction counts towards the
    // result.
    Graph g = NewGraphWithAliases(fx.store->FactsRef(), nullptr);
    benchmark::DoNotOptimize(g.EdgeCount());
  }
  state.SetItemsProcessed(state.iterations() * kFacts);
}

// The graph of a written snapshot's facts (TARVO_GRAPH_FACTS names its
// facts.jsonl) on every core, as a run builds it; skipped without one.
void BM_BuildGraphOfSnapshot(benchmark::State& state) {
  // Being static, the snapshot loads once however often the library calls this function, and a
  // missing variable is remembered as null.
  static Store* snapshot = [] {
    const char* path = std::getenv("TARVO_GRAPH_FACTS");
    if (path == nullptr) return static_cast<Store*>(nullptr);
    auto* s = new Store;
    if (!s->ReadJSONLFile(path).ok()) std::abort();
    return s;
  }();
  if (snapshot == nullptr) {
    state.SkipWithError("TARVO_GRAPH_FACTS names no facts.jsonl");
    // Without this return the item count below would dereference the null snapshot.
    return;
  }
  for (auto _ : state) {
    Graph g = NewGraphWithAliases(snapshot->FactsRef(), nullptr, parallel::Parallelism());
    benchmark::DoNotOptimize(g.EdgeCount());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(snapshot->Count()));
}

void BM_Traverse(benchmark::State& state) {
  auto g = Shared().store->GetGraph();
  int i = 0;
  for (auto _ : state) {
    auto r = g->Traverse(SymbolName(i++ * 7919 % kFacts), "forward", {}, {}, 5, 500);
    benchmark::DoNotOptimize(r);
  }
}

void BM_ImpactSet(benchmark::State& state) {
  auto g = Shared().store->GetGraph();
  int i = 0;
  for (auto _ : state) {
    auto r = g->ImpactSet(SymbolName(i++ * 7919 % kFacts), 3, 200, false);
    benchmark::DoNotOptimize(r);
  }
}

BENCHMARK(BM_AddFacts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteJSONL)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ReadJSONL)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuildGraph)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuildGraphOfSnapshot)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Traverse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImpactSet)->Unit(benchmark::kMicrosecond);

size_t HeapInUse() { return base::CountHeapObjectBytes(); }

// Heap the store holds per fact, less the bytes of the distinct texts it
// points at (each text's buffer counted once, with its 8-byte header).
void ReportStoreMemory() {
  size_t before = HeapInUse();
  auto store = std::make_unique<Store>();
  store->Add(Generate());
  size_t after_add = HeapInUse();
  store->Freeze();
  size_t after_freeze = HeapInUse();

  // Declared after both heap readings, so the set's own memory does not enter them.
  std::unordered_set<const char*> seen;
  size_t text_bytes = 0;
  auto count = [&](const Str& s) {
    // Keyed by buffer address, not content: a shared buffer counts once, equal texts in separate
    // buffers count separately. "pkg0.Sym5" adds 9 + 1 terminator + 8 header = 18 bytes.
    if (!s.empty() && seen.insert(s.c_str()).second) text_bytes += s.size() + 1 + 8;
  };
  for (const Fact& f : store->FactsRef()) {
    count(f.kind), count(f.name), count(f.file), count(f.repo);
    for (const Relation& r : f.Rels()) count(r.kind), count(r.target);
    if (f.props.get()) {
      for (const auto& [k, v] : *f.props) {
        count(k);
        if (const Str* s = v.as_string()) count(*s);
      }
    }
  }
  // Growth of 300,000,000 bytes with 100,000,000 bytes of texts would give 200 bytes per fact.
  auto per_fact = [&](size_t heap) { return (double(heap - before) - double(text_bytes)) / kFacts; };
  std::printf("store of %d facts, %d relations: %.0f bytes/fact after Add, %.0f after Freeze "
              "(texts excluded: %.0f bytes/fact of texts)\n",
              kFacts, kFacts * kRelationsPerFact, per_fact(after_add), per_fact(after_freeze),
              double(text_bytes) / kFacts);
  // Shared() builds a second store, so it must stay below the readings or that store would inflate
  // them.
  std::printf("facts.jsonl of this store: %zu bytes\n", Shared().jsonl.size());
}

}  // namespace
}  // namespace tarvo::facts

int main(int argc, char** argv) {
  tarvo::base::UseLargeHeapPages();
  benchmark::Initialize(&argc, argv);
  // Initialize has already taken the library's own flags out of argv, so anything left is a
  // mistake and ends the run before the costly report.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tarvo::facts::ReportStoreMemory();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
