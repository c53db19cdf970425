// The Scala extractor against tree-sitter alone, over a corpus of Scala from
// a pinned Debian source package (scripts/bench-corpus scala lays it out).
//
//   tarvo_scala_bench CORPUS [--tarvo BIN] [--repeat N]
//
// Measures, each in a child process of its own so that each peak memory is
// its own:
//   parse         read every Scala file that Extract is given (the engine's
//                 walk with the default configuration) and parse it with
//                 the Scala grammar on all cores, counting the trees that
//                 hold an error or missing node;
//   extract       the extractor's whole Extract over the same walked files,
//                 with the time during which at most one core was busy (the
//                 merge after the file pass and the repository-wide steps);
//   dsl           the DSL recognisers alone (Pekko/Akka and http4s routes,
//                 HTTP clients, Slick tables, topic constants) on all cores,
//                 over trees parsed first, untimed;
//   canonicalize  the cross-file target rewrite alone, over a file pass made
//                 first, untimed, with its time on one core;
//   generate      (with --tarvo) a full `tarvo --generate CORPUS`, cold: the
//                 output directory is removed first, HOME is a scratch
//                 folder.
// Prints wall time (best of N), processor time and peak resident memory,
// the parse rate per core and the ratios to the parse and to Extract. The
// processor time and the peak are the whole child's: those of dsl and
// canonicalize count the work made before their clocks start.
#include <cstdio>
#include <string>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/extractors/jvmsrc/jvmsrc.h"
#include "internal/extractors/scalaextractor/pipeline.h"
#include "internal/extractors/scalaextractor/scala.h"
#include "internal/factpath/factpath.h"
#include "internal/grammars/grammars.h"
#include "internal/parallel/map_files.h"
#include "bench/corpus_bench.h"

namespace {

using namespace tarvo;
using bench::CorpusCounts;

// The order of CorpusBench::own, which the report reads back.
enum Own : size_t { kDsl, kCanonicalize };

CorpusCounts Parse(const std::string& root, const std::vector<std::string>& files) {
  return bench::ParseFiles(root, files, [](const std::string&, const std::string&) { return grammars::scala(); });
}

CorpusCounts Extract(const std::string& root, const std::vector<std::string>& input) {
  scalaextractor::ScalaExtractor scala;
  return bench::ExtractCounts(scala, root, input);
}

// One file read and parsed before the clock starts.
struct ParsedFile {
  std::string rel;
  std::string src;
  tsutil::ParsedSource tree;
};

int MeasureDsl(const std::string& root, const std::vector<std::string>& input) {
  const std::vector<std::string> files = bench::FilesWhere(input, scalaextractor::isScalaFile);
  std::vector<ParsedFile> parsed = parallel::MapFiles(base::Context(), files, [&](const std::string& rel) {
    ParsedFile p;
    p.rel = rel;
    auto src = factpath::ReadInRoot(root, rel);
    if (src.ok()) p.src = std::move(*src);
    return p;
  });
  // Parsed apart from the read, so that each tree points into its own
  // settled source.
  parallel::ForEachChunk(parsed.size(), 64, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) parsed[i].tree = scalaextractor::parseScala(parsed[i].src);
  });
  return bench::AnswerTimed([&] {
    std::vector<size_t> made(parsed.size());
    parallel::ForEachChunk(parsed.size(), 16, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        if (!parsed[i].tree.ok()) continue;
        made[i] = scalaextractor::dslFactsFrom(parsed[i].tree.root(), parsed[i].src, parsed[i].rel).size();
      }
    });
    CorpusCounts c;
    c.files = parsed.size();
    for (const size_t n : made) c.facts += n;
    return c;
  });
}

// The index, the file pass and the Play routes are made before the clock
// starts, as Extract makes them before the rewrite.
int MeasureCanonicalize(const std::string& root, const std::vector<std::string>& input) {
  const jvmsrc::PackageIndex index = jvmsrc::BuildPackageIndex(root, input);
  scalaextractor::scalaFilePass pass = scalaextractor::runFilePass(
      base::Context(), root, bench::FilesWhere(input, scalaextractor::isScalaFile));
  for (facts::Fact& f : scalaextractor::extractPlayRoutes(root)) pass.facts.push_back(std::move(f));
  return bench::AnswerTimed([&] {
    bench::OneCoreWatch watch;
    scalaextractor::canonicalizeTargets(pass.facts, index, pass.filePackages);
    CorpusCounts c;
    c.serial = watch.Stop();
    c.facts = pass.facts.size();
    c.items = pass.filePackages.size();
    return c;
  });
}

// The walk and the choice of files are outside the timed part, as the
// engine walks once for every extractor.
int Measure(const std::string& kind, const std::string& root) {
  const std::vector<std::string> input = bench::EngineWalkFiles(root);
  if (kind == "parse") {
    const std::vector<std::string> files = bench::FilesWhere(input, scalaextractor::isScalaFile);
    return bench::AnswerTimed([&] { return Parse(root, files); });
  }
  if (kind == "dsl") return MeasureDsl(root, input);
  if (kind == "canonicalize") return MeasureCanonicalize(root, input);
  return bench::AnswerTimed([&] { return Extract(root, input); });
}

void Report(const bench::CorpusRounds& rounds) {
  bench::PrintParseRate(rounds);
  bench::PrintExtract(rounds, 2, true);

  const bench::Measured& dsl = rounds.own[kDsl];
  bench::PrintHead("dsl", dsl.seconds, dsl.run);
  std::printf("%zu facts from %zu files, %.1f%% of extract\n", dsl.counts.facts, dsl.counts.files,
              bench::ShareOfExtract(dsl, rounds));

  const bench::Measured& canon = rounds.own[kCanonicalize];
  bench::PrintHead("canon", canon.seconds, canon.run);
  std::printf("%zu facts, %zu files with a package, %.1f%% of extract, %.3f s (%.0f%%) on one core\n",
              canon.counts.facts, canon.counts.items, bench::ShareOfExtract(canon, rounds), canon.counts.serial,
              canon.seconds > 0 ? 100 * canon.counts.serial / canon.seconds : 0);

  bench::PrintGenerateAndPeak(rounds, 3);
}

}  // namespace

int main(int argc, char** argv) {
  return tarvo::bench::CorpusMain(
      argc, argv, {.name = "scala", .measure = Measure, .report = Report, .own = {"dsl", "canonicalize"}});
}
