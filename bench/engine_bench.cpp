// Engine benchmarks: the repository walk and file hashing over a generated
// tree, the ordered parallel file map's scaling, the extractor cache's hit
// path and the overhead of a full snapshot run. The number of worker threads
// follows the CPU affinity, so scaling is measured by running under taskset:
//   taskset -c 0-3 build/bench/tarvo_engine_bench --benchmark_filter=MapFiles
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/config/config.h"
#include "internal/engine/cache.h"
#include "internal/engine/engine.h"
#include "internal/engine/walk.h"
#include "internal/parallel/map_files.h"
#include "pkg/plugin/optional.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::engine {
namespace {

namespace fs = std::filesystem;

// A generated repository, made once per process and removed at exit:
// 100,000 small source files in 1,000 directories, 2,000 files the ignore
// globs skip, and four large files of 128 MiB.
class Tree {
 public:
  static const Tree& Get() {
    static Tree tree;
    return tree;
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const std::string& root() const { return root_; }
  int64_t bytes() const { return bytes_; }

 private:
  Tree() {
    root_ = (fs::temp_directory_path() / "tarvo-bench-tree").string();
    std::error_code ec;
    fs::remove_all(root_, ec);
    std::string small(900, 'x');
    for (int d = 0; d < 1000; ++d) {
      const fs::path dir = fs::path(root_) / "src" / ("pkg" + std::to_string(d));
      fs::create_directories(dir);
      for (int f = 0; f < 100; ++f) {
        std::ofstream(dir / ("file" + std::to_string(f) + ".ts")) << "// " << d << "/" << f << "\n" << small;
        bytes_ += static_cast<int64_t>(small.size()) + 16;
      }
    }
    for (int d = 0; d < 20; ++d) {
      const fs::path dir = fs::path(root_) / "node_modules" / ("dep" + std::to_string(d));
      fs::create_directories(dir);
      for (int f = 0; f < 100; ++f) std::ofstream(dir / ("index" + std::to_string(f) + ".js")) << small;
    }
    std::string big(1 << 20, 'y');
    for (int i = 0; i < 4; ++i) {
      std::ofstream out(fs::path(root_) / ("blob" + std::to_string(i) + ".dat"), std::ios::binary);
      for (int mb = 0; mb < 128; ++mb) out << big;
      bytes_ += 128LL << 20;
    }
  }
  std::string root_;
  int64_t bytes_ = 0;
};

void BM_Walk(benchmark::State& state) {
  const Tree& tree = Tree::Get();
  const config::Config cfg = config::Default();
  base::Context ctx;
  size_t files = 0;
  for (auto _ : state) {
    auto walked = WalkRepo(ctx, tree.root(), cfg.ignore, cfg.test_globs, cfg.output.dir);
    files = walked.files.size();
    benchmark::DoNotOptimize(walked);
  }
  state.counters["files"] = static_cast<double>(files);
  state.counters["files/s"] =
      benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["threads"] = static_cast<double>(parallel::Parallelism());
}

void BM_HashFiles(benchmark::State& state) {
  const Tree& tree = Tree::Get();
  const config::Config cfg = config::Default();
  base::Context ctx;
  const auto walked = WalkRepo(ctx, tree.root(), cfg.ignore, cfg.test_globs, cfg.output.dir);
  for (auto _ : state) {
    auto hashes = ComputeFileHashes(ctx, tree.root(), walked.files);
    benchmark::DoNotOptimize(hashes);
  }
  state.SetBytesProcessed(state.iterations() * tree.bytes());
  state.counters["threads"] = static_cast<double>(parallel::Parallelism());
}

// A per-file function of about 50 µs of computation.
void BM_MapFiles(benchmark::State& state) {
  std::vector<int> items(20000);
  for (size_t i = 0; i < items.size(); ++i) items[i] = static_cast<int>(i);
  base::Context ctx;
  for (auto _ : state) {
    auto out = parallel::MapFiles(ctx, items, [](int v) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
      uint64_t x = static_cast<uint64_t>(v);
      while (std::chrono::steady_clock::now() < until) x = x * 6364136223846793005ULL + 1;
      return x;
    });
    benchmark::DoNotOptimize(out);
  }
  state.counters["items/s"] = benchmark::Counter(static_cast<double>(items.size()),
                                                 benchmark::Counter::kIsIterationInvariantRate);
  state.counters["threads"] = static_cast<double>(parallel::Parallelism());
}


// One million facts as an extractor of a large repository would emit them:
// symbols over 50,000 files, each with a call and a prop.
std::vector<facts::Fact> MillionFacts() {
  std::vector<facts::Fact> out;
  out.reserve(1'000'000);
  for (int i = 0; i < 1'000'000; ++i) {
    facts::Fact f;
    f.kind = "symbol";
    f.name = "pkg" + std::to_string(i / 100) + ".Sym" + std::to_string(i);
    f.file = "src/dir" + std::to_string(i / 2000) + "/file" + std::to_string(i / 20) + ".ts";
    f.line = 1 + i % 400;
    f.SetProp("kind", base::Value(base::Str("function")));
    const int callee = static_cast<int>((static_cast<int64_t>(i) * 7919) % 1'000'000);
    f.AddRelation("calls", "pkg" + std::to_string(callee / 100) + ".Sym" + std::to_string(callee));
    out.push_back(std::move(f));
  }
  return out;
}

// The hit path of a warm cache: load and validate the file, reuse the entry
// (decoded once, its bytes carried over) and write the new file.
void BM_CacheHit(benchmark::State& state) {
  const std::string dir = (fs::temp_directory_path() / "tarvo-bench-cache").string();
  fs::create_directories(dir);
  const std::string dest = dir + "/extractor_cache.json";
  {
    auto cache = ExtractorCache::Load(dest, true);
    cache->Put("key", MillionFacts());
    if (!cache->Save().ok()) state.SkipWithError("could not write the cache");
  }
  for (auto _ : state) {
    auto cache = ExtractorCache::Load(dest, true);
    auto facts = cache->Get("key");
    if (!facts || facts->size() != 1'000'000) state.SkipWithError("cache missed");
    if (!cache->Save().ok()) state.SkipWithError("could not rewrite the cache");
    // In a run the reused facts move on into the store; freeing them is not
    // part of the hit path.
    state.PauseTiming();
    facts.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(dest)));
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// An extractor that hands back a prepared list of facts, so that a run's
// time is the engine's own.
class PreparedExtractor : public plugin::Extractor {
 public:
  explicit PreparedExtractor(std::vector<facts::Fact> facts) : facts_(std::move(facts)) {}
  std::string Name() override { return "typescript"; }
  base::Result<bool> Detect(std::string_view) override { return true; }
  base::Result<plugin::FactList> Extract(const base::Context&, std::string_view, const plugin::FileList&) override {
    const auto t0 = std::chrono::steady_clock::now();
    plugin::FactList copy = facts_;
    spent += std::chrono::steady_clock::now() - t0;
    return copy;
  }
  std::chrono::nanoseconds spent{0};

 private:
  std::vector<facts::Fact> facts_;
};

// A full run over a small tree whose extractor emits a million facts; the
// engine's overhead is the run's time less the extractor's.
void BM_FullRun(benchmark::State& state) {
  const std::string root = (fs::temp_directory_path() / "tarvo-bench-run").string();
  fs::create_directories(root + "/src");
  std::ofstream(root + "/src/a.ts") << "export {}\n";
  auto cfg = std::make_shared<config::Config>(config::Default());
  cfg->incremental = false;
  auto engine = Engine::New(cfg);
  auto extractor = std::make_shared<PreparedExtractor>(MillionFacts());
  (*engine)->RegisterExtractor(extractor);
  base::Context ctx;
  std::chrono::nanoseconds overhead{0};
  for (auto _ : state) {
    extractor->spent = {};
    const auto t0 = std::chrono::steady_clock::now();
    auto snap = (*engine)->GenerateSnapshot(ctx, root, false);
    overhead += std::chrono::steady_clock::now() - t0 - extractor->spent;
    if (!snap.ok()) state.SkipWithError(snap.error().message().c_str());
  }
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  state.counters["overhead_s"] = std::chrono::duration<double>(overhead).count() / static_cast<double>(state.iterations());
  state.counters["max_rss_MiB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
  state.counters["threads"] = static_cast<double>(parallel::Parallelism());
  std::error_code ec;
  fs::remove_all(root, ec);
}

BENCHMARK(BM_Walk)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_HashFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_MapFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CacheHit)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FullRun)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
}  // namespace tarvo::engine
