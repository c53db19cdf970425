// The Go extractor's service passes and the two binders that follow them, on
// generated input:
//   - the route-prefix index over a repository of 1,000 router functions:
//     200 chains, each a function that creates a gorilla/mux router and
//     hands a subrouter to a chain of five functions in five other
//     packages, each taking a further subrouter and passing it on (goal:
//     under 200 ms). Parsing is outside the timing;
//   - the SQL scan of one file holding 5,000 string literals, one in ten a
//     statement over a join, the rest log texts, keys and URLs (goal: under
//     50 ms). Parsing is outside the timing;
//   - the http-handler and grpc-impl binders over a store of 1,000,000 facts
//     holding 50,000 routes in ten repositories (goal: under 1 s for both).
//     Filling the store is outside the timing; each iteration binds a fresh
//     store.
// Medians of several repetitions:
//   build/bench/tarvo_go_services_bench
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/extractors/goextractor/services.h"
#include "internal/extractors/goextractor/walker.h"
#include "internal/facts/store.h"
#include "internal/linkers/binders/grpcimpl/grpcimpl.h"
#include "internal/linkers/binders/httphandler/httphandler.h"

namespace tarvo::goextractor {
namespace {

constexpr std::string_view kSvcBenchModule = "bench/svc";
constexpr int kSvcBenchChains = 200;
constexpr int kSvcBenchLevels = 5;
constexpr int kSvcBenchPkgs = 50;

std::string svcBenchPkgDir(int p) { return "internal/p" + std::to_string(p); }

// The function of chain c at level k (1-based) lives in package (c+k) mod 50,
// in that package's file of level k; it calls level k+1 in the next package.
struct svcBenchRepo {
  std::vector<std::unique_ptr<goFile>> files;
  goPkgTable pkgs;
  StringMap pkgNames;
};

svcBenchRepo svcBenchRouterRepo() {
  std::map<std::string, std::string> sources;  // rel -> source
  std::string main = "package main\n\nimport (\n\t\"net/http\"\n\n\t\"github.com/gorilla/mux\"\n";
  for (int p = 0; p < kSvcBenchPkgs; ++p) {
    main += "\tp" + std::to_string(p) + " \"" + std::string(kSvcBenchModule) + "/" + svcBenchPkgDir(p) + "\"\n";
  }
  main += ")\n\n";
  for (int c = 0; c < kSvcBenchChains; ++c) {
    const std::string n = std::to_string(c);
    main += "func root" + n + "() {\n\tr := mux.NewRouter()\n\tapi := r.PathPrefix(\"/c" + n +
            "\").Subrouter()\n\tp" + std::to_string((c + 1) % kSvcBenchPkgs) + ".Level1C" + n +
            "(api)\n\t_ = http.ListenAndServe(\":80\", r)\n}\n\n";
  }
  sources["cmd/api/main.go"] = main;
  for (int p = 0; p < kSvcBenchPkgs; ++p) {
    for (int k = 1; k <= kSvcBenchLevels; ++k) {
      const int next = (p + 1) % kSvcBenchPkgs;
      std::string src = "package p" + std::to_string(p) + "\n\nimport (\n\t\"net/http\"\n\n\t\"github.com/gorilla/mux\"\n";
      if (k < kSvcBenchLevels) {
        src += "\tp" + std::to_string(next) + " \"" + std::string(kSvcBenchModule) + "/" + svcBenchPkgDir(next) + "\"\n";
      }
      src += ")\n\n";
      for (int c = 0; c < kSvcBenchChains; ++c) {
        if ((c + k) % kSvcBenchPkgs != p) continue;
        const std::string n = std::to_string(c), lk = std::to_string(k);
        src += "func Level" + lk + "C" + n + "(r *mux.Router) {\n\ts := r.PathPrefix(\"/l" + lk +
               "\").Subrouter()\n\ts.HandleFunc(\"/items/{id}\", handle" + lk + "C" + n + ").Methods(http.MethodGet)\n";
        if (k < kSvcBenchLevels) {
          src += "\tp" + std::to_string(next) + ".Level" + std::to_string(k + 1) + "C" + n + "(s)\n";
        }
        src += "}\n\nfunc handle" + lk + "C" + n + "(w http.ResponseWriter, r *http.Request) {}\n\n";
      }
      sources[svcBenchPkgDir(p) + "/level" + std::to_string(k) + ".go"] = src;
    }
  }
  svcBenchRepo repo;
  for (auto& [rel, src] : sources) {
    repo.files.push_back(parseGoFile(rel, std::move(src)));
    const goFile* f = repo.files.back().get();
    const std::string dir = goPkgDirOf(rel);
    parsedPkg& pkg = repo.pkgs[dir];
    pkg.pkgName = f->packageName();
    pkg.relFiles.push_back(rel);
    pkg.parsedFiles.push_back(f);
    pkg.fileMap[rel] = f;
    repo.pkgNames[dir] = pkg.pkgName;
  }
  return repo;
}

void BM_GoRoutePrefixIndex1000RouterFuncs(benchmark::State& state) {
  const svcBenchRepo repo = svcBenchRouterRepo();
  const StringMap fieldTypes;
  size_t funcs = 0, prefixes = 0;
  for (auto _ : state) {
    goRoutePrefixIndex idx = buildRoutePrefixIndex(repo.pkgs, kSvcBenchModule, repo.pkgNames, fieldTypes);
    funcs = idx.size();
    prefixes = 0;
    for (const auto& [key, entry] : idx) prefixes += entry.prefixes.size();
    benchmark::DoNotOptimize(idx);
  }
  state.counters["files"] = static_cast<double>(repo.files.size());
  state.counters["indexed_funcs"] = static_cast<double>(funcs);
  state.counters["prefixes"] = static_cast<double>(prefixes);
  // Every receiving function carries exactly the one prefix of its chain.
  if (funcs != static_cast<size_t>(kSvcBenchChains * kSvcBenchLevels)) state.SkipWithError("unexpected index size");
}
BENCHMARK(BM_GoRoutePrefixIndex1000RouterFuncs)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// 1,000 functions of five literals each: a log text, a map key, a URL, a
// closing message, and a statement over a join in every other function (a
// plain message in the rest).
std::string svcBenchLiteralsFile(int funcs) {
  std::string out = "package store\n\nimport (\n\t\"context\"\n\t\"database/sql\"\n\t\"log\"\n)\n\n";
  for (int i = 0; i < funcs; ++i) {
    const std::string n = std::to_string(i);
    out += "func Op" + n + "(ctx context.Context, db *sql.DB, m map[string]string) {\n";
    out += "\tlog.Printf(\"handling request number " + n + " for the current user\")\n";
    out += "\tm[\"key_" + n + "\"] = \"https://api.example.com/v1/items/" + n + "\"\n";
    if (i % 2 == 0) {
      out += "\t_, _ = db.QueryContext(ctx, \"SELECT o.id FROM users_" + n + " u JOIN orders_" + n +
             " o ON o.user_id = u.id WHERE u.id = $1\", m)\n";
    } else {
      out += "\tlog.Println(\"nothing to do for the moment, waiting\")\n";
    }
    out += "\tlog.Print(\"done\")\n}\n\n";
  }
  return out;
}

void BM_GoSQLScan5000Literals(benchmark::State& state) {
  const auto file = parseGoFile("internal/store/store.go", svcBenchLiteralsFile(1000));
  const goPosTable pos;
  size_t tables = 0;
  for (auto _ : state) {
    FactVec out = extractStorage(pos, *file, file->rel, "internal/store");
    tables = out.size();
    benchmark::DoNotOptimize(out);
  }
  size_t literals = 0;
  TSTreeCursor cursor = ts_tree_cursor_new(file->root());
  for (;;) {
    const std::string_view k = goKind(ts_tree_cursor_current_node(&cursor));
    literals += k == "interpreted_string_literal" || k == "raw_string_literal";
    if (ts_tree_cursor_goto_first_child(&cursor)) continue;
    bool moved = false;
    while (!(moved = ts_tree_cursor_goto_next_sibling(&cursor))) {
      if (!ts_tree_cursor_goto_parent(&cursor)) break;
    }
    if (!moved) break;
  }
  ts_tree_cursor_delete(&cursor);
  state.counters["literals"] = static_cast<double>(literals);
  state.counters["table_refs"] = static_cast<double>(tables);
}
BENCHMARK(BM_GoSQLScan5000Literals)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// Ten repositories of 100,000 facts each: 5,000 routes (3,000 HTTP routes
// naming their handler exactly, 500 by a short name, 500 by a .NET-style
// "Type.Method", 1,000 gRPC server routes of 200 services with five RPCs),
// 200 gRPC implementing structs with their methods, 3,500 HTTP handler
// symbols, 500 types with an `fqn`, the rest plain functions and files.
facts::Fact svcBenchFact(const char* kind, std::string name, const std::string& file, const std::string& repo) {
  facts::Fact f;
  f.kind = kind;
  f.name = name;
  f.file = file;
  f.line = 1;
  f.repo = repo;
  return f;
}

std::vector<facts::Fact> svcBenchBinderFacts() {
  constexpr int kRepos = 10, kPerRepo = 100000;
  std::vector<facts::Fact> out;
  out.reserve(static_cast<size_t>(kRepos) * kPerRepo);
  for (int r = 0; r < kRepos; ++r) {
    const std::string repo = "svc" + std::to_string(r);
    const size_t start = out.size();
    auto add = [&](facts::Fact f) { out.push_back(std::move(f)); };
    for (int i = 0; i < 3500; ++i) {
      const std::string n = std::to_string(i);
      facts::Fact h = svcBenchFact("symbol", "cmd/web.handle" + n, "cmd/web/h" + std::to_string(i / 50) + ".go", repo);
      h.SetProp("symbol_kind", "function");
      h.SetProp("http_handler", true);
      h.SetProp("language", "go");
      add(std::move(h));
      facts::Fact route = svcBenchFact("route", "/r" + n + "/{id}", "cmd/web/routes.go", repo);
      route.SetProp("method", "GET");
      route.SetProp("framework", "gorilla/mux");
      route.SetProp("handler", "handle" + n);
      if (i < 3000) route.SetProp("handler_target", "cmd/web.handle" + n);
      add(std::move(route));
    }
    for (int i = 0; i < 500; ++i) {
      const std::string n = std::to_string(i);
      facts::Fact type = svcBenchFact("symbol", "api.Orders" + n + "Controller", "src/Orders" + n + ".cs", repo);
      type.SetProp("symbol_kind", "class");
      type.SetProp("fqn", "Shop.Api.Orders" + n + "Controller");
      add(std::move(type));
      facts::Fact m = svcBenchFact("symbol", "api.Orders" + n + "Controller.Get", "src/Orders" + n + ".cs", repo);
      m.SetProp("symbol_kind", "method");
      add(std::move(m));
      facts::Fact route = svcBenchFact("route", "/orders" + n, "src/Orders" + n + ".cs", repo);
      route.SetProp("method", "GET");
      route.SetProp("handler", "Shop.Api.Orders" + n + "Controller.Get");
      add(std::move(route));
    }
    for (int s = 0; s < 200; ++s) {
      const std::string svc = "Svc" + std::to_string(s);
      const std::string dir = "internal/grpc" + std::to_string(s);
      facts::Fact impl = svcBenchFact("symbol", dir + ".Server", dir + "/server.go", repo);
      impl.SetProp("symbol_kind", "struct");
      impl.AddRelation("implements", "sync.Mutex");
      impl.AddRelation("implements", "pb.Unimplemented" + svc + "Server");
      add(std::move(impl));
      for (int m = 0; m < 5; ++m) {
        const std::string rpc = "Rpc" + std::to_string(m);
        facts::Fact method = svcBenchFact("symbol", dir + ".Server." + rpc, dir + "/server.go", repo);
        method.SetProp("symbol_kind", "method");
        add(std::move(method));
        facts::Fact route = svcBenchFact("route", "/shop.api." + svc + "/" + rpc, "api/" + svc + ".proto", repo);
        route.SetProp("role", "server");
        route.SetProp("type", "grpc");
        route.SetProp("rpc_service", "shop.api." + svc);
        route.SetProp("rpc_method", rpc);
        add(std::move(route));
      }
    }
    for (int i = 0; out.size() - start < static_cast<size_t>(kPerRepo); ++i) {
      const std::string n = std::to_string(i);
      if (i % 10 == 0) {
        add(svcBenchFact("file", "internal/x" + n + ".go", "internal/x" + n + ".go", repo));
        continue;
      }
      facts::Fact f = svcBenchFact("symbol", "internal/x" + std::to_string(i / 20) + ".F" + n,
                                   "internal/x" + std::to_string(i / 20) + ".go", repo);
      f.SetProp("symbol_kind", "function");
      f.AddRelation("calls", "internal/x.F" + std::to_string(i + 1));
      add(std::move(f));
    }
  }
  return out;
}

void BM_GoServiceBinders1MFacts(benchmark::State& state) {
  const std::vector<facts::Fact> all = svcBenchBinderFacts();
  binders::httphandler::Binder http;
  binders::grpcimpl::Binder grpc(binders::grpcimpl::DefaultServerBases());
  const base::Context ctx;
  size_t bound = 0, routes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_unique<facts::Store>();
    store->Add(all);
    state.ResumeTiming();
    if (!http.Bind(ctx, *store).ok() || !grpc.Bind(ctx, *store).ok()) {
      state.SkipWithError("Bind failed");
      break;
    }
    state.PauseTiming();
    bound = store->ByRelation("handled_by").size();
    routes = store->ByKind("route").size();
    store.reset();
    state.ResumeTiming();
  }
  state.counters["facts"] = static_cast<double>(all.size());
  state.counters["routes"] = static_cast<double>(routes);
  state.counters["bound"] = static_cast<double>(bound);
}
BENCHMARK(BM_GoServiceBinders1MFacts)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tarvo::goextractor
