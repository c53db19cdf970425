// What the corpus benchmarks (an extractor against tree-sitter alone, over a
// corpus laid out by scripts/bench-corpus) share: the command line, the
// child-process measurements taken in turn round by round with the best of N
// kept, the full `tarvo --generate` runs, and the pieces of their report
// lines. Each benchmark keeps which files it lists, how it parses, what it
// measures, its goals and its labels.
//
//   tarvo_NAME_bench CORPUS [--tarvo BIN] [--repeat N]
//   tarvo_NAME_bench --measure KIND CORPUS    (the child side)
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/child_run.h"

namespace tarvo::plugin {
class Extractor;
}

struct TSLanguage;

namespace tarvo::bench {

// The figures one measurement reports; each benchmark fills the ones it
// measures and leaves the others zero.
struct CorpusCounts {
  size_t files = 0;    // parse: files parsed
  size_t bytes = 0;    // parse: bytes parsed
  size_t skipped = 0;  // parse: files read but left out unparsed
  size_t errors = 0;   // parse: trees holding an error or missing node
  size_t facts = 0;    // extract: facts returned
  double serial = 0;   // extract: seconds with at most one core busy
  size_t items = 0;    // a kind of the benchmark's own: what it made (the
                       // entries of an index, say)
};

// The child side's answer: prints the seconds and the counts for the parent
// to read back; returns the child's exit code. AnswerTimed times fn (which
// returns CorpusCounts) and answers with its figures.
int PrintMeasured(double seconds, const CorpusCounts& counts);
template <class Fn>
int AnswerTimed(Fn&& fn) {
  const auto start = std::chrono::steady_clock::now();
  const CorpusCounts counts = fn();
  return PrintMeasured(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), counts);
}

// Picks the grammar a file is parsed with, or nullptr to leave it out (as
// the extractor leaves out over-long minified or generated sources).
using GrammarFor = std::function<const TSLanguage*(const std::string& file, const std::string& src)>;

// The files the engine hands an extractor's Extract: those its walk keeps
// under the default configuration of a repository without a config file.
std::vector<std::string> EngineWalkFiles(const std::string& root);
// The files of the list that keep passes.
std::vector<std::string> FilesWhere(const std::vector<std::string>& files,
                                    const std::function<bool(std::string_view)>& keep);

// Reads every file under root and parses it with its grammar on all cores.
CorpusCounts ParseFiles(const std::string& root, const std::vector<std::string>& files, const GrammarFor& grammar);

// Adds up, while it runs, the intervals (sampled every few milliseconds) in
// which the process's processor time grew by at most one and a half cores'
// worth: what the serial steps between the parallel passes cost.
class OneCoreWatch {
 public:
  OneCoreWatch();
  ~OneCoreWatch();
  OneCoreWatch(const OneCoreWatch&) = delete;
  OneCoreWatch& operator=(const OneCoreWatch&) = delete;
  // Ends the watch; the seconds spent on one core.
  double Stop();

 private:
  std::atomic<bool> done_{false};
  double serial_ = 0;
  std::thread watcher_;
};

// Runs the extractor over the walked files under root: the facts it gives
// (0 on a failure) and its seconds on one core.
CorpusCounts ExtractCounts(plugin::Extractor& extractor, const std::string& root,
                           const std::vector<std::string>& walked);

// The best of the rounds of one child measurement: the lowest time taken
// inside the child, the run it came from and its counts.
struct Measured {
  ChildRun run;
  double seconds = 0;
  CorpusCounts counts;
};

struct CorpusRounds {
  std::string root;   // the corpus, absolute
  bool tarvo = false;  // --tarvo given: cold (and warm) were run
  unsigned cores = 0;
  Measured parse, extract;
  std::vector<Measured> own;  // the benchmark's own kinds, in their order
  ChildRun cold, warm;  // the best full `tarvo --generate` runs

  // What the ratios divide by: the parse time, or 1 where it is zero.
  double ParseBase() const { return parse.seconds > 0 ? parse.seconds : 1; }
};

struct CorpusBench {
  const char* name;  // "ts": tarvo_ts_bench, scratch HOME tarvo-ts-bench-PID
  bool warm = false;  // also run `tarvo --generate` again right after each cold one
  // The child side: one measurement of KIND ("parse", "extract", or a
  // kind of the benchmark's own) over root, answered with AnswerTimed.
  int (*measure)(const std::string& kind, const std::string& root) = nullptr;
  // Prints the report lines from the best rounds.
  void (*report)(const CorpusRounds& rounds) = nullptr;
  // Kinds of the benchmark's own that every round also measures, each in a
  // child of its own right after extract: the parts of Extract timed apart.
  std::vector<std::string> own{};
};

// The whole benchmark: the child side under --measure, else the usage, the
// rounds and the report. Returns the exit code.
int CorpusMain(int argc, char** argv, const CorpusBench& bench);

// "met" or "NOT met", for the goal lines.
const char* Met(bool met);

// Prints the head every report line starts with:
// "LABEL     W s wall (C s cpu), peak P MiB: ".
void PrintHead(const char* label, double wall, const ChildRun& run);

// Prints the parse line of a benchmark that counts the trees holding an
// error node: files, MB parsed, and those trees.
void PrintParseWithErrors(const CorpusRounds& rounds);

// Prints the parse line of an extractor benchmark: files, MB parsed and
// the MB/s on each core, the generated files left out where
// generated_left_out, and the trees holding an error node with their share.
void PrintParseRate(const CorpusRounds& rounds, bool generated_left_out = false);

// A part of Extract's share of it, in percent (0 where Extract took no time).
double ShareOfExtract(const Measured& part, const CorpusRounds& rounds);

// Prints the line of a cross-file pass timed apart: its facts, the modules
// (counts.items), its share of Extract and its seconds on one core.
void PrintCrossFile(const CorpusRounds& rounds, const Measured& cross);

// Prints the cold generate line with its goal where --tarvo ran it, then
// the peak memory of extract and generate against the 1 GiB goal.
void PrintGenerateAndPeak(const CorpusRounds& rounds, int within);

// Prints the extract line: facts, the ratio to the parse, the goal on that
// ratio where within > 0 ("(within 2x: met)"), and the seconds on one core
// where one_core.
void PrintExtract(const CorpusRounds& rounds, int within, bool one_core);

// Prints the line of a full generate run: its exit status and its ratio to
// the parse, with the goal on that ratio where within > 0.
void PrintGenerate(const char* label, const ChildRun& run, const CorpusRounds& rounds, int within = 0);

}  // namespace tarvo::bench
