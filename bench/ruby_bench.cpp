// The Ruby extractor against tree-sitter alone, over a corpus of Ruby code
// from pinned Debian packages (scripts/bench-corpus ruby lays it out).
//
//   tarvo_ruby_bench CORPUS [--tarvo BIN] [--repeat N]
//
// Measures, each in a child process of its own so that each peak memory is
// its own:
//   parse     read every Ruby source file (the files Extract parses: by
//             name, or extension-less with a Ruby shebang line) and parse it
//             with the Ruby grammar on all cores;
//   extract   the extractor's whole Extract over the walked files;
//   generate  (with --tarvo) a full `tarvo --generate CORPUS`, cold: the
//             output directory is removed first, HOME is a scratch folder.
// Prints wall time (best of N), processor time and peak resident memory.
#include <tree_sitter/api.h>

#include <cstdio>
#include <string>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/rubyextractor/extractor.h"
#include "internal/extractors/rubyextractor/walker.h"
#include "bench/corpus_bench.h"

namespace {

using namespace tarvo;
using bench::CorpusCounts;

std::vector<std::string> RubyFiles(const std::string& root, const std::vector<std::string>& walked) {
  std::vector<std::string> out;
  for (const std::string& f : walked) {
    if (rubyextractor::isRubySourceFile(root, f)) out.push_back(f);
  }
  return out;
}

CorpusCounts Extract(const std::string& root, const std::vector<std::string>& walked) {
  rubyextractor::RubyExtractor rb;
  return bench::ExtractCounts(rb, root, walked);
}

// The walk and the choice of files are outside the timed part, as the
// engine walks once for every extractor.
int Measure(const std::string& kind, const std::string& root) {
  const std::vector<std::string> walked = detectnames::Walk(root);
  if (kind == "parse") {
    const std::vector<std::string> files = RubyFiles(root, walked);
    return bench::AnswerTimed([&] {
      return bench::ParseFiles(root, files, [](const std::string&, const std::string&) {
        return rubyextractor::rubyLanguage();
      });
    });
  }
  return bench::AnswerTimed([&] { return Extract(root, walked); });
}

void Report(const bench::CorpusRounds& rounds) {
  const CorpusCounts& parsed = rounds.parse.counts;
  bench::PrintHead("parse", rounds.parse.seconds, rounds.parse.run);
  std::printf("%zu files, %.1f MiB parsed\n", parsed.files, static_cast<double>(parsed.bytes) / (1 << 20));
  bench::PrintExtract(rounds, 0, false);
  if (rounds.tarvo) bench::PrintGenerate("generate", rounds.cold, rounds);
}

}  // namespace

int main(int argc, char** argv) {
  return tarvo::bench::CorpusMain(argc, argv, {.name = "ruby", .measure = Measure, .report = Report});
}
