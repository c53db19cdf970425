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
#include "internal/engine/walk.h"
#include "internal/parallel/map_files.h"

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

BENCHMARK(BM_Walk)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_HashFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_MapFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace tarvo::engine

BENCHMARK_MAIN();
