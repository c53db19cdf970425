// The Java extractor against tree-sitter alone, over a corpus of Java from
// pinned Debian source packages (scripts/bench-corpus java lays it out).
//
//   tarvo_java_bench CORPUS [--tarvo BIN] [--repeat N]
//
// Measures, each in a child process of its own so that each peak memory is
// its own:
//   parse      read every Java file that Extract is given (the engine's walk
//              with the default configuration) and parse it with the Java
//              grammar on all cores, counting the trees that hold an error
//              or missing node;
//   extract    the extractor's whole Extract over the same walked files,
//              with the time during which at most one core was busy (the
//              merge after the file pass and the repository-wide steps);
//   index      the JVM package index alone over the walked files, as
//              Extract builds it: it is worth sharing between the JVM
//              extractors only if it costs more than a tenth of Extract;
//   crossfile  the repository-wide steps alone (canonicalisation and
//              imports, table constants, typed calls, IO propagation,
//              service-provider references, module facts) over a file pass
//              made first, untimed, with their time on one core;
//   generate   (with --tarvo) a full `tarvo --generate CORPUS`, cold: the
//              output directory is removed first, HOME is a scratch folder.
// Prints wall time (best of N), processor time and peak resident memory,
// the parse rate per core and the ratios to the parse and to Extract. The
// processor time and the peak are the whole child's: those of crossfile
// count the walk, the index and the file pass made before its clock starts.
#include <tree_sitter/api.h>

#include <cstdio>
#include <string>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/extractors/javaextractor/crossfile.h"
#include "internal/extractors/javaextractor/java.h"
#include "internal/extractors/jvmsrc/jvmsrc.h"
#include "internal/grammars/grammars.h"
#include "bench/corpus_bench.h"

namespace {

using namespace tarvo;
using bench::CorpusCounts;

// The index's share of Extract above which one index built for every JVM
// extractor would save enough to be worth sharing.
constexpr double kIndexShareWorthSharing = 0.1;

// The order of CorpusBench::own, which the report reads back.
enum Own : size_t { kIndex, kCrossFile };

CorpusCounts Parse(const std::string& root, const std::vector<std::string>& files) {
  return bench::ParseFiles(root, files, [](const std::string&, const std::string&) { return grammars::java(); });
}

CorpusCounts Extract(const std::string& root, const std::vector<std::string>& input) {
  javaextractor::JavaExtractor java;
  return bench::ExtractCounts(java, root, input);
}

CorpusCounts Index(const std::string& root, const std::vector<std::string>& input) {
  const jvmsrc::PackageIndex index = jvmsrc::BuildPackageIndex(root, input);
  CorpusCounts c;
  c.files = static_cast<size_t>(std::count_if(input.begin(), input.end(), jvmsrc::isJVMSource));
  c.items = index.size();
  return c;
}

// The file pass and the index are made before the clock starts: the first
// is what parse and extract already cover, the second is index's own.
int MeasureCrossFile(const std::string& root, const std::vector<std::string>& input) {
  const base::Context ctx;
  const jvmsrc::PackageLayout layout = jvmsrc::BuildPackageLayout(root, input);
  javaextractor::javaFilePass pass =
      javaextractor::runFilePass(ctx, root, bench::FilesWhere(input, javaextractor::isJavaFile));
  return bench::AnswerTimed([&] {
    bench::OneCoreWatch watch;
    javaextractor::runCrossFilePasses(pass, root, input, layout);
    javaextractor::appendModuleFacts(pass.facts, pass.dirs);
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
    const std::vector<std::string> files = bench::FilesWhere(input, javaextractor::isJavaFile);
    return bench::AnswerTimed([&] { return Parse(root, files); });
  }
  if (kind == "index") return bench::AnswerTimed([&] { return Index(root, input); });
  if (kind == "crossfile") return MeasureCrossFile(root, input);
  return bench::AnswerTimed([&] { return Extract(root, input); });
}

void Report(const bench::CorpusRounds& rounds) {
  bench::PrintParseRate(rounds);
  bench::PrintExtract(rounds, 2, true);

  const bench::Measured& index = rounds.own[kIndex];
  const double indexShare = bench::ShareOfExtract(index, rounds);
  bench::PrintHead("index", index.seconds, index.run);
  std::printf("%zu JVM sources, %zu packages, %.1f%% of extract (worth sharing over %.0f%%: %s)\n", index.counts.files,
              index.counts.items, indexShare, 100 * kIndexShareWorthSharing,
              indexShare > 100 * kIndexShareWorthSharing ? "yes" : "no");

  bench::PrintCrossFile(rounds, rounds.own[kCrossFile]);
  bench::PrintGenerateAndPeak(rounds, 3);
}

}  // namespace

int main(int argc, char** argv) {
  return tarvo::bench::CorpusMain(
      argc, argv, {.name = "java", .measure = Measure, .report = Report, .own = {"index", "crossfile"}});
}
