// The TypeScript extractor against tree-sitter alone, over a corpus of the
// sources npm packages ship (scripts/bench-corpus lays out two: the
// packages' shipped code and application sources).
//
//   tarvo_ts_bench CORPUS [--tarvo BIN] [--repeat N]
//
// Measures, each in a child process of its own so that each peak memory is
// its own:
//   parse     read every TypeScript-family file and parse it with its
//             grammar on all cores (the files Extract would parse: over-long
//             minified lines are skipped the same way);
//   extract   the extractor's whole Extract over the walked files;
//   generate  (with --tarvo) a full `tarvo --generate CORPUS`, cold: the
//             output directory is removed first, HOME is a scratch folder;
//   warm      (with --tarvo) the same run again right after each cold one,
//             its output directory (extractor cache, previous snapshot)
//             and HOME kept.
// Prints wall time (best of N), processor time and peak resident memory.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tree_sitter/api.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/heap.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/filerefs.h"
#include "internal/extractors/tsextractor/fsroutes.h"
#include "internal/factpath/factpath.h"
#include "internal/parallel/map_files.h"
#include "bench/child_run.h"

namespace {

using tarvo::bench::ChildRun;
using tarvo::bench::RunChild;

using namespace tarvo;
using Clock = std::chrono::steady_clock;

struct Counted {
  size_t files = 0;
  size_t bytes = 0;
  size_t skipped = 0;
  size_t facts = 0;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::vector<std::string> TSFiles(const std::vector<std::string>& walked) {
  std::vector<std::string> out;
  for (const std::string& f : walked) {
    if (tsextractor::isTypeScriptFile(f)) out.push_back(f);
  }
  return out;
}

Counted Parse(const std::string& root, const std::vector<std::string>& files) {
  struct One {
    size_t bytes = 0;
    bool skipped = false;
    bool parsed = false;
  };
  auto results = parallel::MapFiles(base::Context(), files, [&](const std::string& file) {
    One one;
    auto src = factpath::ReadInRoot(root, file);
    if (!src) return one;
    if (tsextractor::hasOverlongLine(*src)) {
      one.skipped = true;
      return one;
    }
    one.bytes = src->size();
    const bool tsx = tsextractor::tsxFile(file);
    TSParser* parser = ts_parser_new();
    ts_parser_set_language(parser, tsextractor::tsGrammarLanguage(tsx));
    TSTree* tree = ts_parser_parse_string(parser, nullptr, src->data(), static_cast<uint32_t>(src->size()));
    one.parsed = tree != nullptr;
    ts_tree_delete(tree);
    ts_parser_delete(parser);
    return one;
  });
  Counted c;
  for (const One& one : results) {
    c.files += one.parsed;
    c.bytes += one.bytes;
    c.skipped += one.skipped;
  }
  return c;
}

Counted Extract(const std::string& root, const std::vector<std::string>& walked) {
  tsextractor::TSExtractor ts;
  auto facts = ts.Extract(base::Context(), root, walked);
  Counted c;
  c.facts = facts.ok() ? facts->size() : 0;
  return c;
}

// The child side: one measurement, its figures on standard output.
int Measure(const std::string& mode, const std::string& root) {
  const std::vector<std::string> walked = detectnames::Walk(root);
  const auto start = Clock::now();
  Counted c = mode == "parse" ? Parse(root, TSFiles(walked)) : Extract(root, walked);
  std::printf("%.3f %zu %zu %zu %zu\n", Seconds(Clock::now() - start), c.files, c.bytes, c.skipped, c.facts);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  tarvo::base::UseLargeHeapPages();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "--measure") return Measure(args[1], args[2]);
  if (args.empty()) {
    std::fprintf(stderr, "usage: tarvo_ts_bench CORPUS [--tarvo BIN] [--repeat N]\n");
    return 2;
  }
  const std::string root = std::filesystem::absolute(args[0]).string();
  std::string tarvo;
  int repeat = 3;
  for (size_t i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "--tarvo") tarvo = std::filesystem::absolute(args[i + 1]).string();
    if (args[i] == "--repeat") repeat = std::max(1, std::atoi(args[i + 1].c_str()));
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::printf("corpus %s, %u cores, best of %d\n", root.c_str(), static_cast<unsigned>(parallel::Parallelism()),
              repeat);

  // The measurements take turns, round by round, so that a machine whose
  // speed drifts slows each of them alike and the ratios stay fair.
  const std::string home = std::filesystem::temp_directory_path() / ("tarvo-ts-bench-" + std::to_string(::getpid()));
  const std::vector<std::string> generate = {tarvo, "--generate", root};
  const std::vector<std::string> env = {"HOME=" + home, "TARVO_NO_UPDATE_CHECK=1"};
  ChildRun parse, extract, cold, warm;
  double parse_inner = 0, extract_inner = 0;
  Counted parsed, extracted;
  auto keep = [](ChildRun run, ChildRun& best, double& best_inner, Counted& counted) {
    double inner = 0;
    Counted c;
    std::sscanf(run.out.c_str(), "%lf %zu %zu %zu %zu", &inner, &c.files, &c.bytes, &c.skipped, &c.facts);
    if (best.out.empty() || inner < best_inner) {
      best = std::move(run);
      best_inner = inner;
      counted = c;
    }
  };
  for (int i = 0; i < repeat; ++i) {
    keep(RunChild({self, "--measure", "parse", root}), parse, parse_inner, parsed);
    keep(RunChild({self, "--measure", "extract", root}), extract, extract_inner, extracted);
    if (tarvo.empty()) continue;
    std::filesystem::remove_all(root + "/.tarvo");
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    ChildRun run = RunChild(generate, env);
    if (i == 0 || run.wall < cold.wall) cold = run;
    run = RunChild(generate, env);
    if (i == 0 || run.wall < warm.wall) warm = run;
  }
  std::filesystem::remove_all(home);

  const double ratio_base = parse_inner > 0 ? parse_inner : 1;
  std::printf("parse     %7.3f s wall (%7.2f s cpu), peak %5ld MiB: %zu files, %.1f MiB parsed, %zu skipped\n",
              parse_inner, parse.cpu, parse.max_rss_kib / 1024, parsed.files,
              static_cast<double>(parsed.bytes) / (1 << 20), parsed.skipped);
  std::printf("extract   %7.3f s wall (%7.2f s cpu), peak %5ld MiB: %zu facts, %.2fx parse\n", extract_inner,
              extract.cpu, extract.max_rss_kib / 1024, extracted.facts, extract_inner / ratio_base);
  if (!tarvo.empty()) {
    for (const auto& [name, best] : {std::pair{"generate", &cold}, std::pair{"warm", &warm}}) {
      std::printf("%-9s %7.3f s wall (%7.2f s cpu), peak %5ld MiB: exit %d, %.2fx parse\n", name, best->wall,
                  best->cpu, best->max_rss_kib / 1024, WIFEXITED(best->status) ? WEXITSTATUS(best->status) : -1,
                  best->wall / ratio_base);
    }
  }
  return 0;
}
