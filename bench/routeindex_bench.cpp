// Route index benchmarks: building the index over 1,000,000 server routes of
// 100 repositories, and looking client calls up in it (the work the HTTP
// signal and the route verdicts do once per client call). The lookups take
// paths already normalised, as the matcher's callers hand them over; a
// second benchmark includes the normalisation.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "internal/linkers/crossrepo/routeindex/matcher.h"

namespace tarvo::routeindex {
namespace {

constexpr int kRoutes = 1'000'000;
constexpr int kCalls = 1'000'000;
constexpr const char* kMethods[] = {"GET", "POST", "PUT", "DELETE"};

// Route i of repository svc<i % 100>: /api/v<1 + i / 100 % 2>/res<i / 200>/:id/part<i % 100>, with one
// of four methods, one in ten also under a gateway path; all paths are
// distinct.
std::string ServerPath(int i) {
  return "/api/v" + std::to_string(1 + (i / 100) % 2) + "/res" + std::to_string(i / 200) + "/:id/part" +
         std::to_string(i % 100);
}

struct Fixture {
  Matcher m{vocab::Default()};
  std::vector<facts::Fact> routes;
  RouteIndex index;
  std::vector<std::pair<std::string, std::string>> calls;  // normalised path, method
  std::vector<std::pair<std::string, std::string>> raw_calls;
  double build_s = 0;
  long rss_growth_mib = 0;

  static Fixture& Get() {
    static Fixture f;
    return f;
  }

 private:
  static long RssMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
  }

  Fixture() {
    routes.reserve(kRoutes);
    for (int i = 0; i < kRoutes; ++i) {
      facts::Fact f;
      f.kind = "route";
      f.repo = "svc" + std::to_string(i % 100);
      f.name = ServerPath(i);
      f.file = f.repo.str() + "/routes/r" + std::to_string(i % 1000) + ".ts";
      f.SetProp("method", kMethods[(i / 100) % 4]);
      if (i % 10 == 0) f.SetProp("gateway_path", "/public" + f.name.str());
      routes.push_back(std::move(f));
    }
    const long before = RssMiB();
    const auto t0 = std::chrono::steady_clock::now();
    index = m.IndexServerRoutes(routes);
    build_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rss_growth_mib = RssMiB() - before;

    // Calls: 60% hit a server through a longer client path, 20% hit under
    // another method or version (found nothing), 20% name no server.
    std::mt19937 rng(42);
    for (int c = 0; c < kCalls; ++c) {
      const int i = static_cast<int>(rng() % kRoutes);
      const int kind = static_cast<int>(rng() % 10);
      std::string method = kMethods[(i / 100) % 4];
      std::string raw = ServerPath(i);
      if (kind < 6) {
        raw = "/edge" + raw;
      } else if (kind < 8) {
        method = kMethods[((i / 100) + 1) % 4];
      } else {
        raw = "/nothing/like/" + std::to_string(i) + "/this";
      }
      std::string path = m.NormalizePath(raw);
      raw_calls.emplace_back(raw, method);
      calls.emplace_back(std::move(path), std::move(method));
    }
  }
};

void BM_IndexBuild(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  for (auto _ : state) {
    RouteIndex idx = f.m.IndexServerRoutes(f.routes);
    benchmark::DoNotOptimize(idx);
  }
  state.counters["routes"] = kRoutes;
  state.counters["keys"] = static_cast<double>(f.index.KeyCount());
  state.counters["first_build_s"] = f.build_s;
  state.counters["index_rss_MiB"] = static_cast<double>(f.rss_growth_mib);
}
BENCHMARK(BM_IndexBuild)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Lookup(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  size_t hits = 0, n = 0;
  for (auto _ : state) {
    const auto& [path, method] = f.calls[n++ % f.calls.size()];
    Lookup got = f.m.LookupClientMatchesDetailed(f.index, path, method);
    hits += !got.refs.empty();
    benchmark::DoNotOptimize(got);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(n);
}
BENCHMARK(BM_Lookup)->Iterations(kCalls);

void BM_NormalizeAndLookup(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  size_t n = 0;
  for (auto _ : state) {
    const auto& [raw, method] = f.raw_calls[n++ % f.raw_calls.size()];
    Lookup got = f.m.LookupClientMatchesDetailed(f.index, f.m.NormalizePath(raw), NormalizeMethod(method));
    benchmark::DoNotOptimize(got);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_NormalizeAndLookup)->Iterations(kCalls);

}  // namespace
}  // namespace tarvo::routeindex
