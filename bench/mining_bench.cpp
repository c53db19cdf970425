// Rule mining over the generated store of the facts benchmarks (1,000,000
// facts, 3,000,000 relations), every symbol given a symbol_kind and two
// short text props; the same with ten text props per member, where the
// conditional prop implications cost the sum of each member's pairs
// squared; and the two report writers over 10,000 candidates. Run on one
// core:
//   taskset -c 0 build/bench/tarvo_mining_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/facts_corpus.h"
#include "bench/peak_memory.h"
#include "internal/base/io.h"
#include "internal/facts/store.h"
#include "internal/mining/mining.h"
#include "internal/mining/placement.h"
#include "internal/mining/scope.h"

namespace tarvo::mining {
namespace {

// The command's default thresholds.
const Config kDefaults{10, 0.9, 20, false};

// Takes the generated facts and adds props while they are still a plain vector, since the store
// takes them over in one move at the end. Two text props select the named pair layer and owner;
// another count n gives props p0 to p(n-1) instead.
std::unique_ptr<facts::Store> miningStore(int text_props) {
  std::vector<facts::Fact> facts = factscorpus::Generate();
  const char* layers[] = {"domain", "infra", "web", "api"};
  const char* kinds[] = {"function", "method", "class", "struct"};
  for (size_t i = 0; i < facts.size(); ++i) {
    facts::Fact& f = facts[i];
    // The position in the whole list picks the value, not a count of symbols. The layer below uses
    // the same i % 4, so with two text props the two agree on every symbol: fact 5 gets "method"
    // and "infra", as does fact 9.
    if (f.kind == "symbol") f.SetProp("symbol_kind", kinds[i % 4]);
    if (text_props == 2) {
      f.SetProp("layer", layers[i % 4]);
      // 13 shares no factor with 4, so the pairs of owner and layer repeat only after 52 facts.
      f.SetProp("owner", "team" + std::to_string(i % 13));
    } else {
      for (int k = 0; k < text_props; ++k) {
        // Prop k holds its value for k + 1 facts in a row and then steps through seven values, so
        // the props differ in rhythm. Fact 20 gets p0 = v6, p1 = v3 (20 / 2 = 10, 10 % 7 = 3) and
        // p2 = v6.
        f.SetProp("p" + std::to_string(k), "v" + std::to_string((i / (k + 1)) % 7));
      }
    }
  }
  auto store = std::make_unique<facts::Store>();
  store->Add(std::move(facts));
  return store;
}

// Builds a store on first request and keeps it for the rest of the process, so the benchmarks with
// the same argument share it. They call this before their timed loop, which keeps the building out
// of the figures. There are only two slots: a count other than 2 lands in the second, and
// whichever count comes first fills it, so a third size needs a slot of its own.
facts::Store& storeWith(int text_props) {
  static facts::Store* two = nullptr;
  static facts::Store* ten = nullptr;
  // A reference to the static pointer itself, so that the assignment below is remembered by the
  // next call.
  facts::Store*& slot = text_props == 2 ? two : ten;
  if (slot == nullptr) slot = miningStore(text_props).release();
  return *slot;
}

void BM_Mine(benchmark::State& state) {
  facts::Store& store = storeWith(static_cast<int>(state.range(0)));
  size_t candidates = 0;
  double peak = 0;
  double held = 0;
  for (auto _ : state) {
    peak = std::max(peak, bench::PeakAddedMiB([&] {
      // The baseline for the report's own size is read inside the measured work, after free heap
      // pages are given back; otherwise pages freed earlier could be reused by the report and hide
      // part of its size.
      base::ReleaseFreeHeap();
      const uint64_t before = base::ReadHeapFigures().resident;
      Report r = Mine(store, kDefaults);
      candidates = r.Candidates.size();
      // Mine's freed working memory is given back while r is still alive, so the growth since the
      // baseline is what the report holds. Reading it after the lambda ends would find the report
      // already destroyed.
      base::ReleaseFreeHeap();
      held = static_cast<double>(base::ReadHeapFigures().resident - before) / (1024.0 * 1024.0);
    }));
  }
  state.counters["candidates"] = static_cast<double>(candidates);
  state.counters["peak_added_MiB"] = peak;
  // What the returned report alone keeps resident: the floor under the peak.
  state.counters["report_MiB"] = held;
}
BENCHMARK(BM_Mine)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

// A digest of both reports of one run over the whole store, to check that
// a change to the miner leaves its output byte for byte the same.
class benchDigestSink : public base::ByteSink {
 public:
  base::Result<void> Write(std::string_view bytes) override {
    for (const char ch : bytes) {
      // One FNV-1a step, exclusive or first and then the multiplication, so the order of the bytes
      // matters. The cast keeps a byte above 0x7f from being sign-extended where char is signed,
      // which would change the upper bits of the hash. The state carries over between calls, so
      // the way a writer splits its output does not affect the digest.
      hash_ = (hash_ ^ static_cast<unsigned char>(ch)) * 0x100000001b3ULL;
    }
    size_ += bytes.size();
    return {};
  }
  uint64_t hash() const { return hash_; }
  uint64_t size() const { return size_; }

 private:
  uint64_t hash_ = 0xcbf29ce484222325ULL;
  uint64_t size_ = 0;
};

void BM_MineOutputDigest(benchmark::State& state) {
  facts::Store& store = storeWith(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const Report r = Mine(store, kDefaults);
    benchDigestSink text;
    r.WriteText(text, 0);
    benchDigestSink jsonl;
    // A failed write ends the program, so a digest of half a report is not printed as if it were
    // whole.
    if (!r.WriteJSONL(jsonl).ok()) std::abort();
    std::printf("digest(%d props): text %016llx (%llu bytes), jsonl %016llx (%llu bytes)\n",
                static_cast<int>(state.range(0)), static_cast<unsigned long long>(text.hash()),
                static_cast<unsigned long long>(text.size()), static_cast<unsigned long long>(jsonl.hash()),
                static_cast<unsigned long long>(jsonl.size()));
  }
}
BENCHMARK(BM_MineOutputDigest)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

// Each family's share of one run, over the one scope of the store.
void BM_MineFamilies(benchmark::State& state) {
  facts::Store& store = storeWith(static_cast<int>(state.range(0)));
  using clock = std::chrono::steady_clock;
  auto ms = [](clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  for (auto _ : state) {
    // The scope works on pointers to these facts, not on copies, so the list is declared before
    // everything that uses it and is destroyed after it. Collecting the pointers comes before the
    // clock starts and is not part of scope_ms.
    const facts::FactList all = store.FactsRef();
    std::vector<const facts::Fact*> refs;
    refs.reserve(all.size());
    for (const facts::Fact& f : all) refs.push_back(&f);
    suppressedCounts counts;
    auto t0 = clock::now();
    const placement place(store);
    scope s = newScope(refs, "", kDefaults, counts, place);
    auto t1 = clock::now();
    state.counters["scope_ms"] = ms(t1 - t0);
    struct Family {
      const char* name;
      // The four miners share one signature, so a pointer to member lets a single loop time them
      // under their own counter names.
      void (scope::*run)(candidateQueue&);
    };
    const Family families[] = {{"props_ms", &scope::mineProps},
                               {"naming_ms", &scope::mineNaming},
                               {"edges_ms", &scope::mineEdges},
                               {"defines_ms", &scope::mineDefines}};
    // One queue goes through all four families and keeps filling. Finalize then works on the
    // candidates of all of them together, so its time cannot be split by family.
    candidateQueue found;
    for (const Family& f : families) {
      auto a = clock::now();
      (s.*f.run)(found);
      state.counters[f.name] = ms(clock::now() - a);
    }
    auto a = clock::now();
    // Held through a pointer so that reset() below can destroy the candidates at a chosen moment,
    // between two clock readings. A plain local would be freed at the end of the loop body,
    // outside destroy_ms.
    auto ranked = std::make_unique<std::vector<Candidate>>(finalize(found));
    state.counters["finalize_ms"] = ms(clock::now() - a);
    benchmark::DoNotOptimize(ranked->size());
    // Freeing the candidates, which Mine's caller pays for too.
    a = clock::now();
    ranked.reset();
    state.counters["destroy_ms"] = ms(clock::now() - a);
  }
}
BENCHMARK(BM_MineFamilies)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

// Builds the writers' input by hand, without running the miner, so their timings do not depend on
// it. The 10,000 candidates have the same shape, with 50,000 exceptions and 30,000 witnesses in
// total.
Report writerReport() {
  Report r;
  r.Config = kDefaults;
  r.FactCount = 1'000'000;
  for (int i = 0; i < 10'000; ++i) {
    Candidate c;
    c.Family = "forbid-edge";
    c.Identity = "forbid-edge||src/dir" + std::to_string(i) + "|lib/util|calls";
    c.Statement = "95/100 calls edges leaving src/dir" + std::to_string(i) + "/ land outside lib/util/";
    // The figures agree with each other: 95 of 100 gives the confidence of 0.95, and the remaining
    // 5 are the exceptions added below.
    c.Numerator = 95;
    c.Denominator = 100;
    c.Confidence = 0.95;
    for (int e = 0; e < 5; ++e) {
      c.Exceptions.push_back(Exception{"pkg" + std::to_string(i) + ".Sym" + std::to_string(e) + " -> lib.Util",
                                       "src/dir" + std::to_string(i) + "/file.ts", "calls edge into lib/util"});
    }
    for (int w = 0; w < 3; ++w) c.Witnesses.push_back(Witness{"pkg.Sym" + std::to_string(w), "src/x.ts", "lib.Util"});
    c.Components.resize(2);
    c.Components[0].name = "mined-src-dir" + std::to_string(i);
    c.Components[0].match = {"src/dir" + std::to_string(i) + "/**"};
    c.Components[1].name = "mined-lib-util";
    c.Components[1].match = {"lib/util/**"};
    c.Rule.id = "mined-forbid-src-dir" + std::to_string(i) + "-to-lib-util-calls";
    // Taken from the component so that the rule names the pattern it refers to; the components
    // must therefore be filled in first.
    c.Rule.forbid = c.Components[0].name;
    c.Rule.to = "mined-lib-util";
    c.Rule.via = "calls";
    c.Rule.mode = "advisory";
    r.Candidates.push_back(std::move(c));
  }
  // One entry per known family, with fixed small counts, so the writers also have suppressed
  // figures to print.
  for (const char* f : kFamilies) r.Suppressed.push_back(SuppressedCount{f, 1, 2, 3});
  return r;
}

void BM_WriteText(benchmark::State& state) {
  const Report r = writerReport();
  size_t bytes = 0;
  for (auto _ : state) {
    // A fresh string each round, so the cost of growing it is part of the measured time.
    std::string out;
    base::StringSink sink(out);
    r.WriteText(sink, 0);
    bytes = out.size();
  }
  // The report does not change between rounds, so the size of the last output times the number of
  // rounds is the total written.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteText)->Unit(benchmark::kMillisecond);

void BM_WriteJSONL(benchmark::State& state) {
  const Report r = writerReport();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    base::StringSink sink(out);
    // Unlike the text writer's call above, this result is checked, so a failed write is not timed
    // as a complete one.
    if (!r.WriteJSONL(sink).ok()) std::abort();
    bytes = out.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteJSONL)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvo::mining
