// Fact provider benchmarks:
// - Check: 1,000,000 provider fact lines (about 300 MB) read and checked as
//   they arrive, in 64 KiB chunks, on one thread;
// - ProviderRun: the same lines printed by a provider program (cat of a
//   file), run through RunWith: read, checked, stamped and ordered, with
//   the peak memory it adds against the size of the output;
// - Pair: pairAcrossProviders over two providers of 500,000 call relations
//   each (four in five agree, one in ten differs, one in ten one-sided);
// - Account: 1,000,000 provider facts against 1,000,000 extracted ones;
// - PerFileFromCache: a per-file provider over an unchanged repository of
//   100,000 files, answered from the extractor cache (its version probe is
//   the one process started).
//   build/bench/tarvo_providers_bench
//   taskset -c 0 build/bench/tarvo_providers_bench --benchmark_filter=Check
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/peak_memory.h"
#include "internal/base/sha256.h"
#include "internal/engine/cache.h"
#include "internal/providers/agreement.h"
#include "internal/providers/check.h"
#include "internal/providers/providers.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

constexpr int kLines = 1'000'000;
constexpr int kCalls = 500'000;
constexpr int kFiles = 100'000;

// Line i: a symbol of one of 50,000 files with three props and two calls,
// about 300 bytes.
std::string FactLine(int i) {
  return fmt::format(
      R"({{"kind":"symbol","name":"App::Models::Record{}#process_batch_{}","file":"app/models/record_{}.rb",)"
      R"("line":{},"end_line":{},"props":{{"resolution_level":"tool-reported","visibility":"public",)"
      R"("arity":{}}},"relations":[{{"kind":"calls","target":"App::Services::Worker{}#perform_{}"}},)"
      R"({{"kind":"calls","target":"App::Lib::Logger.info"}}]}})",
      i % 50'000, i, i % 50'000, i % 997 + 1, i % 997 + 9, i % 4, i % 1000, i % 7);
}

const std::string& FactText() {
  static const std::string text = [] {
    std::string t;
    t.reserve(size_t{kLines} * 310);
    for (int i = 0; i < kLines; ++i) t.append(FactLine(i)).push_back('\n');
    return t;
  }();
  return text;
}

void BM_Check(benchmark::State& state) {
  const std::string& text = FactText();
  for (auto _ : state) {
    providers::FactReader reader;
    for (size_t at = 0; at < text.size(); at += 64 << 10) {
      reader.Feed(std::string_view(text).substr(at, 64 << 10));
    }
    auto facts = reader.Finish();
    if (!facts.ok() || facts->size() != kLines) state.SkipWithError("unexpected result");
    benchmark::DoNotOptimize(facts);
    state.PauseTiming();  // freeing the facts is not part of the check
    facts = std::vector<facts::Fact>();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Check)->Unit(benchmark::kMillisecond)->Iterations(3);

// A scratch directory for the benchmarks that need files, removed at exit.
struct ScratchDir {
  ScratchDir() {
    std::string tmpl = (fs::temp_directory_path() / "tarvo-providers-bench-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string path;
};

const std::string& Scratch() {
  static const ScratchDir dir;
  return dir.path;
}

void BM_ProviderRun(benchmark::State& state) {
  const std::string file = Scratch() + "/facts.jsonl";
  if (!fs::exists(file)) std::ofstream(file, std::ios::binary) << FactText();
  const double out_mib = static_cast<double>(FactText().size()) / (1024.0 * 1024.0);
  providers::Input in;
  in.repo_path = Scratch();
  in.providers = {{"p", {"sh", "-c", "[ \"$1\" = --version ] && echo 1 && exit 0; exec cat \"$0\"", file}, "", "", {}}};
  double peak = 0;
  for (auto _ : state) {
    peak = bench::PeakAddedMiB([&] {
      providers::Output out = providers::RunWith(base::Context(), in);
      if (out.facts.size() != kLines) state.SkipWithError(out.records[0].reason.c_str());
      benchmark::DoNotOptimize(out);
    });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FactText().size()));
  state.counters["output_MiB"] = out_mib;
  state.counters["peak_added_MiB"] = peak;
  state.counters["peak_per_output"] = peak / out_mib;
}
BENCHMARK(BM_ProviderRun)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

facts::Fact CallFact(std::string_view file, int line, std::string target) {
  facts::Fact f;
  f.kind = "symbol";
  f.name = fmt::format("{}:{} {}", file, line, target);
  f.file = file;
  f.line = line;
  f.AddRelation("calls", std::move(target));
  return f;
}

void BM_Pair(benchmark::State& state) {
  std::vector<std::vector<facts::Fact>> lists(2);
  for (int i = 0; i < kCalls; ++i) {
    const std::string file = fmt::format("app/file_{}.rb", i / 50);
    const int line = i % 50 + 1;
    const int kind = i % 10;  // 0-7 agree, 8 differs, 9 one-sided
    lists[0].push_back(CallFact(file, line, fmt::format("Recv{}#m{}", i % 3000, i % 11)));
    if (kind < 8) {
      lists[1].push_back(CallFact(file, line, fmt::format("::Recv{}.m{}", i % 3000, i % 11)));
    } else if (kind == 8) {
      lists[1].push_back(CallFact(file, line, fmt::format("Other{}#m{}", i % 3000, i % 11)));
    } else {
      lists[1].push_back(CallFact(file, line + 1000, fmt::format("Recv{}#m{}", i % 3000, i % 11)));
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = lists;
    std::vector<facts::ProviderRecord> records(2);
    state.ResumeTiming();
    auto out = providers::pairAcrossProviders({"a", "b"}, std::move(copy), records);
    benchmark::DoNotOptimize(out);
    state.PauseTiming();
    state.counters["agreed"] = static_cast<double>(records[0].agreed);
    state.counters["differing"] = static_cast<double>(records[0].differing);
    out = {};
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Pair)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Account(benchmark::State& state) {
  std::vector<facts::Fact> extracted, provided;
  extracted.reserve(kLines);
  provided.reserve(kLines);
  for (int i = 0; i < kLines; ++i) {
    facts::Fact e;
    e.kind = "symbol";
    e.name = fmt::format("App::Models::Record{}#method_{}", i / 4, i % 4);
    e.AddRelation("calls", fmt::format("App::Lib::Helper{}.run", i % 5000));
    if (i % 3 == 0) e.AddRelation("implements", fmt::format("App::Base{}", i % 100));
    facts::Fact p = e;
    p.relations = {};
    p.AddRelation("calls", i % 2 ? fmt::format("App::Lib::Helper{}.run", i % 5000)
                                 : fmt::format("::App::Lib::Helper{}#run", i % 5000));
    p.AddRelation("implements", fmt::format("App::Base{}", (i + 1) % 100));
    if (i % 5 == 0) p.name = fmt::format("Unknown{}", i);
    p.SetProp("provider", i % 2 ? "a" : "b");
    extracted.push_back(std::move(e));
    provided.push_back(std::move(p));
  }
  std::vector<facts::ProviderRecord> records(2);
  records[0].name = "a";
  records[1].name = "b";
  for (auto _ : state) {
    providers::Account(records, provided, extracted, nullptr);
    benchmark::DoNotOptimize(records);
  }
  state.counters["respelled"] = static_cast<double>(records[1].overlap["calls"].respelled);
}
BENCHMARK(BM_Account)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PerFileFromCache(benchmark::State& state) {
  const std::string dest = Scratch() + "/extractor_cache.json";
  providers::Input in;
  in.repo_path = Scratch();
  // The program only answers its probe; a run would fail the benchmark.
  in.providers = {{"pf", {"sh", "-c", "[ \"$1\" = --version ] && echo 1.0 && exit 0; exit 1", "p"}, "",
                   "per-file", {".rb"}}};
  for (int i = 0; i < kFiles; ++i) {
    std::string path = fmt::format("app/dir_{}/file_{}.rb", i / 100, i);
    in.hashes[path] = base::sha256_hex(path);
    in.files.push_back(std::move(path));
  }
  {
    // The cache a first run left: one fact per file.
    auto cache = engine::ExtractorCache::Load(dest, true);
    for (const std::string& path : in.files) {
      facts::Fact f;
      f.kind = "symbol";
      f.name = "in " + path;
      f.file = path;
      f.SetProp("resolution_level", "tool-reported");
      f.SetProp("provider", "pf");
      f.SetProp("provider_version", "1.0");
      std::string key = "file";
      key.append(1, '\0').append("pf").append(1, '\0').append("1.0").append(1, '\0').append(in.hashes[path]);
      key.append(1, '\0').append(path);
      cache->ForProviders().Put(key, {f});
    }
    if (!cache->Save().ok()) state.SkipWithError("cannot save the cache");
  }
  double load_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto t0 = std::chrono::steady_clock::now();
    auto cache = engine::ExtractorCache::Load(dest, true);
    load_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    in.cache = &cache->ForProviders();
    state.ResumeTiming();
    providers::Output out = providers::RunWith(base::Context(), in);
    if (out.records[0].skipped || out.records[0].reuse->reused != kFiles) {
      state.SkipWithError(out.records[0].reason.c_str());
    }
    state.PauseTiming();
    cache->Discard();
    state.ResumeTiming();
  }
  state.counters["cache_load_ms"] = load_ms;
}
BENCHMARK(BM_PerFileFromCache)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace tarvo
