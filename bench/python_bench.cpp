// The Python extractor against tree-sitter alone, over a corpus of Python
// code from pinned Debian packages (scripts/bench-corpus python lays it out).
//
//   tarvo_python_bench CORPUS [--tarvo BIN] [--repeat N]
//
// Measures, each in a child process of its own so that each peak memory is
// its own:
//   parse     read every Python source file that Extract is given (walked,
//             ".py", test paths left out as the engine leaves them out) and
//             parse it with the Python grammar on all cores, counting the
//             trees that hold an error node;
//   extract   the extractor's whole Extract over the walked non-test files,
//             with the time during which at most one core was busy: the
//             cross-file passes run on the calling thread, so this is their
//             share (plus the tail of the parallel file map);
//   generate  (with --tarvo) a full `tarvo --generate CORPUS`, cold: the
//             output directory is removed first, HOME is a scratch folder.
// Prints wall time (best of N), processor time and peak resident memory.
#include <tree_sitter/api.h>

#include <cstdio>
#include <string>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/pythonextractor/python.h"
#include "internal/facts/vocab.h"
#include "internal/grammars/grammars.h"
#include "bench/corpus_bench.h"

namespace {

using namespace tarvo;
using bench::CorpusCounts;

// The files the engine hands Extract: every walked file but the test paths.
std::vector<std::string> ExtractInput(const std::vector<std::string>& walked) {
  std::vector<std::string> out;
  for (const std::string& f : walked) {
    if (!facts::IsTestPath(f)) out.push_back(f);
  }
  return out;
}

std::vector<std::string> PythonFiles(const std::vector<std::string>& input) {
  pythonextractor::PythonExtractor py;
  std::vector<std::string> out;
  for (const std::string& f : input) {
    if (py.OwnsFile(f)) out.push_back(f);
  }
  return out;
}

// The cross-file passes run on the calling thread, so the time on one core
// is their share (plus the tail of the parallel file map).
CorpusCounts Extract(const std::string& root, const std::vector<std::string>& input) {
  pythonextractor::PythonExtractor py;
  return bench::ExtractCounts(py, root, input);
}

// The walk and the choice of files are outside the timed part, as the
// engine walks once for every extractor.
int Measure(const std::string& kind, const std::string& root) {
  const std::vector<std::string> input = ExtractInput(detectnames::Walk(root));
  if (kind == "parse") {
    const std::vector<std::string> files = PythonFiles(input);
    return bench::AnswerTimed([&] {
      return bench::ParseFiles(root, files, [](const std::string&, const std::string&) { return grammars::python(); });
    });
  }
  return bench::AnswerTimed([&] { return Extract(root, input); });
}

void Report(const bench::CorpusRounds& rounds) {
  bench::PrintParseWithErrors(rounds);
  bench::PrintExtract(rounds, 0, true);
  if (rounds.tarvo) bench::PrintGenerate("generate", rounds.cold, rounds);
}

}  // namespace

int main(int argc, char** argv) {
  return tarvo::bench::CorpusMain(argc, argv, {.name = "python", .measure = Measure, .report = Report});
}
