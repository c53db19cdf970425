// The Kotlin extractor against tree-sitter alone, over a corpus of Kotlin
// from pinned Debian source packages (scripts/bench-corpus kotlin lays it
// out).
//
//   tarvo_kotlin_bench CORPUS [--tarvo BIN] [--repeat N]
//
// Measures, each in a child process of its own so that each peak memory is
// its own:
//   parse      read every Kotlin file that Extract is given (the engine's
//              walk with the default configuration) and parse it with the
//              Kotlin grammar on all cores, counting the trees that hold an
//              error or missing node;
//   extract    the extractor's whole Extract over the same walked files,
//              with the time during which at most one core was busy (the
//              merge after the file pass and the repository-wide steps);
//   probe      the source-root probe alone over the walked files, as
//              Extract runs it: it reads the head of every Kotlin file once
//              more before the file pass reads them whole, so it is worth
//              folding into the file pass only if it costs a good share of
//              Extract;
//   crossfile  the repository-wide steps alone (typed calls, IO
//              propagation, module facts) over a file pass made first,
//              untimed, with their time on one core;
//   generate   (with --tarvo) a full `tarvo --generate CORPUS`, cold: the
//              output directory is removed first, HOME is a scratch folder.
// Prints wall time (best of N), processor time and peak resident memory,
// the parse rate per core and the ratios to the parse and to Extract. The
// processor time and the peak are the whole child's: those of crossfile
// count the walk, the index, the probes and the file pass made before its
// clock starts.
#include <cstdio>
#include <string>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/extractors/jvmsrc/jvmsrc.h"
#include "internal/extractors/kotlinextractor/kotlin.h"
#include "internal/extractors/kotlinextractor/pipeline.h"
#include "internal/grammars/grammars.h"
#include "bench/corpus_bench.h"

namespace {

using namespace tarvo;
using bench::CorpusCounts;

// The probe's share of Extract above which reading each file's head within
// the file pass, instead of in a pass of its own, would save enough to be
// worth the coupling.
constexpr double kProbeShareWorthFolding = 0.1;

// The order of CorpusBench::own, which the report reads back.
enum Own : size_t { kProbe, kCrossFile };

CorpusCounts Parse(const std::string& root, const std::vector<std::string>& files) {
  return bench::ParseFiles(root, files, [](const std::string&, const std::string&) { return grammars::kotlin(); });
}

CorpusCounts Extract(const std::string& root, const std::vector<std::string>& input) {
  kotlinextractor::KotlinExtractor kotlin;
  return bench::ExtractCounts(kotlin, root, input);
}

// items: 1 when the probe found a source root, so that a corpus whose
// files it cannot place shows.
CorpusCounts Probe(const std::string& root, const std::vector<std::string>& input) {
  const std::string sourceRoot = kotlinextractor::detectKotlinSourceRoot(root, input);
  CorpusCounts c;
  c.files = static_cast<size_t>(std::count_if(input.begin(), input.end(), kotlinextractor::isKotlinFile));
  c.items = sourceRoot.empty() ? 0 : 1;
  return c;
}

// The index, the probes and the file pass are made before the clock starts:
// the file pass is what parse and extract already cover, the probe is
// probe's own.
int MeasureCrossFile(const std::string& root, const std::vector<std::string>& input) {
  const base::Context ctx;
  const jvmsrc::PackageLayout layout = jvmsrc::BuildPackageLayout(root, input);
  kotlinextractor::kotlinProbes probes = kotlinextractor::probeProject(root, input, layout.index);
  probes.pkgLayout = &layout;
  kotlinextractor::kotlinFilePass pass =
      kotlinextractor::runFilePass(ctx, root, bench::FilesWhere(input, kotlinextractor::isKotlinFile), probes);
  return bench::AnswerTimed([&] {
    bench::OneCoreWatch watch;
    kotlinextractor::runCrossFilePass(pass, layout);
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
    const std::vector<std::string> files = bench::FilesWhere(input, kotlinextractor::isKotlinFile);
    return bench::AnswerTimed([&] { return Parse(root, files); });
  }
  if (kind == "probe") return bench::AnswerTimed([&] { return Probe(root, input); });
  if (kind == "crossfile") return MeasureCrossFile(root, input);
  return bench::AnswerTimed([&] { return Extract(root, input); });
}

void Report(const bench::CorpusRounds& rounds) {
  bench::PrintParseRate(rounds);
  bench::PrintExtract(rounds, 2, true);

  const bench::Measured& probe = rounds.own[kProbe];
  const double probeShare = bench::ShareOfExtract(probe, rounds);
  bench::PrintHead("probe", probe.seconds, probe.run);
  std::printf("%zu Kotlin heads read, source root %s, %.1f%% of extract (worth folding over %.0f%%: %s)\n",
              probe.counts.files, probe.counts.items ? "found" : "none", probeShare, 100 * kProbeShareWorthFolding,
              probeShare > 100 * kProbeShareWorthFolding ? "yes" : "no");

  bench::PrintCrossFile(rounds, rounds.own[kCrossFile]);
  bench::PrintGenerateAndPeak(rounds, 3);
}

}  // namespace

int main(int argc, char** argv) {
  return tarvo::bench::CorpusMain(
      argc, argv, {.name = "kotlin", .measure = Measure, .report = Report, .own = {"probe", "crossfile"}});
}
