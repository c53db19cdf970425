// The dashboard's views over generated snapshots:
// - the module graph of a 10,000-module store (each module importing four
//   others), overview and a focused neighbourhood;
// - the parts the views do not cap, over a snapshot of 1,000,000 facts
//   (5,000 modules in five repositories, 3,000 of them packages with types,
//   10,000 findings, 50 services, 2,000 client routes of which half match
//   no server route, the rest symbols with two calls each): the findings
//   groups, the package metrics (computed from the store, and the view
//   alone), the coverage rows and unmatched routes, the service diagram, and
//   the module graph of that snapshot; and the page model of a request over
//   that snapshot, first and with its caches warm.
// Stores are built once (graph included, as a published store has it),
// untimed. Run on one core:
//   taskset -c 0 build/bench/tarvo_dashboard_bench
#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "internal/base/value.h"
#include "internal/engine/receipts.h"
#include "internal/facts/fact.h"
#include "internal/facts/store.h"
#include "internal/metrics/metrics.h"
#include "pkg/dashboard/coverage_view.h"
#include "pkg/dashboard/edge_diagram.h"
#include "pkg/dashboard/findings.h"
#include "pkg/dashboard/metrics_view.h"
#include "pkg/dashboard/module_graph.h"
#include "pkg/dashboard/page_model.h"

namespace tarvo::dashboard {
namespace {

// Size of the whole snapshot store: the other facts are laid down first and symbols fill what is
// left, so raising one of the counts below takes symbols away instead of growing the store.
constexpr int kBenchFacts = 1'000'000;
constexpr int kBenchModules = 5'000;
constexpr int kBenchRepos = 5;
// Modules numbered below this get the mixed symbol kinds; those from here up to kBenchModules get
// functions alone.
constexpr int kBenchTypedModules = 3'000;
constexpr int kBenchFindings = 10'000;
constexpr int kBenchServices = 50;
constexpr int kBenchRoutes = 2'000;

// The repository prefix follows the index modulo five, so index 3 gives "r3/src/pkg0003". The
// focused benchmarks spell that name out as a literal, so a change of format here has to be made
// there too.
std::string benchModule(int i) { return fmt::format("r{}/src/pkg{:04}", i % kBenchRepos, i); }
std::string benchRepo(int i) { return fmt::format("r{}", i % kBenchRepos); }

// Modules that each import four others, as module facts and as the
// dependency facts the package metrics read.
void addModules(std::vector<facts::Fact>& all, int modules, std::mt19937& rng, bool with_dependencies) {
  std::uniform_int_distribution<int> pick(0, modules - 1);
  for (int i = 0; i < modules; ++i) {
    facts::Fact m;
    m.kind = "module";
    m.name = benchModule(i);
    m.file = benchModule(i) + "/index.ts";
    m.repo = benchRepo(i);
    facts::Fact d;
    d.kind = "dependency";
    d.name = benchModule(i) + " -> imports";
    d.repo = m.repo;
    for (int k = 0; k < 4; ++k) {
      // Imports stay inside the repository, as they do in a union.
      const int t = pick(rng) / kBenchRepos * kBenchRepos + i % kBenchRepos;
      // Rounding down to a multiple of five and adding the module's own remainder can pass the end
      // when the count is not a multiple of five: with 7 modules, a draw of 6 for module 3 gives 5
      // + 3 = 8. With 5,000 the largest result is 4995 + 4 = 4999, so no import is dropped.
      if (t >= modules) continue;
      m.AddRelation("imports", benchModule(t));
      d.AddRelation("imports", benchModule(t));
    }
    all.push_back(std::move(m));
    if (with_dependencies) all.push_back(std::move(d));
  }
}

// The fixed seed gives the same imports on each call, which keeps the overview and focused figures
// on one graph. The graph is built once all facts are in, and the store is frozen last.
std::shared_ptr<facts::Store> benchModuleStore(int modules) {
  std::mt19937 rng(7);
  std::vector<facts::Fact> all;
  addModules(all, modules, rng, false);
  auto store = std::make_shared<facts::Store>();
  store->Add(std::move(all));
  store->BuildGraph();
  store->Freeze();
  return store;
}

// Resolved is derived, so unresolved must not exceed detected: 40 detected with 3 unresolved gives
// 37 resolved.
base::Value benchCoverage(const char* type, int64_t detected, int64_t unresolved) {
  base::ValueMap m;
  m.set("edge_type", type);
  m.set("detected", detected);
  m.set("resolved", detected - unresolved);
  m.set("unresolved", unresolved);
  m.set("external", int64_t{1});
  return base::Value(std::move(m));
}

struct BenchSnapshot {
  std::shared_ptr<facts::Store> store;
  std::vector<facts::Insight> insights;
  std::shared_ptr<const facts::Snapshot> snapshot;  // its metadata and insights
};

// Built on the first call and then shared by reference for the rest of the process. Callers fetch
// it ahead of their timing loop, since whichever benchmark comes first pays for the million facts.
const BenchSnapshot& benchSnapshot() {
  static const BenchSnapshot snapshot = [] {
    std::mt19937 rng(42);
    std::vector<facts::Fact> all;
    all.reserve(kBenchFacts);
    addModules(all, kBenchModules, rng, true);
    for (int i = 0; i < kBenchServices; ++i) {
      facts::Fact s;
      s.kind = "service";
      s.name = fmt::format("service-{:02}", i);
      // Gives i % 4 dependencies, seven services apart and wrapping at 50: service 47 depends on
      // 4, 11 and 18, while service 48 has none. The steps of 7, 14 and 21 cannot wrap back to the
      // service itself.
      for (int d = 1; d <= i % 4; ++d) s.AddRelation("depends_on", fmt::format("service-{:02}", (i + d * 7) % kBenchServices));
      s.SetProp("edge_coverage", base::ValueList{benchCoverage("http", 40, i % 5), benchCoverage("kafka", 3, 0)});
      all.push_back(std::move(s));
    }
    for (int i = 0; i < kBenchRoutes; ++i) {
      facts::Fact r;
      r.kind = "route";
      r.name = fmt::format("/api/v{}/items/{}", i % 3, i);
      r.repo = benchRepo(i);
      r.file = fmt::format("src/client{}.ts", i % 40);
      r.line = 1 + i % 300;
      r.SetProp("method", "GET");
      // Even indexes are the unmatched half, 1,000 routes.
      if (i % 2 == 0) {
        r.SetProp("unmatched_by_server", true);
        r.SetProp("unmatched_reason", "no server route with this path");
      }
      all.push_back(std::move(r));
    }
    // Has to follow the other facts, as it counts what they leave: 10,000 module and dependency
    // facts, 50 services and 2,000 routes leave 987,950 symbols.
    const int symbols = kBenchFacts - static_cast<int>(all.size());
    std::uniform_int_distribution<int> pick(0, symbols - 1);
    const char* kinds[] = {"class", "function", "function", "method", "interface", "function", "method", "function"};
    for (int i = 0; i < symbols; ++i) {
      // Symbols go round the modules in turn, so each module gets 197 or 198 of them.
      const int module = i % kBenchModules;
      facts::Fact f;
      f.kind = "symbol";
      f.name = fmt::format("{}.Sym{}", benchModule(module), i);
      f.file = fmt::format("{}/file{}.ts", benchModule(module), i % 7);
      f.repo = benchRepo(module);
      f.line = 1 + i % 400;
      // Only the typed packages hold classes and interfaces.
      f.SetProp("symbol_kind", module < kBenchTypedModules ? kinds[i / kBenchModules % 8] : "function");
      f.AddRelation("declares", benchModule(module));
      f.AddRelation("calls", fmt::format("{}.Sym{}", benchModule(pick(rng) % kBenchModules), pick(rng)));
      f.AddRelation("calls", fmt::format("{}.Sym{}", benchModule(pick(rng) % kBenchModules), pick(rng)));
      all.push_back(std::move(f));
    }
    BenchSnapshot out;
    out.store = std::make_shared<facts::Store>();
    out.store->Add(std::move(all));
    out.store->BuildGraph();
    out.store->Freeze();

    const char* sources[] = {"hotspots", "god-class", "cycles", "layers", "dead-code", "performance",
                             "complexity-outliers", "constraints", "vendored-candidates"};
    for (int i = 0; i < kBenchFindings; ++i) {
      facts::Insight in;
      // The modulus is the length of the list above and must change with it.
      in.source = sources[i % 9];
      in.title = fmt::format("Finding {} in {}", i, benchModule(i % kBenchModules));
      // Every fourth finding has full confidence; the others range from 0.5 to 0.99, as with
      // finding 49 at 0.5 + 0.49.
      in.confidence = (i % 4 == 0) ? 1.0 : 0.5 + (i % 50) / 100.0;
      in.informational = i % 17 == 0;
      facts::Evidence e;
      // File and symbol use the same formulas as the symbol facts, so finding i points at symbol i
      // of the store. That holds while there are no more findings than symbols.
      e.file = fmt::format("{}/file{}.ts", benchModule(i % kBenchModules), i % 7);
      e.symbol = fmt::format("{}.Sym{}", benchModule(i % kBenchModules), i);
      in.evidence = std::vector<facts::Evidence>{e};
      in.actions = {"Look at it."};
      out.insights.push_back(std::move(in));
    }
    auto snap = std::make_shared<facts::Snapshot>();
    snap->meta.snapshot_id = "sha256:" + std::string(64, 'b');
    snap->meta.repo_path = "/bench/union";
    snap->meta.generated_at = "2026-12-17T03:00:00Z";
    snap->meta.fact_count = kBenchFacts;
    snap->meta.insight_count = kBenchFindings;
    // A copy, because the findings benchmark reads the vector directly while the page model gets
    // the insights through the snapshot.
    snap->insights = out.insights;
    out.snapshot = std::move(snap);
    return out;
  }();
  return snapshot;
}

// An empty focus asks for the overview. The store is made before the loop, so its cost stays out
// of the figure even when the library calls this function again to settle the iteration count.
void BM_ModuleGraph10k(benchmark::State& state, const char* focus) {
  const std::shared_ptr<facts::Store> store = benchModuleStore(10'000);
  for (auto _ : state) {
    auto view = buildModuleGraphFocused(store.get(), focus);
    benchmark::DoNotOptimize(view);
  }
}
BENCHMARK_CAPTURE(BM_ModuleGraph10k, overview, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ModuleGraph10k, focused, "r3/src/pkg0003")->Unit(benchmark::kMillisecond);

// The same overview call as on the 10,000-module store, but with half the modules among a million
// facts, which shows what the other facts cost.
void BM_ModuleGraphOfTheSnapshot(benchmark::State& state) {
  const BenchSnapshot& snap = benchSnapshot();
  for (auto _ : state) {
    auto view = buildModuleGraphFocused(snap.store.get(), "");
    benchmark::DoNotOptimize(view);
  }
}
BENCHMARK(BM_ModuleGraphOfTheSnapshot)->Unit(benchmark::kMillisecond);

void BM_FindingsGroups(benchmark::State& state) {
  const BenchSnapshot& snap = benchSnapshot();
  for (auto _ : state) {
    // The label table is made inside the loop and so counts towards the time.
    auto groups = insightDetails(snap.insights, sourceLabels());
    benchmark::DoNotOptimize(groups);
  }
}
BENCHMARK(BM_FindingsGroups)->Unit(benchmark::kMillisecond);

void BM_PackageMetricsComputedAndViewed(benchmark::State& state) {
  const BenchSnapshot& snap = benchSnapshot();
  for (auto _ : state) {
    // Compute runs in each iteration here and before the loop in the next benchmark; the gap
    // between the two figures is roughly its cost.
    auto view = packageMetricsView(metrics::Compute(snap.store.get()));
    benchmark::DoNotOptimize(view);
  }
}
BENCHMARK(BM_PackageMetricsComputedAndViewed)->Unit(benchmark::kMillisecond);

void BM_PackageMetricsView(benchmark::State& state) {
  const std::vector<metrics::PackageMetric> list = metrics::Compute(benchSnapshot().store.get());
  // Declared outside the loop so that the counter can report the last view's row count; a null
  // view counts as zero rows.
  size_t rows = 0;
  for (auto _ : state) {
    auto view = packageMetricsView(list);
    rows = view ? view->Rows.size() : 0;
    benchmark::DoNotOptimize(view);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_PackageMetricsView)->Unit(benchmark::kMillisecond);

void BM_CoverageRowsAndUnmatchedRoutes(benchmark::State& state) {
  const BenchSnapshot& snap = benchSnapshot();
  for (auto _ : state) {
    auto rows = coverageDetails(snap.store.get());
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_CoverageRowsAndUnmatchedRoutes)->Unit(benchmark::kMillisecond);

void BM_ServiceDiagram(benchmark::State& state) {
  const BenchSnapshot& snap = benchSnapshot();
  std::vector<serviceRow> services;
  std::vector<edgeRow> edges;
  // The scan over the million facts stays outside the timing, leaving only the layout of 50
  // services and their 73 edges. Services carry no relations but depends_on, so each relation is
  // an edge.
  for (const facts::Fact& f : snap.store->FactsRef()) {
    if (f.kind.view() != "service") continue;
    services.push_back(serviceRow{std::string(f.name.view()), static_cast<int64_t>(f.Rels().size())});
    for (const facts::Relation& r : f.Rels()) edges.push_back(edgeRow{std::string(f.name.view()), std::string(r.target.view())});
  }
  for (auto _ : state) {
    auto view = buildEdgeDiagram(services, edges);
    benchmark::DoNotOptimize(view);
  }
}
BENCHMARK(BM_ServiceDiagram)->Unit(benchmark::kMicrosecond);

// The served graph of the benchmark snapshot; no artifacts, no repository
// on disk.
class BenchEngine : public Engine {
 public:
  std::string ActiveRepo() const override { return {}; }
  // Hands out shared pointers to the one snapshot, so a request does not copy the facts. The first
  // call would build the snapshot if nothing had done so yet.
  engine::DashboardState DashboardState() const override {
    const BenchSnapshot& snap = benchSnapshot();
    return engine::DashboardState{snap.store, snap.snapshot, facts::GraphReceipt{}};
  }
  base::Result<std::string> GetArtifact(std::string_view) const override { return base::Error("none"); }
  std::string OutputDir(std::string_view repo) const override { return std::string(repo) + "/.tarvo"; }
};

// Without usage files or live instances: the machine's own are not part of
// the figure.
PageSources benchSources() {
  PageSources s;
  s.server_summary = [] { return status::ServerSummary{}; };
  s.live_instances = [] { return std::vector<status::Instance>{}; };
  return s;
}

void BM_PageModelFirstRequest(benchmark::State& state) {
  BenchEngine eng;
  std::atomic<bool> front_door{false};
  // Called for its side effect: without it, the first timed request would include building the
  // snapshot when this benchmark runs alone.
  benchSnapshot();
  for (auto _ : state) {
    // A new model per iteration keeps each request a first one; constructing and destroying the
    // model is part of the figure.
    PageModel model(eng, Options{}, 7000, front_door, benchSources());
    pageData page = model.buildPageForModule("");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_PageModelFirstRequest)->Unit(benchmark::kMillisecond);

void BM_PageModelWarm(benchmark::State& state, const char* focus) {
  // The engine and the flag are declared ahead of the model so that they outlive it.
  BenchEngine eng;
  std::atomic<bool> front_door{false};
  // One model serves the whole loop. The untimed request below uses the same focus as the timed
  // ones, so what they find in the caches was filled for that very page.
  PageModel model(eng, Options{}, 7000, front_door, benchSources());
  (void)model.buildPageForModule(focus);
  for (auto _ : state) {
    pageData page = model.buildPageForModule(focus);
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK_CAPTURE(BM_PageModelWarm, overview, "")->Unit(benchmark::kMillisecond);
// The focus must be a name that benchModule makes for an index below kBenchModules; this one is
// module 3.
BENCHMARK_CAPTURE(BM_PageModelWarm, focused, "r3/src/pkg0003")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvo::dashboard
