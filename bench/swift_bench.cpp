// The Swift extractor against tree-sitter alone, over a corpus of Swift
// from pinned npm packages of iOS native modules and a seeded generated
// iOS monorepo (scripts/bench-corpus swift lays it out).
//
//   tarvo_swift_bench CORPUS [--tarvo BIN] [--repeat N]
//
// Measures, each in a child process of its own so that each peak memory is
// its own:
//   parse      read every Swift file that Extract is given (the engine's
//              walk with the default configuration), blank its compilation
//              directives as the extractor does and parse it with the Swift
//              grammar on all cores, counting the trees that hold an error
//              or missing node;
//   extract    the extractor's whole Extract over the same walked files,
//              with the time during which at most one core was busy;
//   callsites  the endpoint wrapper and call-site pass alone, over every
//              Swift file of the walk, with its time on one core;
//   generate   (with --tarvo) a full `tarvo --generate CORPUS`, cold: the
//              output directory is removed first, HOME is a scratch folder.
// Prints wall time (best of N), processor time and peak resident memory,
// the parse rate per core and the ratios to the parse and to Extract.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/corpus_bench.h"
#include "internal/base/cancel.h"
#include "internal/extractors/swiftextractor/pipeline.h"
#include "internal/extractors/swiftextractor/swift.h"
#include "internal/extractors/swiftextractor/walker.h"
#include "internal/factpath/factpath.h"
#include "internal/parallel/map_files.h"

namespace {

using namespace tarvo;
using bench::CorpusCounts;

enum Own : size_t { kCallSites };

int Measure(const std::string& kind, const std::string& root) {
  const std::vector<std::string> input = bench::EngineWalkFiles(root);
  const std::vector<std::string> files = bench::FilesWhere(input, swiftextractor::isSwiftFile);
  if (kind == "parse") {
    return bench::AnswerTimed([&] {
      struct parsed {
        size_t bytes = 0;
        bool error = false;
      };
      const std::vector<parsed> results = parallel::MapFiles(base::Context(), files, [&](const std::string& rel) {
        parsed p;
        auto src = factpath::ReadInRoot(root, rel);
        if (!src.ok()) return p;
        p.bytes = src->size();
        const swiftextractor::blankedSource blanked = swiftextractor::blankDirectives(*src);
        const tsutil::ParsedSource tree = swiftextractor::parseSwift(blanked.text);
        p.error = !tree.ok() || ts_node_has_error(tree.root());
        return p;
      });
      CorpusCounts c;
      c.files = results.size();
      for (const parsed& p : results) {
        c.bytes += p.bytes;
        c.errors += p.error;
      }
      return c;
    });
  }
  if (kind == "callsites") {
    return bench::AnswerTimed([&] {
      bench::OneCoreWatch watch;
      const auto facts = swiftextractor::extractCallSiteEndpointFacts(
          base::Context(), root, input, "", [](std::string_view p) { return swiftextractor::slashDir(p); });
      CorpusCounts c;
      c.serial = watch.Stop();
      c.files = files.size();
      c.facts = facts.size();
      return c;
    });
  }
  return bench::AnswerTimed([&] {
    swiftextractor::SwiftExtractor swift;
    return bench::ExtractCounts(swift, root, input);
  });
}

void Report(const bench::CorpusRounds& rounds) {
  bench::PrintParseRate(rounds);
  bench::PrintExtract(rounds, 2, true);
  const bench::Measured& sites = rounds.own[kCallSites];
  bench::PrintHead("sites", sites.seconds, sites.run);
  std::printf("%zu routes from %zu files, %.1f%% of extract, %.3f s on one core\n", sites.counts.facts,
              sites.counts.files, bench::ShareOfExtract(sites, rounds), sites.counts.serial);
  bench::PrintGenerateAndPeak(rounds, 3);
}

}  // namespace

int main(int argc, char** argv) {
  return tarvo::bench::CorpusMain(argc, argv,
                                  {.name = "swift", .measure = Measure, .report = Report, .own = {"callsites"}});
}
