// Route index benchmarks: building the index over 1,000,000 server routes of
// 100 repositories, and looking client calls up in it the way the HTTP
// signal does once per client call (the call's path and the base its client
// records, through LookupClientCall): calls that name a route's whole path,
// a literal where it has a parameter, the path below a base or below the
// server's known prefix, and calls that nothing serves. The lookups take
// paths already normalised, as the matcher's callers hand them over; a
// second benchmark includes the normalisation, a third takes each kind of
// call alone. Each checks that it served the calls its input says it must.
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

// The kinds of client call the lookups mix, each with what it must find.
// Served: the route the call was made from, and nothing else.
enum class Kind {
  kWhole,             // the route's whole path, "{id}" for its parameter
  kLiteralId,         // the same with a literal id: the parameter stage serves it
  kBelowFullBase,     // the path below a base "/api/v<N>" the client records
  kBelowVersionBase,  // the path below a base "/v<N>": the server's "/api" is its known prefix
  kBelowPrefix,       // the path below "/api/v<N>" with no base at all
  // Served by nothing:
  kOtherVersion,  // below a base "/api/v<N>", under the method only the other version's route has
  kLiteralNoEnd,  // a literal below a parameter's parent, ending where no route does
  kNoServer,      // a path no server has
};
constexpr int kKinds = 8;
constexpr const char* kKindNames[kKinds] = {"whole",       "literal_id",    "below_full_base", "below_version_base",
                                            "below_prefix", "other_version", "literal_no_end",  "no_server"};
// Out of 20 calls: 12 served (2 by the parameter stage), 8 not.
constexpr int kKindWeights[kKinds] = {7, 2, 1, 1, 1, 4, 2, 2};

bool Served(Kind k) { return k < Kind::kOtherVersion; }
bool ByParameters(Kind k) { return k == Kind::kLiteralId; }

// A client call as the HTTP signal looks it up: its path, the base its
// client records ("" for none), its method, and the route it was made from.
struct Call {
  std::string path, base, method;
  Kind kind = Kind::kWhole;
  int route = 0;
};

struct Fixture {
  Matcher m{vocab::Default()};
  std::vector<facts::Fact> routes;
  RouteIndex index;
  std::vector<Call> calls;  // normalised
  std::vector<Call> raw_calls;
  size_t want_hits = 0, want_params = 0;
  std::vector<std::vector<Call>> by_kind = std::vector<std::vector<Call>>(kKinds);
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

  static Kind PickKind(uint32_t r) {
    int slot = static_cast<int>(r % 20);
    for (int k = 0; k < kKinds; ++k) {
      if (slot < kKindWeights[k]) return static_cast<Kind>(k);
      slot -= kKindWeights[k];
    }
    return Kind::kNoServer;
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

    // Calls in random order over all routes.
    std::mt19937 rng(42);
    for (int c = 0; c < kCalls; ++c) {
      const int i = static_cast<int>(rng() % kRoutes);
      const Kind kind = PickKind(rng());
      const std::string id = std::to_string(1000 + rng() % 90000);
      const std::string version = "v" + std::to_string(1 + (i / 100) % 2);
      const std::string res = "/res" + std::to_string(i / 200), part = "/part" + std::to_string(i % 100);
      const std::string below = res + "/{id}" + part;
      std::string method = kMethods[(i / 100) % 4], raw, base;
      switch (kind) {
        case Kind::kWhole: raw = "/api/" + version + below; break;
        case Kind::kLiteralId: raw = "/api/" + version + res + "/" + id + part; break;
        case Kind::kBelowFullBase: raw = below, base = "/api/" + version; break;
        case Kind::kBelowVersionBase: raw = below, base = "/" + version; break;
        case Kind::kBelowPrefix: raw = below; break;
        case Kind::kOtherVersion: {
          raw = below, base = "/api/" + version;
          const int sibling = (i / 100) % 2 == 0 ? i + 100 : i - 100;  // same resource and part, other version
          method = kMethods[(sibling / 100) % 4];
          break;
        }
        case Kind::kLiteralNoEnd: raw = "/api/" + version + res + "/" + id + "/draft"; break;
        case Kind::kNoServer: raw = "/nothing/like/" + std::to_string(i) + "/this"; break;
      }
      want_hits += Served(kind);
      want_params += ByParameters(kind);
      raw_calls.push_back({raw, base, method, kind, i});
      calls.push_back({m.NormalizePath(raw), m.NormalizePath(base), std::move(method), kind, i});
      by_kind[static_cast<int>(kind)].push_back(calls.back());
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

// The shares of calls served and served by the parameter stage. Every
// benchmark runs each call of its list once, so the counts must be those
// its calls' kinds imply: a matcher change that serves another mix makes
// the figures measure something else, and the run says so instead.
void ReportShares(benchmark::State& state, size_t hits, size_t params, size_t want_hits, size_t want_params) {
  const double n = static_cast<double>(state.iterations());
  state.counters["hit_share"] = static_cast<double>(hits) / n;
  state.counters["param_share"] = static_cast<double>(params) / n;
  if (hits != want_hits || params != want_params) {
    static std::string why;
    why = "served " + std::to_string(hits) + " (" + std::to_string(params) + " by parameters), the calls imply " +
          std::to_string(want_hits) + " (" + std::to_string(want_params) + ")";
    state.SkipWithError(why.c_str());
  }
}

// Untimed: every call finds exactly what its kind says, a served call the
// one route it was made from.
std::string FirstWrongOutcome(const Fixture& f) {
  for (const Call& c : f.calls) {
    const Lookup got = f.m.LookupClientCall(f.index, c.path, c.base, c.method);
    const facts::Fact& route = f.routes[static_cast<size_t>(c.route)];
    const bool right = Served(c.kind) ? got.refs.size() == 1 && got.refs[0].path == route.name &&
                                            got.refs[0].repo == route.repo &&
                                            got.via_param == ByParameters(c.kind)
                                      : got.refs.empty();
    if (!right) {
      return std::string(kKindNames[static_cast<int>(c.kind)]) + " call " + c.method + " " + c.base + c.path + " found " +
             std::to_string(got.refs.size()) + " routes";
    }
  }
  return "";
}

void BM_Lookup(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  size_t hits = 0, params = 0, n = 0;
  for (auto _ : state) {
    const Call& c = f.calls[n++ % f.calls.size()];
    Lookup got = f.m.LookupClientCall(f.index, c.path, c.base, c.method);
    hits += !got.refs.empty();
    params += got.via_param;
    benchmark::DoNotOptimize(got);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  ReportShares(state, hits, params, f.want_hits, f.want_params);
  if (!state.error_occurred()) {
    static std::string wrong;
    wrong = FirstWrongOutcome(f);
    if (!wrong.empty()) state.SkipWithError(wrong.c_str());
  }
}
BENCHMARK(BM_Lookup)->Iterations(kCalls);

void BM_NormalizeAndLookup(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  size_t hits = 0, params = 0, n = 0;
  for (auto _ : state) {
    const Call& c = f.raw_calls[n++ % f.raw_calls.size()];
    Lookup got = f.m.LookupClientCall(f.index, f.m.NormalizePath(c.path), f.m.NormalizePath(c.base),
                                      NormalizeMethod(c.method));
    hits += !got.refs.empty();
    params += got.via_param;
    benchmark::DoNotOptimize(got);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  ReportShares(state, hits, params, f.want_hits, f.want_params);
}
BENCHMARK(BM_NormalizeAndLookup)->Iterations(kCalls);

// One kind of call alone (the argument; kKindNames names it), each of its
// calls once: where the mix spends its time.
void BM_LookupKind(benchmark::State& state) {
  const Fixture& f = Fixture::Get();
  const Kind kind = static_cast<Kind>(state.range(0));
  const std::vector<Call>& calls = f.by_kind[static_cast<size_t>(state.range(0))];
  size_t hits = 0, params = 0, n = 0;
  for (auto _ : state) {
    const Call& c = calls[n++ % calls.size()];
    Lookup got = f.m.LookupClientCall(f.index, c.path, c.base, c.method);
    hits += !got.refs.empty();
    params += got.via_param;
    benchmark::DoNotOptimize(got);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetLabel(kKindNames[state.range(0)]);
  ReportShares(state, hits, params, Served(kind) ? n : 0, ByParameters(kind) ? n : 0);
}
// Fewer calls than the smallest kind has (5% of kCalls), so none repeats.
BENCHMARK(BM_LookupKind)->DenseRange(0, kKinds - 1)->Iterations(kCalls / 25);

}  // namespace
}  // namespace tarvo::routeindex
