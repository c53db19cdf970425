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
#include <tree_sitter/api.h>

#include <cstdio>
#include <string>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/filerefs.h"
#include "internal/extractors/tsextractor/fsroutes.h"
#include "bench/corpus_bench.h"

namespace {

using namespace tarvo;
using bench::CorpusCounts;

std::vector<std::string> TSFiles(const std::vector<std::string>& walked) {
  std::vector<std::string> out;
  for (const std::string& f : walked) {
    if (tsextractor::isTypeScriptFile(f)) out.push_back(f);
  }
  return out;
}

// The files Extract would parse: those with an over-long minified line are
// left out the same way.
CorpusCounts Parse(const std::string& root, const std::vector<std::string>& files) {
  return bench::ParseFiles(root, files, [](const std::string& file, const std::string& src) -> const TSLanguage* {
    if (sourceguard::Judge(file, src, tsextractor::kTSSourceLimits) != sourceguard::Verdict::kRead) return nullptr;
    return tsextractor::tsGrammarLanguage(tsextractor::tsxFile(file));
  });
}

CorpusCounts Extract(const std::string& root, const std::vector<std::string>& walked) {
  tsextractor::TSExtractor ts;
  return bench::ExtractCounts(ts, root, walked);
}

int Measure(const std::string& kind, const std::string& root) {
  const std::vector<std::string> walked = detectnames::Walk(root);
  return bench::AnswerTimed([&] { return kind == "parse" ? Parse(root, TSFiles(walked)) : Extract(root, walked); });
}

void Report(const bench::CorpusRounds& rounds) {
  const CorpusCounts& parsed = rounds.parse.counts;
  bench::PrintHead("parse", rounds.parse.seconds, rounds.parse.run);
  std::printf("%zu files, %.1f MiB parsed, %zu skipped\n", parsed.files, static_cast<double>(parsed.bytes) / (1 << 20),
              parsed.skipped);
  bench::PrintExtract(rounds, 0, false);
  if (rounds.tarvo) {
    bench::PrintGenerate("generate", rounds.cold, rounds);
    bench::PrintGenerate("warm", rounds.warm, rounds);
  }
}

}  // namespace

int main(int argc, char** argv) {
  return tarvo::bench::CorpusMain(argc, argv, {.name = "ts", .warm = true, .measure = Measure, .report = Report});
}
