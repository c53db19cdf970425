/*
 * Drives a corpus benchmark as two kinds of process built from one binary. The parent, in
 * CorpusMain, starts itself again with --measure for each measurement, and the child answers with
 * one line of numbers on standard output. KeepBest reads that line back and keeps the quickest
 * round, and after the last round the benchmark's own report function gets the kept results. The
 * remaining functions are what a measure or a report is put together from: walking and parsing
 * files, timing an extractor, and printing result lines.
 */
#include "bench/corpus_bench.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tree_sitter/api.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "internal/base/cancel.h"
#include "internal/base/heap.h"
#include "internal/config/config.h"
#include "internal/engine/walk.h"
#include "internal/factpath/factpath.h"
#include "internal/parallel/map_files.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::bench {
namespace {

using CorpusClock = std::chrono::steady_clock;

double CorpusSeconds(CorpusClock::duration d) { return std::chrono::duration<double>(d).count(); }

// User and system time summed over all threads, so it can grow faster than the wall clock;
// OneCoreWatch relies on that.
double ProcessCpuSeconds() {
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Keeps the round whose time inside the child is the lowest.
void KeepBest(ChildRun run, Measured& best) {
  double seconds = 0;
  CorpusCounts c;
  // The order of the fields must match what PrintMeasured writes; a change to one needs the same
  // change in the other.
  std::sscanf(run.out.c_str(), "%lf %zu %zu %zu %zu %zu %lf %zu", &seconds, &c.files, &c.bytes, &c.skipped, &c.errors,
              &c.facts, &c.serial, &c.items);
  // A slot whose kept output is empty holds no round yet and takes this one whatever its time.
  if (best.run.out.empty() || seconds < best.seconds) {
    best.run = std::move(run);
    best.seconds = seconds;
    best.counts = c;
  }
}

// The first round needs the flag: a default ChildRun has a wall time of 0, which no real run could
// beat.
void KeepFastest(ChildRun run, ChildRun& best, bool first) {
  if (first || run.wall < best.wall) best = std::move(run);
}

// The ratio to the parse, and the goal on it where there is one.
void PrintRatio(double ratio, int within) {
  // With ratio 2.5 and within 3 this prints "2.50x parse (within 3x: met)"; a within of 0 leaves
  // the goal out.
  std::printf("%.2fx parse", ratio);
  if (within > 0) std::printf(" (within %dx: %s)", within, Met(ratio <= within));
}

}  // namespace

// Seconds are rounded to the millisecond here, so the parent compares rounds no more finely than
// that. The 0 returned can serve as the child's exit status.
int PrintMeasured(double seconds, const CorpusCounts& c) {
  std::printf("%.3f %zu %zu %zu %zu %zu %.3f %zu\n", seconds, c.files, c.bytes, c.skipped, c.errors, c.facts, c.serial,
              c.items);
  return 0;
}

std::vector<std::string> EngineWalkFiles(const std::string& root) {
  // The globs and the output directory come from the default configuration, not from one read out
  // of the corpus.
  const config::Config cfg = config::Default();
  return engine::WalkRepo(base::Context(), root, cfg.ignore, cfg.test_globs, cfg.output.dir).files;
}

std::vector<std::string> FilesWhere(const std::vector<std::string>& files,
                                    const std::function<bool(std::string_view)>& keep) {
  std::vector<std::string> out;
  for (const std::string& f : files) {
    if (keep(f)) out.push_back(f);
  }
  return out;
}

// Each file fills a One of its own and the sums are taken after the map is done, so the workers
// share no counters.
CorpusCounts ParseFiles(const std::string& root, const std::vector<std::string>& files, const GrammarFor& grammar) {
  struct One {
    size_t bytes = 0;
    bool parsed = false;
    bool skipped = false;
    bool error = false;
  };
  auto results = parallel::MapFiles(base::Context(), files, [&](const std::string& file) {
    One one;
    auto src = factpath::ReadInRoot(root, file);
    // An unreadable file returns an empty One and so counts neither as parsed nor as skipped.
    if (!src) return one;
    const TSLanguage* language = grammar(file, *src);
    if (language == nullptr) {
      one.skipped = true;
      return one;
    }
    // Set only once a grammar is found, so that skipped files add nothing to the bytes parsed.
    one.bytes = src->size();
    TSParser* parser = ts_parser_new();
    ts_parser_set_language(parser, language);
    TSTree* tree = ts_parser_parse_string(parser, nullptr, src->data(), static_cast<uint32_t>(src->size()));
    one.parsed = tree != nullptr;
    // True once per file however many errors its tree holds: the total counts files, not errors.
    one.error = tree != nullptr && ts_node_has_error(ts_tree_root_node(tree));
    ts_tree_delete(tree);
    ts_parser_delete(parser);
    return one;
  });
  CorpusCounts c;
  for (const One& one : results) {
    c.files += one.parsed;
    c.bytes += one.bytes;
    c.skipped += one.skipped;
    c.errors += one.error;
  }
  return c;
}

OneCoreWatch::OneCoreWatch() {
  watcher_ = std::thread([this] {
    constexpr auto kStep = std::chrono::milliseconds(5);
    auto last_wall = CorpusClock::now();
    double last_cpu = ProcessCpuSeconds();
    while (!done_.load(std::memory_order_relaxed)) {
      std::this_thread::sleep_for(kStep);
      const auto now = CorpusClock::now();
      const double cpu = ProcessCpuSeconds();
      const double wall = CorpusSeconds(now - last_wall);
      // A step counts as serial when the process used at most one and a half cores: 6 ms of
      // processor time in 5 ms is 1.2 and counts, 10 ms is 2.0 and does not. Idle steps count too.
      if (wall > 0 && (cpu - last_cpu) / wall <= 1.5) serial_ += wall;
      last_wall = now;
      last_cpu = cpu;
    }
  });
}

// Destroying a thread that is still joinable ends the program, so the watcher is joined here if
// Stop was not called before.
OneCoreWatch::~OneCoreWatch() { Stop(); }

// The join comes before the read because the watcher adds to serial_ without a lock. It may wait
// out the current 5 ms step; a second call finds nothing to join and returns the same sum.
double OneCoreWatch::Stop() {
  done_ = true;
  if (watcher_.joinable()) watcher_.join();
  return serial_;
}

int CorpusMain(int argc, char** argv, const CorpusBench& bench) {
  // Comes before the roles part, so that the measuring children run with it as well.
  base::UseLargeHeapPages();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "--measure") return bench.measure(args[1], args[2]);
  if (args.empty()) {
    std::fprintf(stderr, "usage: tarvo_%s_bench CORPUS [--tarvo BIN] [--repeat N]\n", bench.name);
    return 2;
  }
  CorpusRounds rounds;
  rounds.root = std::filesystem::absolute(args[0]).string();
  const std::string& root = rounds.root;
  std::string tarvo;
  int repeat = 3;
  // Options are read in pairs: a last flag without a value is ignored, and an unknown one is
  // passed over with its value. The path is made absolute because RunChild uses execv, which does
  // not search PATH.
  for (size_t i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "--tarvo") tarvo = std::filesystem::absolute(args[i + 1]).string();
    if (args[i] == "--repeat") repeat = std::max(1, std::atoi(args[i + 1].c_str()));
  }
  rounds.tarvo = !tarvo.empty();
  rounds.cores = static_cast<unsigned>(parallel::Parallelism());
  // The link names the running binary however it was started, where argv[0] might be a bare name.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::printf("corpus %s, %u cores, best of %d\n", root.c_str(), rounds.cores, repeat);

  // The measurements take turns, round by round, so that a machine whose
  // speed drifts slows each of them alike and the ratios stay fair.
  const std::string home = std::filesystem::temp_directory_path() /
                           ("tarvo-" + std::string(bench.name) + "-bench-" + std::to_string(::getpid()));
  const std::vector<std::string> generate = {tarvo, "--generate", root};
  const std::vector<std::string> env = {"HOME=" + home, "TARVO_NO_UPDATE_CHECK=1"};
  rounds.own.resize(bench.own.size());
  for (int i = 0; i < repeat; ++i) {
    KeepBest(RunChild({self, "--measure", "parse", root}), rounds.parse);
    KeepBest(RunChild({self, "--measure", "extract", root}), rounds.extract);
    for (size_t k = 0; k < bench.own.size(); ++k) {
      KeepBest(RunChild({self, "--measure", bench.own[k], root}), rounds.own[k]);
    }
    // Everything below needs the --tarvo binary. It deletes the .tarvo directory inside the corpus
    // itself in each round.
    if (!rounds.tarvo) continue;
    // Cold: no output directory (extractor cache, previous snapshot), a
    // scratch HOME; warm: both kept from the cold run just before.
    std::filesystem::remove_all(root + "/.tarvo");
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    KeepFastest(RunChild(generate, env), rounds.cold, i == 0);
    // Must directly follow the cold run, whose cache and HOME it reuses.
    if (bench.warm) KeepFastest(RunChild(generate, env), rounds.warm, i == 0);
  }
  std::filesystem::remove_all(home);
  bench.report(rounds);
  return 0;
}

const char* Met(bool met) { return met ? "met" : "NOT met"; }

// The wall time is passed apart from the run because a measurement reports its own seconds, while
// processor time and peak are those of the whole child. The line is left open for the caller to
// finish.
void PrintHead(const char* label, double wall, const ChildRun& run) {
  std::printf("%-9s %7.3f s wall (%7.2f s cpu), peak %5ld MiB: ", label, wall, run.cpu, run.max_rss_kib / 1024);
}

void PrintParseWithErrors(const CorpusRounds& rounds) {
  const CorpusCounts& parsed = rounds.parse.counts;
  PrintHead("parse", rounds.parse.seconds, rounds.parse.run);
  std::printf("%zu files, %.1f MB parsed, %zu with an error node\n", parsed.files,
              static_cast<double>(parsed.bytes) / 1e6, parsed.errors);
}

CorpusCounts ExtractCounts(plugin::Extractor& extractor, const std::string& root,
                           const std::vector<std::string>& walked) {
  // Started just before Extract and stopped right after it, so that only the extraction is
  // sampled.
  OneCoreWatch watch;
  auto facts = extractor.Extract(base::Context(), root, walked);
  CorpusCounts c;
  c.serial = watch.Stop();
  c.facts = facts.ok() ? facts->size() : 0;
  return c;
}

void PrintParseRate(const CorpusRounds& rounds, bool generated_left_out) {
  const CorpusCounts& parsed = rounds.parse.counts;
  const double mb = static_cast<double>(parsed.bytes) / 1e6;
  PrintHead("parse", rounds.parse.seconds, rounds.parse.run);
  // The rate is divided by the cores: 80 MB over a base of 2 s on 4 cores gives 10 MB/s.
  std::printf("%zu files, %.1f MB parsed (%.2f MB/s per core), ", parsed.files, mb,
              mb / rounds.ParseBase() / rounds.cores);
  if (generated_left_out) std::printf("%zu generated left out, ", parsed.skipped);
  std::printf("%zu with an error node (%.1f%%)\n", parsed.errors,
              parsed.files ? 100.0 * static_cast<double>(parsed.errors) / parsed.files : 0);
}

// A percentage: 0.5 s of a 4 s extract gives 12.5. Without an extract time it is 0 rather than a
// division by zero.
double ShareOfExtract(const Measured& part, const CorpusRounds& rounds) {
  return rounds.extract.seconds > 0 ? 100 * part.seconds / rounds.extract.seconds : 0;
}

void PrintCrossFile(const CorpusRounds& rounds, const Measured& cross) {
  PrintHead("crossfile", cross.seconds, cross.run);
  std::printf("%zu facts, %zu modules, %.1f%% of extract, %.3f s (%.0f%%) on one core\n", cross.counts.facts,
              cross.counts.items, ShareOfExtract(cross, rounds), cross.counts.serial,
              cross.seconds > 0 ? 100 * cross.counts.serial / cross.seconds : 0);
}

void PrintGenerateAndPeak(const CorpusRounds& rounds, int within) {
  constexpr long kPeakGoalKib = 1024L * 1024L;
  // Only the kept extract and cold generate rounds enter the peak; parse, warm and the benchmark's
  // own measurements do not.
  long peak = rounds.extract.run.max_rss_kib;
  if (rounds.tarvo) {
    PrintGenerate("generate", rounds.cold, rounds, within);
    peak = std::max(peak, rounds.cold.max_rss_kib);
  }
  // The goal is checked in KiB and is strict: 1,048,575 KiB meets it and 1,048,576 does not.
  std::printf("peak memory %ld MiB (under 1 GiB: %s)\n", peak / 1024, Met(peak < kPeakGoalKib));
}

void PrintExtract(const CorpusRounds& rounds, int within, bool one_core) {
  const Measured& extract = rounds.extract;
  PrintHead("extract", extract.seconds, extract.run);
  std::printf("%zu facts, ", extract.counts.facts);
  PrintRatio(extract.seconds / rounds.ParseBase(), within);
  if (one_core) {
    std::printf(", %.3f s (%.0f%%) on one core", extract.counts.serial,
                extract.seconds > 0 ? 100 * extract.counts.serial / extract.seconds : 0);
  }
  std::printf("\n");
}

void PrintGenerate(const char* label, const ChildRun& run, const CorpusRounds& rounds, int within) {
  PrintHead(label, run.wall, run);
  // A child ended by a signal shows as -1, and one whose binary could not be executed as the 127
  // RunChild exits with.
  std::printf("exit %d, ", WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1);
  PrintRatio(run.wall / rounds.ParseBase(), within);
  std::printf("\n");
}

}  // namespace tarvo::bench
