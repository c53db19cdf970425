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
//   generate   (with --tarvo) a full `tarvo --generate CORPUS`, cold: the
//              output directory is removed first, HOME is a scratch folder.
// Prints wall time (best of N), processor time and peak resident memory,
// the parse rate per core and the ratios to the parse and to Extract. The
// processor time and the peak are the whole child's: those of crossfile
// count the work made before its clock starts.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/extractors/phpextractor/passes.h"
#include "internal/extractors/phpextractor/php.h"
#include "internal/grammars/grammars.h"
#include "bench/corpus_bench.h"

namespace {

using namespace tarvo;
using bench::CorpusCounts;

// The order of CorpusBench::own, which the report reads back.
enum Own : size_t { kCrossFile };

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
  return bench::AnswerTimed([&] {
    phpextractor::PHPExtractor php;
    return bench::ExtractCounts(php, root, input);
  });
}

void Report(const bench::CorpusRounds& rounds) {
  bench::PrintParseRate(rounds);
  bench::PrintExtract(rounds, 2, true);
  bench::PrintCrossFile(rounds, rounds.own[kCrossFile]);
  bench::PrintGenerateAndPeak(rounds, 3);
}

}  // namespace

int main(int argc, char** argv) {
  return tarvo::bench::CorpusMain(argc, argv,
                                  {.name = "php", .measure = Measure, .report = Report, .own = {"crossfile"}});
}
