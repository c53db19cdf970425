// The Go extractor against tree-sitter alone, over a corpus of Go code
// from pinned Debian packages (scripts/bench-corpus go lays it out).
//
//   tarvo_go_bench CORPUS [--tarvo BIN] [--repeat N]
//
// Measures, each in a child process of its own so that each peak memory is
// its own:
//   parse     read every Go source file that Extract is given (walked, so
//             vendor/ and testdata/ are not entered, ".go", test paths left
//             out as the engine leaves them out) and parse it with the Go
//             grammar on all cores, counting the trees that hold an error or
//             missing node;
//   extract   the extractor's whole Extract over the walked non-test files,
//             with the time during which at most one core was busy (the
//             merges between the parallel passes and their tails); files
//             past the tree budget are parsed a second time;
//   extract-keep  (only as `--measure extract-keep CORPUS`) the same with
//             no tree budget, every tree kept: what the parses again cost;
//   generate  (with --tarvo) a full `tarvo --generate CORPUS`, cold: the
//             output directory is removed first, HOME is a scratch folder.
// Prints wall time (best of N), processor time and peak resident memory.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tree_sitter/api.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/heap.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/goextractor/go.h"
#include "internal/factpath/factpath.h"
#include "internal/facts/vocab.h"
#include "internal/grammars/grammars.h"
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
  size_t facts = 0;
  size_t errors = 0;      // parse: trees holding an error node
  double serial = 0;      // extract: seconds with at most one core busy
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double ProcessCpuSeconds() {
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The files the engine hands Extract: every walked file but the test paths.
std::vector<std::string> ExtractInput(const std::vector<std::string>& walked) {
  std::vector<std::string> out;
  for (const std::string& f : walked) {
    if (!facts::IsTestPath(f)) out.push_back(f);
  }
  return out;
}

// Extract reads only the ".go" files of its input (go.mod is read apart).
std::vector<std::string> GoFiles(const std::vector<std::string>& input) {
  std::vector<std::string> out;
  for (const std::string& f : input) {
    if (f.ends_with(".go")) out.push_back(f);
  }
  return out;
}

Counted Parse(const std::string& root, const std::vector<std::string>& files) {
  struct One {
    size_t bytes = 0;
    bool parsed = false;
    bool error = false;
  };
  auto results = parallel::MapFiles(base::Context(), files, [&](const std::string& file) {
    One one;
    auto src = factpath::ReadInRoot(root, file);
    if (!src) return one;
    one.bytes = src->size();
    TSParser* parser = ts_parser_new();
    ts_parser_set_language(parser, grammars::go());
    TSTree* tree = ts_parser_parse_string(parser, nullptr, src->data(), static_cast<uint32_t>(src->size()));
    one.parsed = tree != nullptr;
    one.error = tree != nullptr && ts_node_has_error(ts_tree_root_node(tree));
    ts_tree_delete(tree);
    ts_parser_delete(parser);
    return one;
  });
  Counted c;
  for (const One& one : results) {
    c.files += one.parsed;
    c.bytes += one.bytes;
    c.errors += one.error;
  }
  return c;
}

// Extract, with a watcher that samples the process's processor time every
// few milliseconds and adds up the intervals in which it grew by at most
// one and a half cores' worth.
Counted Extract(const std::string& root, const std::vector<std::string>& input, bool keep_trees) {
  std::atomic<bool> done{false};
  double serial = 0;
  std::thread watcher([&] {
    constexpr auto kStep = std::chrono::milliseconds(5);
    auto last_wall = Clock::now();
    double last_cpu = ProcessCpuSeconds();
    while (!done.load(std::memory_order_relaxed)) {
      std::this_thread::sleep_for(kStep);
      const auto now = Clock::now();
      const double cpu = ProcessCpuSeconds();
      const double wall = Seconds(now - last_wall);
      if (wall > 0 && (cpu - last_cpu) / wall <= 1.5) serial += wall;
      last_wall = now;
      last_cpu = cpu;
    }
  });
  goextractor::goRunOptions options;
  if (keep_trees) options.treeBudget = SIZE_MAX;
  goextractor::goRunResult run = goextractor::goExtract(base::Context(), root, input, options);
  done = true;
  watcher.join();
  Counted c;
  c.facts = run.err ? 0 : run.facts.size();
  c.serial = serial;
  return c;
}

// The child side: one measurement, its figures on standard output. The
// walk and the choice of files are outside the timed part, as the engine
// walks once for every extractor.
int Measure(const std::string& mode, const std::string& root) {
  const std::vector<std::string> input = ExtractInput(detectnames::Walk(root));
  Counted c;
  const auto start = Clock::now();
  if (mode == "parse") {
    const std::vector<std::string> files = GoFiles(input);
    const auto parse_start = Clock::now();
    c = Parse(root, files);
    std::printf("%.3f %zu %zu %zu %zu %.3f\n", Seconds(Clock::now() - parse_start), c.files, c.bytes, c.facts,
                c.errors, c.serial);
    return 0;
  }
  c = Extract(root, input, mode == "extract-keep");
  std::printf("%.3f %zu %zu %zu %zu %.3f\n", Seconds(Clock::now() - start), c.files, c.bytes, c.facts, c.errors,
              c.serial);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  tarvo::base::UseLargeHeapPages();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "--measure") return Measure(args[1], args[2]);
  if (args.empty()) {
    std::fprintf(stderr, "usage: tarvo_go_bench CORPUS [--tarvo BIN] [--repeat N]\n");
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
  const std::string home =
      std::filesystem::temp_directory_path() / ("tarvo-go-bench-" + std::to_string(::getpid()));
  const std::vector<std::string> generate = {tarvo, "--generate", root};
  const std::vector<std::string> env = {"HOME=" + home, "TARVO_NO_UPDATE_CHECK=1"};
  ChildRun parse, extract, cold;
  double parse_inner = 0, extract_inner = 0;
  Counted parsed, extracted;
  auto keep = [](ChildRun run, ChildRun& best, double& best_inner, Counted& counted) {
    double inner = 0;
    Counted c;
    std::sscanf(run.out.c_str(), "%lf %zu %zu %zu %zu %lf", &inner, &c.files, &c.bytes, &c.facts, &c.errors,
                &c.serial);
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
    if (i == 0 || run.wall < cold.wall) cold = std::move(run);
  }
  std::filesystem::remove_all(home);

  const double ratio_base = parse_inner > 0 ? parse_inner : 1;
  std::printf("parse     %7.3f s wall (%7.2f s cpu), peak %5ld MiB: %zu files, %.1f MB parsed, %zu with an error node\n",
              parse_inner, parse.cpu, parse.max_rss_kib / 1024, parsed.files,
              static_cast<double>(parsed.bytes) / 1e6, parsed.errors);
  std::printf("extract   %7.3f s wall (%7.2f s cpu), peak %5ld MiB: %zu facts, %.2fx parse, %.3f s (%.0f%%) on one core\n",
              extract_inner, extract.cpu, extract.max_rss_kib / 1024, extracted.facts, extract_inner / ratio_base,
              extracted.serial, extract_inner > 0 ? 100 * extracted.serial / extract_inner : 0);
  if (!tarvo.empty()) {
    std::printf("generate  %7.3f s wall (%7.2f s cpu), peak %5ld MiB: exit %d, %.2fx parse\n", cold.wall, cold.cpu,
                cold.max_rss_kib / 1024, WIFEXITED(cold.status) ? WEXITSTATUS(cold.status) : -1,
                cold.wall / ratio_base);
  }
  return 0;
}
