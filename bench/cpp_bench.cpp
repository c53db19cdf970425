// The C and C++ extractor against tree-sitter alone, over a corpus of C and
// C++ sources, and the macro engine over the doubling-macro stress header.
//
//   tarvo_cpp_bench CORPUS [--tarvo BIN] [--repeat N]
//
// Measures, each in a child process of its own so that each peak memory is
// its own:
//   parse     read every file that Extract parses (the engine's walk with
//             the default configuration) and parse it on all cores with the
//             grammar its language picks (as Extract settles it);
//   extract   the extractor's whole Extract over the same walked files, with
//             the time during which at most one core was busy;
//   macro     the stress header alone: forty macros that each double their
//             argument, collected and expanded from the first;
//   generate  (with --tarvo) a full `tarvo --generate CORPUS`, cold.
// Prints wall time (best of N), processor time and peak resident memory,
// the parse rate per core and the ratios to the parse and to Extract.
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/corpus_bench.h"
#include "internal/extractors/cppextractor/cpp.h"
#include "internal/extractors/cppextractor/cppmacro.h"
#include "internal/grammars/grammars.h"

namespace {

using namespace tarvo;
using bench::CorpusCounts;

enum Own : size_t { kMacro };

int MeasureMacro() {
  std::string header;
  for (int i = 1; i <= 40; ++i) {
    header += "#define F" + std::to_string(i) + "(x) F" + std::to_string(i + 1) + "(x x)\n";
  }
  return bench::AnswerTimed([&] {
    cppextractor::macroTable table;
    cppextractor::collectMacros(header, table);
    const auto tokens = cppextractor::expandCall("F1", {"handler"}, table);
    CorpusCounts c;
    c.items = tokens ? tokens->size() : 0;
    return c;
  });
}

int Measure(const std::string& kind, const std::string& root) {
  if (kind == "macro") return MeasureMacro();
  const std::vector<std::string> input = bench::EngineWalkFiles(root);
  if (kind == "parse") {
    const std::vector<std::string> langs = cppextractor::fileLanguages(root, input);
    auto byFile = std::make_shared<std::unordered_map<std::string, std::string>>();
    for (size_t i = 0; i < input.size(); ++i) {
      if (!langs[i].empty()) byFile->emplace(input[i], langs[i]);
    }
    const std::vector<std::string> files =
        bench::FilesWhere(input, [&](std::string_view f) { return byFile->contains(std::string(f)); });
    return bench::AnswerTimed([&] {
      return bench::ParseFiles(root, files, [byFile](const std::string& file, const std::string&) {
        return byFile->at(file) == "c" ? grammars::c() : grammars::cpp();
      });
    });
  }
  return bench::AnswerTimed([&] {
    cppextractor::CppExtractor cpp;
    return bench::ExtractCounts(cpp, root, input);
  });
}

void Report(const bench::CorpusRounds& rounds) {
  bench::PrintParseRate(rounds);
  bench::PrintExtract(rounds, 2, true);
  const bench::Measured& macro = rounds.own[kMacro];
  bench::PrintHead("macro", macro.seconds, macro.run);
  std::printf("%zu tokens from the doubling chain (under 1 s: %s)\n", macro.counts.items,
              bench::Met(macro.seconds < 1.0));
  bench::PrintGenerateAndPeak(rounds, 3);
}

}  // namespace

int main(int argc, char** argv) {
  return tarvo::bench::CorpusMain(argc, argv, {.name = "cpp", .measure = Measure, .report = Report, .own = {"macro"}});
}
