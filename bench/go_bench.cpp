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
#include <tree_sitter/api.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/goextractor/go.h"
#include "internal/facts/vocab.h"
#include "internal/grammars/grammars.h"
#include "bench/corpus_bench.h"

namespace {

using namespace tarvo;
using bench::CorpusCounts;

// The files the engine hands Extract: every walked file but the test paths;
// Extract reads only their ".go" files (go.mod is read apart).
std::vector<std::string> GoInput(const std::vector<std::string>& walked, bool go_only) {
  std::vector<std::string> out;
  for (const std::string& f : walked) {
    if (!facts::IsTestPath(f) && (!go_only || f.ends_with(".go"))) out.push_back(f);
  }
  return out;
}

CorpusCounts Extract(const std::string& root, const std::vector<std::string>& input, bool keep_trees) {
  bench::OneCoreWatch watch;
  goextractor::goRunOptions options;
  if (keep_trees) options.treeBudget = SIZE_MAX;
  goextractor::goRunResult run = goextractor::goExtract(base::Context(), root, input, options);
  CorpusCounts c;
  c.serial = watch.Stop();
  c.facts = run.err ? 0 : run.facts.size();
  return c;
}

// The walk and the choice of files are outside the timed part, as the
// engine walks once for every extractor.
int Measure(const std::string& kind, const std::string& root) {
  const std::vector<std::string> walked = detectnames::Walk(root);
  if (kind == "parse") {
    const std::vector<std::string> files = GoInput(walked, true);
    return bench::AnswerTimed([&] {
      return bench::ParseFiles(root, files, [](const std::string&, const std::string&) { return grammars::go(); });
    });
  }
  const std::vector<std::string> input = GoInput(walked, false);
  return bench::AnswerTimed([&] { return Extract(root, input, kind == "extract-keep"); });
}

void Report(const bench::CorpusRounds& rounds) {
  bench::PrintParseWithErrors(rounds);
  bench::PrintExtract(rounds, 0, true);
  if (rounds.tarvo) bench::PrintGenerate("generate", rounds.cold, rounds);
}

}  // namespace

int main(int argc, char** argv) {
  return tarvo::bench::CorpusMain(argc, argv, {.name = "go", .measure = Measure, .report = Report});
}
