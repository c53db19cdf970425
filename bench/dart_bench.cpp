// The Dart extractor against tree-sitter alone, over the generated Flutter
// monorepo that scripts/bench-corpus dart lays out (no package archive
// ships Dart sources).
//
//   tarvo_dart_bench CORPUS [--tarvo BIN] [--repeat N]
//
// Measures, each in a child process of its own so that each peak memory is
// its own:
//   parse      read every Dart file that Extract walks (the engine's walk
//              with the default configuration, generated files left out)
//              and parse it with the Dart grammar on all cores, counting the
//              trees that hold an error or missing node;
//   extract    the extractor's whole Extract over the same walked files,
//              with the time during which at most one core was busy (the
//              merge and the repository-wide passes);
//   crossfile  the merge, the repository-wide passes and the module facts
//              alone, over a file pass made first, untimed;
//   io         IO propagation alone over a chain of 20,000 functions listed
//              in reverse order of their calls, the last one doing IO;
//   generate   (with --tarvo) a full `tarvo --generate CORPUS`, cold.
// Prints wall time (best of N), processor time and peak resident memory,
// the parse rate per core and the ratios to the parse.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/corpus_bench.h"
#include "internal/base/cancel.h"
#include "internal/extractors/dartextractor/driver.h"
#include "internal/extractors/dartextractor/resolve.h"
#include "internal/extractors/dartextractor/walker.h"
#include "internal/grammars/grammars.h"

namespace {

using namespace tarvo;
using bench::CorpusCounts;

// The order of CorpusBench::own, which the report reads back.
enum Own : size_t { kCrossFile, kIO };

constexpr int kChain = 20000;

int MeasureCrossFile(const std::string& root, const std::vector<std::string>& input) {
  const std::vector<std::string> files = dartextractor::dartFilesOf(input);
  const dartextractor::packageIndex index =
      dartextractor::buildPackageIndex(root, dartextractor::scanPubspecs(root));
  sourceguard::Guard guard("[dart-extractor]", "dart:source_files");
  std::vector<dartextractor::fileResult> results =
      dartextractor::runFilePass(base::Context(), root, files, index, guard);
  return bench::AnswerTimed([&] {
    bench::OneCoreWatch watch;
    const plugin::FactList facts = dartextractor::runCrossFilePasses(std::move(results), files, index);
    CorpusCounts c;
    c.serial = watch.Stop();
    c.facts = facts.size();
    c.items = static_cast<size_t>(std::count_if(facts.begin(), facts.end(),
                                                [](const facts::Fact& f) { return f.kind == "module"; }));
    return c;
  });
}

int MeasureIO() {
  dartextractor::FactVec facts;
  facts.reserve(kChain);
  for (int i = 0; i < kChain; ++i) {
    facts::Fact f;
    f.kind = "symbol";
    f.name = "lib.f" + std::to_string(i);
    if (i + 1 < kChain) {
      f.AddRelation("calls", "lib.f" + std::to_string(i + 1));
    } else {
      f.SetProp("io_direct", true);
    }
    facts.push_back(std::move(f));
  }
  std::reverse(facts.begin(), facts.end());
  return bench::AnswerTimed([&] {
    dartextractor::computeDartPerformsIO(facts);
    CorpusCounts c;
    c.facts = facts.size();
    for (const facts::Fact& f : facts) c.items += f.PropBool("performs_io");
    return c;
  });
}

int Measure(const std::string& kind, const std::string& root) {
  if (kind == "io") return MeasureIO();
  const std::vector<std::string> input = bench::EngineWalkFiles(root);
  if (kind == "parse") {
    const std::vector<std::string> files = bench::FilesWhere(input, dartextractor::isDartFile);
    return bench::AnswerTimed([&] {
      return bench::ParseFiles(root, files, [](const std::string& file, const std::string&) {
        return dartextractor::isGeneratedDart(file) ? nullptr : grammars::dart();
      });
    });
  }
  if (kind == "crossfile") return MeasureCrossFile(root, input);
  return bench::AnswerTimed([&] {
    dartextractor::DartExtractor dart;
    return bench::ExtractCounts(dart, root, input);
  });
}

void Report(const bench::CorpusRounds& rounds) {
  bench::PrintParseRate(rounds, true);
  bench::PrintExtract(rounds, 2, true);
  bench::PrintCrossFile(rounds, rounds.own[kCrossFile]);
  const bench::Measured& io = rounds.own[kIO];
  bench::PrintHead("io", io.seconds, io.run);
  std::printf("%zu of %zu symbols marked along a reversed chain (under 1 s: %s)\n", io.counts.items, io.counts.facts,
              bench::Met(io.seconds < 1.0));
  bench::PrintGenerateAndPeak(rounds, 3);
}

}  // namespace

int main(int argc, char** argv) {
  return tarvo::bench::CorpusMain(argc, argv,
                                  {.name = "dart", .measure = Measure, .report = Report, .own = {"crossfile", "io"}});
}
