// Snapshot diff benchmarks over the facts benchmark's store (1,000,000
// facts, 3,000,000 relations) and a copy of it with 1% of the facts changed,
// 0.5% added and 0.5% removed, 5,000 findings on each side:
//   build/bench/tarvo_diff_bench
// The counted delta streams the baseline from its facts.jsonl (456 MB),
// written once to a temporary directory.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/facts_corpus.h"
#include "bench/peak_memory.h"
#include "internal/base/heap.h"
#include "internal/diff/counts.h"
#include "internal/diff/diff.h"
#include "internal/facts/snapshot.h"
#include "internal/facts/store.h"

namespace tarvo::diff {
namespace {

using facts::Evidence;
using facts::Fact;
using facts::Insight;

// The findings of one side: hot files counted by their callers. The current
// side changes one count in fifty (an altered finding, same key) and
// replaces one finding in fifty by another.
std::vector<Insight> Findings(bool current) {
  std::vector<Insight> out;
  out.reserve(5000);
  for (int i = 0; i < 5000; ++i) {
    // The current side moves finding 57 from file 513 to file 40057, which gives one new and one
    // resolved entry instead of an altered one.
    const int file = current && i % 50 == 7 ? 40000 + i : i * 9;
    // For i = 53 the baseline says 63 callers and the current side 64; only the number in the
    // title differs, the evidence stays the same.
    const int callers = 10 + i % 90 + (current && i % 50 == 3 ? 1 : 0);
    Insight in;
    in.source = "hotspots";
    in.title = "File src/file" + std::to_string(file) + ".ts has " + std::to_string(callers) + " callers";
    in.confidence = 0.8;
    Evidence e;
    e.file = "src/dir" + std::to_string(file / 100) + "/file" + std::to_string(file) + ".ts";
    // The largest file number is 4999 * 9 = 44991, so the symbol index stays at or below 899,820,
    // inside the 1,000,000 facts of the corpus.
    e.symbol = factscorpus::SymbolName(file * 20);
    in.evidence = std::vector<Evidence>{e};
    out.push_back(std::move(in));
  }
  return out;
}

// The current facts: every hundredth fact's props changed, every two
// hundredth removed, 5,000 new facts with three calls each.
std::vector<Fact> Changed(const std::vector<Fact>& base) {
  std::vector<Fact> out;
  out.reserve(base.size() + base.size() / 200);
  for (size_t i = 0; i < base.size(); ++i) {
    // Remainder 3 is dropped and remainder 1 changed, so no fact is both: 3 and 203 go, 1, 101 and
    // 201 get a new value.
    if (i % 200 == 3) continue;
    Fact f = base[i];
    if (i % 100 == 1) f.SetProp("complexity", facts::Value(int64_t{99}));
    out.push_back(std::move(f));
  }
  // From 1,000,000 facts this adds 5,000, as many as the loop above removed, so both sides end up
  // the same length.
  for (int i = 0; i < static_cast<int>(base.size() / 200); ++i) {
    Fact f;
    f.kind = "symbol";
    f.name = "pkg.New" + std::to_string(i);
    f.file = "src/new/file" + std::to_string(i / 20) + ".ts";
    f.line = 1 + i % 400;
    // The two multipliers spread the targets over the whole corpus, and the modulo keeps them on
    // existing indices: i = 1, r = 2 gives 7919 + 209458 = 217377.
    for (int r = 0; r < 3; ++r) f.AddRelation("calls", factscorpus::SymbolName((i * 7919 + r * 104729) % factscorpus::kFacts));
    out.push_back(std::move(f));
  }
  return out;
}

// Owns a fresh temporary directory: mkdtemp fills in the pattern's last six characters in place,
// and the destructor removes the tree.
class BenchDir {
 public:
  BenchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-diff-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~BenchDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// What the benchmarks share. The current facts are kept a second time as a plain vector because
// CountFacts takes that, while Compute takes whole snapshots.
struct Fixture {
  facts::Snapshot baseline, current;
  std::shared_ptr<const std::vector<Fact>> current_facts;
  std::string baseline_jsonl;
};

// Builds the fixture on the first call and hands out the same one afterwards. The directory is
// declared first because the initializer writes the baseline file into it.
Fixture& Shared() {
  static BenchDir dir;
  static Fixture* fx = [] {
    auto* f = new Fixture;
    auto base = std::make_shared<const std::vector<Fact>>(factscorpus::Generate());
    f->current_facts = std::make_shared<const std::vector<Fact>>(Changed(*base));
    {
      facts::Store store;
      // The store gets a copy, since the original vector goes on to back the baseline snapshot
      // below.
      store.Add(std::vector<Fact>(*base));
      f->baseline_jsonl = dir.path() + "/facts.jsonl";
      if (!store.WriteJSONLFile(f->baseline_jsonl)) std::abort();
    }
    f->baseline.facts = facts::FactList(base, base->size());
    f->baseline.insights = Findings(false);
    f->current.facts = facts::FactList(f->current_facts, f->current_facts->size());
    f->current.insights = Findings(true);
    // Called after the store's scope has closed, so its memory is already free before the first
    // peak is measured.
    base::ReleaseFreeHeap();
    return f;
  }();
  return *fx;
}

using bench::PeakAddedMiB;

// The fixture is fetched before the loop, so building it is not timed. The diff is destroyed
// inside the measured lambda, so freeing it is.
void BM_Compute(benchmark::State& state) {
  Fixture& fx = Shared();
  double peak = 0;
  size_t entries = 0;
  for (auto _ : state) {
    peak = std::max(peak, PeakAddedMiB([&] {
      SnapshotDiff d = Compute(&fx.baseline, &fx.current);
      entries = d.FactsAdded.size() + d.FactsRemoved.size() + d.FactsChanged.size() + d.EdgesAdded.size() +
                d.EdgesRemoved.size();
      benchmark::DoNotOptimize(d);
    }));
  }
  state.counters["fact_and_edge_entries"] = static_cast<double>(entries);
  state.counters["peak_added_MiB"] = peak;
}

// Diffs the baseline file against the facts in memory. The counters come from the last iteration,
// the peak is the highest of them all.
void BM_CountFacts(benchmark::State& state) {
  Fixture& fx = Shared();
  const JSONLFileSource previous(fx.baseline_jsonl);
  double peak = 0;
  Counts counts;
  for (auto _ : state) {
    peak = std::max(peak, PeakAddedMiB([&] {
      auto r = CountFacts(previous, *fx.current_facts);
      if (!r.ok()) std::abort();
      counts = std::move(*r);
    }));
  }
  state.counters["facts_changed"] = static_cast<double>(counts.FactsChanged);
  state.counters["facts_added"] = static_cast<double>(counts.FactsAdded);
  state.counters["facts_removed"] = static_cast<double>(counts.FactsRemoved);
  state.counters["edges_added"] = static_cast<double>(counts.EdgesAdded);
  state.counters["edges_removed"] = static_cast<double>(counts.EdgesRemoved);
  state.counters["touched_names"] = static_cast<double>(counts.TouchedNames.size());
  state.counters["peak_added_MiB"] = peak;
}

// 10,000 entries: 3,000 added and 3,000 removed facts, 2,000 changed,
// 1,000 added and 500 removed edges, 500 new findings.
SnapshotDiff TenThousandEntries() {
  // The entries are picked by hand, not computed, so the rendered size does not depend on Compute.
  // The strides reach index 2999 * 11 + 1 = 32990, so the list must be longer than that.
  const std::vector<Fact>& list = *Shared().current_facts;
  SnapshotDiff d;
  d.BaselineRepo = d.CurrentRepo = "/src/shop";
  d.Comparability.Comparable = true;
  for (size_t i = 0; i < 3000; ++i) d.FactsAdded.push_back(list[i * 7]);
  for (size_t i = 0; i < 3000; ++i) d.FactsRemoved.push_back(list[i * 11 + 1]);
  for (size_t i = 0; i < 2000; ++i) {
    Fact after = list[i * 13 + 2];
    after.SetProp("complexity", facts::Value(int64_t{99}));
    d.FactsChanged.push_back({list[i * 13 + 2], after});
  }
  for (size_t i = 0; i < 1500; ++i) {
    const Fact& f = list[i * 17 + 3];
    // Reads the first relation without a check, so each picked fact must have one.
    const facts::Relation& r = f.Rels()[0];
    Edge e{f.name.str(), r.kind.str(), r.target.str(), f.repo.str()};
    (i < 1000 ? d.EdgesAdded : d.EdgesRemoved).push_back(std::move(e));
  }
  std::vector<Insight> findings = Findings(true);
  d.FindingsNew.assign(findings.begin(), findings.begin() + 500);
  return d;
}

// The diff is built once before the loop; only the rendering and the freeing of its text are
// timed.
void BM_RenderCompact(benchmark::State& state) {
  const SnapshotDiff d = TenThousandEntries();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = d.RenderCompact();
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// The two benchmarks over the full store are held to three iterations; the rendering leaves the
// number to the library.
BENCHMARK(BM_Compute)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CountFacts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RenderCompact)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvo::diff
