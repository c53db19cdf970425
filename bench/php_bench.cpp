// The PHP extractor against tree-sitter alone, over a corpus of PHP from
// pinned Debian packages (scripts/bench-corpus php lays it out).
//
//   tarvo_php_bench CORPUS [--tarvo BIN] [--repeat N]
//
// Measures, each in a child process of its own so that each peak memory is
// its own:
//   parse      read every PHP file that Extract is given (the engine's walk
//              with the default configuration) and parse it with the full
//              PHP grammar on all cores, counting the trees that hold an
//              error or missing node;
//   extract    the extractor's whole Extract over the same walked files,
//              with the time during which at most one core was busy (the
//              merge after the file pass and the repository-wide steps);
//   crossfile  the repository-wide passes alone (module facts, receiver
//              binding, import resolution and edges, IO propagation), over
//              a file pass made first, untimed, with its time on one core;
//   routefile  one generated Laravel route file of 1,000 route calls in
//              groups and resources (about 5,000 lines), parsed and read by
//              the route walk under its stack;
//   generate   (with --tarvo) a full `tarvo --generate CORPUS`, cold: the
//              output directory is removed first, HOME is a scratch folder.
//
//   tarvo_php_bench --laravel-app DIR [SEED]
//
// writes a seeded generated Laravel application of 3,000 files into DIR
// (route files with groups, resources and mounts, controllers with a base
// controller, models with relationships), which no Debian package ships.
// Prints wall time (best of N), processor time and peak resident memory,
// the parse rate per core and the ratios to the parse and to Extract. The
// processor time and the peak are the whole child's: those of crossfile
// count the work made before its clock starts.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/extractors/phpextractor/hooks.h"
#include "internal/extractors/phpextractor/passes.h"
#include "internal/extractors/phpextractor/php.h"
#include "internal/grammars/grammars.h"
#include "bench/corpus_bench.h"

namespace {

using namespace tarvo;
using bench::CorpusCounts;

// The order of CorpusBench::own, which the report reads back.
enum Own : size_t { kCrossFile, kRouteFile };

bool PHPFile(std::string_view f) { return phpextractor::isPHPFile(f); }

int MeasureCrossFile(const std::string& root, const std::vector<std::string>& input) {
  const std::string framework = phpextractor::detectPHPFramework(root);
  phpextractor::phpFilePass pass =
      phpextractor::runFilePass(base::Context(), root, framework, bench::FilesWhere(input, PHPFile));
  return bench::AnswerTimed([&] {
    bench::OneCoreWatch watch;
    phpextractor::runCrossFilePass(pass, root, framework);
    CorpusCounts c;
    c.serial = watch.Stop();
    c.facts = pass.facts.size();
    c.items = pass.dirs.size();
    return c;
  });
}

// Every tenth call a group of nine routes, every fiftieth a resource.
std::string GeneratedRouteFile(int calls) {
  std::string out = "<?php\n\nuse App\\Http\\Controllers\\UserController;\nuse Illuminate\\Support\\Facades\\Route;\n\n";
  for (int i = 0; i < calls;) {
    if (i % 50 == 0) {
      out += "Route::resource('photos" + std::to_string(i) + "', UserController::class)\n    ->only(['index', 'show'])\n    ->parameters(['photos' => 'photo']);\n\n";
      ++i;
      continue;
    }
    out += "Route::prefix('g" + std::to_string(i) + "')\n    ->middleware('auth')\n    ->group(function () {\n";
    for (int j = 0; j < 9 && i < calls; ++j, ++i) {
      out += "        Route::get('/items/{id}/" + std::to_string(j) + "', [UserController::class, 'show'])\n            ->name('r" +
             std::to_string(i) + "');\n";
    }
    out += "    });\n\n";
  }
  return out;
}

// One untimed round first: the grammar's tables and the heap's first pages
// are the process's start-up, not the file's.
int MeasureRouteFile() {
  const std::string src = GeneratedRouteFile(1000);
  const auto once = [&src] {
    const tsutil::ParsedSource tree = phpextractor::parsePHP(src);
    CorpusCounts c;
    c.bytes = src.size();
    c.items = phpextractor::extractLaravelRoutes(tree.root(), src, "routes/web.php", {}).size();
    return c;
  };
  once();
  return bench::AnswerTimed(once);
}

void WriteFile(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// 3,000 files: 200 route files (a tree of mounts under prefix groups),
// 1,400 controllers and 1,397 models, the bootstrap, composer.json and
// artisan.
int WriteLaravelApp(const std::filesystem::path& dir, unsigned seed) {
  std::mt19937 rng(seed);
  const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  WriteFile(dir / "artisan", "#!/usr/bin/env php\n<?php\n");
  WriteFile(dir / "composer.json", "{\"require\": {\"laravel/framework\": \"^11.0\"}}\n");
  WriteFile(dir / "bootstrap/app.php",
            "<?php\n\nreturn Application::configure(basePath: dirname(__DIR__))\n    ->withRouting(\n"
            "        web: __DIR__.'/../routes/web.php',\n        api: __DIR__.'/../routes/api.php',\n    )->create();\n");
  constexpr int kRoutes = 200, kControllers = 1400, kModels = 1397;
  WriteFile(dir / "app/Http/Controllers/Controller.php",
            "<?php\n\nnamespace App\\Http\\Controllers;\n\nabstract class Controller\n{\n    public function index() {}\n}\n");
  for (int c = 1; c < kControllers; ++c) {
    std::string src = "<?php\n\nnamespace App\\Http\\Controllers;\n\nuse App\\Models\\M" + std::to_string(pick(kModels)) +
                      ";\n\nclass C" + std::to_string(c) + "Controller extends Controller\n{\n";
    for (const char* m : {"show", "store", "update", "destroy"}) {
      src += "    public function " + std::string(m) + "($id)\n    {\n        return M" + std::to_string(pick(kModels)) +
             "::find($id);\n    }\n\n";
    }
    WriteFile(dir / ("app/Http/Controllers/C" + std::to_string(c) + "Controller.php"), src + "}\n");
  }
  for (int m = 0; m < kModels; ++m) {
    std::string src = "<?php\n\nnamespace App\\Models;\n\nuse Illuminate\\Database\\Eloquent\\Model;\n\nclass M" +
                      std::to_string(m) + " extends Model\n{\n";
    if (m % 3 == 0) src += "    protected $table = 'table_" + std::to_string(m) + "';\n\n";
    src += "    public function items()\n    {\n        return $this->hasMany(M" + std::to_string(pick(kModels)) +
           "::class);\n    }\n";
    WriteFile(dir / ("app/Models/M" + std::to_string(m) + ".php"), src + "}\n");
  }
  // routes/web.php and routes/api.php, then r2..r199: each file mounts the
  // next two under prefix groups (a tree, so stacks stay one per file), and
  // holds groups, routes and a resource.
  for (int r = 0; r < kRoutes; ++r) {
    const std::string name = r == 0 ? "web" : r == 1 ? "api" : "r" + std::to_string(r);
    std::string src = "<?php\n\nuse Illuminate\\Support\\Facades\\Route;\n\n";
    for (int g = 0; g < 5; ++g) {
      src += "Route::prefix('p" + std::to_string(g) + "')->group(function () {\n";
      for (int k = 0; k < 8; ++k) {
        const int c = 1 + pick(kControllers - 1);
        src += "    Route::get('/i" + std::to_string(k) + "/{id}', 'C" + std::to_string(c) + "Controller@show')->name('n" +
               std::to_string(r) + "_" + std::to_string(g) + "_" + std::to_string(k) + "');\n";
      }
      src += "});\n";
    }
    src += "Route::resource('photos', 'C" + std::to_string(1 + pick(kControllers - 1)) + "Controller')->except('create');\n";
    for (int child : {2 * r + 2, 2 * r + 3}) {
      if (child >= kRoutes) continue;
      src += "Route::prefix('m" + std::to_string(child) + "')->group(function () {\n    require __DIR__.'/r" +
             std::to_string(child) + ".php';\n});\n";
    }
    WriteFile(dir / ("routes/" + name + ".php"), src);
  }
  std::printf("wrote %d files into %s\n", 3 + kRoutes + kControllers + kModels, dir.string().c_str());
  return 0;
}

// The walk and the choice of files are outside the timed part, as the
// engine walks once for every extractor.
int Measure(const std::string& kind, const std::string& root) {
  const std::vector<std::string> input = bench::EngineWalkFiles(root);
  if (kind == "parse") {
    const std::vector<std::string> files = bench::FilesWhere(input, PHPFile);
    return bench::AnswerTimed([&] {
      return bench::ParseFiles(root, files, [](const std::string&, const std::string&) { return grammars::php(); });
    });
  }
  if (kind == "crossfile") return MeasureCrossFile(root, input);
  if (kind == "routefile") return MeasureRouteFile();
  return bench::AnswerTimed([&] {
    phpextractor::PHPExtractor php;
    return bench::ExtractCounts(php, root, input);
  });
}

void Report(const bench::CorpusRounds& rounds) {
  bench::PrintParseRate(rounds);
  bench::PrintExtract(rounds, 2, true);
  bench::PrintCrossFile(rounds, rounds.own[kCrossFile]);
  const bench::Measured& rf = rounds.own[kRouteFile];
  std::printf("routefile   %.3f s wall: %zu route facts from 1,000 route calls, %zu bytes (under 50 ms: %s)\n", rf.seconds,
              rf.counts.items, rf.counts.bytes, rf.seconds < 0.05 ? "met" : "NOT met");
  bench::PrintGenerateAndPeak(rounds, 3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[1]) == "--laravel-app") {
    return WriteLaravelApp(argv[2], argc >= 4 ? static_cast<unsigned>(std::stoul(argv[3])) : 1u);
  }
  return tarvo::bench::CorpusMain(argc, argv,
                                  {.name = "php", .measure = Measure, .report = Report, .own = {"crossfile", "routefile"}});
}
