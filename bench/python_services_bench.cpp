// The Python extractor's service recognisers on generated input:
//   - one file of 5,000 lines holding 1,000 FastAPI route decorators and
//     1,000 HTTP client calls, through the whole Extract over a scratch
//     repository that holds just it (goal: under 50 ms);
//   - the cross-file route phase over 500 files with 1,000 routers and
//     10,000 routes: constant resolution of pending paths and prefixes and
//     the prefix composition over the router topology, the work Extract does
//     between the re-export index and the dropping of pending routes (goal:
//     under 100 ms). The per-file walks and the passes before it run once,
//     outside the timing; each iteration starts from a copy of their output.
// Medians of several repetitions:
// the parse-only case is the floor of the first.
//   build/bench/tarvo_python_services_bench
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <tree_sitter/api.h>

#include "internal/base/cancel.h"
#include "internal/extractors/pythonextractor/python.h"
#include "internal/extractors/pythonextractor/routes.h"
#include "internal/extractors/pythonextractor/walker.h"
#include "internal/grammars/grammars.h"

namespace tarvo::pythonextractor {
namespace {

std::string svcBenchScratch(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvo-python-services-bench-" +
                    std::to_string(getpid()) + "/" + name;
  std::filesystem::create_directories(dir);
  return dir;
}

// Handlers of five lines each: decorator, def, client call, return and a
// blank line; a few header lines before them. 1,000 make the 5,000 lines.
std::string svcBenchRoutesFile(int handlers) {
  std::string out =
      "import requests\nfrom fastapi import APIRouter\n\nBASE = \"http://orders.internal\"\nrouter = "
      "APIRouter(prefix=\"/items\")\n";
  for (int i = 0; i < handlers; ++i) {
    const std::string n = std::to_string(i);
    out += "@router." + std::string(i % 2 == 0 ? "get" : "post") + "(\"/r" + n + "/{item_id}\")\n";
    out += "def handler_" + n + "(item_id: int):\n";
    out += "    resp = requests.get(BASE + \"/v1/items/" + n + "\")\n";
    out += "    return resp.json()\n\n";
  }
  return out;
}

int svcBenchCount(const plugin::FactList& facts, std::string_view role) {
  int n = 0;
  for (const facts::Fact& f : facts) n += f.kind == "route" && f.PropString("role").view() == role;
  return n;
}

// The floor: parsing the same file with the Python grammar alone.
void BM_PythonParseOnly5000Lines(benchmark::State& state) {
  const std::string src = svcBenchRoutesFile(1000);
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, grammars::python());
  for (auto _ : state) {
    TSTree* tree = ts_parser_parse_string(parser, nullptr, src.data(), static_cast<uint32_t>(src.size()));
    benchmark::DoNotOptimize(tree);
    ts_tree_delete(tree);
  }
  ts_parser_delete(parser);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_PythonParseOnly5000Lines)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_PythonRoutesAndClients5000Lines(benchmark::State& state) {
  const std::string root = svcBenchScratch("flat");
  const std::string src = svcBenchRoutesFile(static_cast<int>(state.range(0)));
  std::ofstream(root + "/routes.py", std::ios::binary) << src;
  std::ofstream(root + "/requirements.txt", std::ios::binary) << "fastapi\nrequests\n";
  const plugin::FileList files = {"requirements.txt", "routes.py"};
  PythonExtractor py;
  int servers = 0, clients = 0;
  for (auto _ : state) {
    auto out = py.Extract(base::Context(), root, files);
    if (!out.ok()) {
      state.SkipWithError("Extract failed");
      break;
    }
    servers = svcBenchCount(*out, "server");
    clients = svcBenchCount(*out, "client");
    benchmark::DoNotOptimize(out);
  }
  int lines = 0;
  for (char c : src) lines += c == '\n';
  state.counters["lines"] = lines;
  state.counters["server_routes"] = servers;
  state.counters["client_routes"] = clients;
  std::filesystem::remove_all(std::filesystem::path(root).parent_path());
}
// 1,000 handlers is the goal's file; 2,000 shows whether the cost grows
// faster than the file.
BENCHMARK(BM_PythonRoutesAndClients5000Lines)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// 500 files, 1,000 routers, 10,000 routes: main.py holds the app and one
// router (ten routes each); 50 packages each have an __init__.py with two
// routers (the first mounted on the app under a constant prefix, the second
// under the first) and nine modules (eight in the last package) with two
// routers each (the first mounted on the package's router, the second under
// the first). Every router of a package declares ten routes.
struct svcBenchFile {
  std::string rel, src;
};

std::string svcBenchRoutes(const std::string& router, const std::string& tag) {
  std::string out;
  for (int r = 0; r < 10; ++r) {
    const std::string n = std::to_string(r);
    out += "@" + router + ".get(\"/" + tag + n + "/{id}\")\ndef " + router + "_" + tag + n +
           "(id: int):\n    return id\n\n";
  }
  return out;
}

std::vector<svcBenchFile> svcBenchTopologyFiles() {
  constexpr int kPackages = 50;
  std::vector<svcBenchFile> files;
  std::string main = "from fastapi import APIRouter, FastAPI\n";
  for (int p = 0; p < kPackages; ++p) main += "from api import p" + std::to_string(p) + "\n";
  main += "\napp = FastAPI()\nroot = APIRouter()\napp.include_router(root, prefix=\"/root\")\n";
  for (int p = 0; p < kPackages; ++p) {
    const std::string n = std::to_string(p);
    main += "app.include_router(p" + n + ".router, prefix=p" + n + ".PREFIX)\n";
  }
  main += "\n" + svcBenchRoutes("app", "a") + svcBenchRoutes("root", "m");
  files.push_back({"main.py", main});
  for (int p = 0; p < kPackages; ++p) {
    const int modules = p == kPackages - 1 ? 8 : 9;
    const std::string pkg = "api/p" + std::to_string(p);
    std::string init = "from fastapi import APIRouter\n\nfrom . import ";
    for (int m = 0; m < modules; ++m) init += (m == 0 ? "m" : ", m") + std::to_string(m);
    init += "\n\nPREFIX = \"/p" + std::to_string(p) + "\"\nrouter = APIRouter()\nextra = APIRouter(prefix=\"/extra\")\n";
    init += "router.include_router(extra)\n";
    for (int m = 0; m < modules; ++m) {
      init += "router.include_router(m" + std::to_string(m) + ".router, prefix=\"/m" + std::to_string(m) + "\")\n";
    }
    init += "\n" + svcBenchRoutes("router", "i") + svcBenchRoutes("extra", "e");
    files.push_back({pkg + "/__init__.py", init});
    for (int m = 0; m < modules; ++m) {
      std::string mod = "from fastapi import APIRouter\n\nrouter = APIRouter(prefix=\"/items\")\n";
      mod += "detail = APIRouter()\nrouter.include_router(detail, prefix=\"/detail\")\n\n";
      mod += svcBenchRoutes("router", "r") + svcBenchRoutes("detail", "d");
      files.push_back({pkg + "/m" + std::to_string(m) + ".py", mod});
    }
  }
  return files;
}

void BM_PythonRouterComposition500Files(benchmark::State& state) {
  const std::vector<svcBenchFile> files = svcBenchTopologyFiles();
  StringList rels;
  for (const svcBenchFile& f : files) rels.push_back(f.rel);
  StringSet modules;
  for (const std::string& f : rels) modules.insert(pyModulePath(f));

  // The per-file walks and the passes before the route phase, as Extract
  // runs them.
  FactVec all;
  std::vector<pyRouterTopology> topos;
  StringSet dirs;
  size_t groups = 0, mounts = 0;
  for (const svcBenchFile& f : files) {
    pyFileResult r = extractFileIndexed(f.src, f.rel, false, false, true, modules);
    const int offset = static_cast<int>(all.size());
    for (pyRouteRef& ref : r.topo.routes) ref.idx += offset;
    for (pyPathRef& ref : r.topo.paths) ref.idx += offset;
    all.insert(all.end(), std::make_move_iterator(r.ff.begin()), std::make_move_iterator(r.ff.end()));
    groups += r.topo.groups.size();
    mounts += r.topo.mounts.size();
    topos.push_back(std::move(r.topo));
    dirs.insert(pyDirOf(f.rel));
  }
  const StringSet pkgDirs = packageDirs(rels);
  resolveImports(all, dirs, modules, pkgDirs);
  resolveCallTargetsWith(all, modules, pkgDirs, nullptr);
  const reexportIndex reexports = buildReexportIndex(all, pkgDirs);

  size_t routesIn = 0;
  for (const facts::Fact& f : all) routesIn += f.kind == "route";
  // Routes under a package prefix: every route but main.py's twenty, once
  // each when the constants and mounts resolved.
  size_t routesOut = 0, underPackage = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FactVec facts = all;
    std::vector<pyRouterTopology> t = topos;
    state.ResumeTiming();
    constResolver resolver(t, modules, pkgDirs, reexports);
    resolveRoutePaths(facts, t, resolver);
    resolveRouterPrefixes(t, resolver);
    facts = composeRouterPrefixes(std::move(facts), t, modules, pkgDirs);
    state.PauseTiming();
    routesOut = underPackage = 0;
    for (const facts::Fact& f : facts) {
      if (f.kind != "route") continue;
      ++routesOut;
      underPackage += f.PropString("path").view().starts_with("/p");
    }
    benchmark::DoNotOptimize(facts);
    state.ResumeTiming();
  }
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["groups"] = static_cast<double>(groups);
  state.counters["mounts"] = static_cast<double>(mounts);
  state.counters["routes_in"] = static_cast<double>(routesIn);
  state.counters["routes_out"] = static_cast<double>(routesOut);
  state.counters["under_package"] = static_cast<double>(underPackage);
}
BENCHMARK(BM_PythonRouterComposition500Files)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tarvo::pythonextractor

BENCHMARK_MAIN();
