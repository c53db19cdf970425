// The .NET extractor against tree-sitter alone, over a corpus of C# from
// pinned Debian source packages (scripts/bench-corpus dotnet lays it out).
//
//   tarvo_dotnet_bench CORPUS [--tarvo BIN] [--repeat N]
//
// Measures, each in a child process of its own so that each peak memory is
// its own:
//   parse     read every C# file that Extract is given (the engine's walk
//             with the default configuration, whose ignore globs leave out
//             the test and build-output paths) and parse those that are not
//             generated sources (as Extract skips them) with the C# grammar
//             on all cores, counting the trees that hold an error or missing
//             node;
//   extract   the extractor's whole Extract over the same walked files,
//             with the time during which at most one core was busy (the
//             merges after the parallel passes and the repository-wide
//             steps);
//   generate  (with --tarvo) a full `tarvo --generate CORPUS`, cold: the
//             output directory is removed first, HOME is a scratch folder.
// Prints wall time (best of N), processor time and peak resident memory,
// the parse rate per core and the ratios to the parse.
#include <tree_sitter/api.h>

#include <cstdio>
#include <string>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/extractors/dotnetextractor/crossfile.h"
#include "internal/extractors/dotnetextractor/dotnet.h"
#include "internal/grammars/grammars.h"
#include "bench/corpus_bench.h"

namespace {

using namespace tarvo;
using bench::CorpusCounts;


// Each file is read and checked for generated source inside the timed part,
// as Extract does both before it parses; the generated ones are counted as
// skipped.
CorpusCounts Parse(const std::string& root, const std::vector<std::string>& files) {
  return bench::ParseFiles(root, files, [](const std::string& file, const std::string& src) -> const TSLanguage* {
    if (dotnetextractor::isGeneratedSource(file, src)) return nullptr;
    return grammars::c_sharp();
  });
}

CorpusCounts Extract(const std::string& root, const std::vector<std::string>& input) {
  dotnetextractor::CSharpExtractor dotnet;
  return bench::ExtractCounts(dotnet, root, input);
}

// The walk and the choice of files are outside the timed part, as the
// engine walks once for every extractor.
int Measure(const std::string& kind, const std::string& root) {
  const std::vector<std::string> input = bench::EngineWalkFiles(root);
  if (kind == "parse") {
    const std::vector<std::string> files = bench::FilesWhere(input, dotnetextractor::isCSharpFile);
    return bench::AnswerTimed([&] { return Parse(root, files); });
  }
  return bench::AnswerTimed([&] { return Extract(root, input); });
}

void Report(const bench::CorpusRounds& rounds) {
  bench::PrintParseRate(rounds, true);
  bench::PrintExtract(rounds, 2, true);
  bench::PrintGenerateAndPeak(rounds, 3);
}

}  // namespace

int main(int argc, char** argv) {
  return tarvo::bench::CorpusMain(argc, argv, {.name = "dotnet", .measure = Measure, .report = Report});
}
