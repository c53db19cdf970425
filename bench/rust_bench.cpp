// The Rust extractor against tree-sitter alone, over a corpus of Rust from
// pinned Debian crate packages (scripts/bench-corpus rust lays it out), and
// the Axum prefix composition over a seeded generated router graph.
//
//   tarvo_rust_bench CORPUS [--tarvo BIN] [--repeat N]
//
// Measures, each in a child process of its own so that each peak memory is
// its own:
//   parse     read every Rust file that Extract is given (the engine's walk
//             with the default configuration) and parse it with the Rust
//             grammar on all cores, counting the trees that hold an error or
//             missing node;
//   extract   the extractor's whole Extract over the same walked files, with
//             the time during which at most one core was busy;
//   compose   the nest-prefix composition alone over a generated graph of
//             10,000 builders in 3,000 files (a tree of nests resolved by
//             module stem and within files, with some builders nested twice
//             and some nests back onto their own chain), two routes a
//             builder; the graph is made first, untimed;
//   generate  (with --tarvo) a full `tarvo --generate CORPUS`, cold.
// Prints wall time (best of N), processor time and peak resident memory,
// the parse rate per core and the ratios to the parse and to Extract.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/corpus_bench.h"
#include "internal/extractors/rustextractor/rust.h"
#include "internal/extractors/rustextractor/walker.h"
#include "internal/grammars/grammars.h"

namespace {

using namespace tarvo;
using bench::CorpusCounts;

enum Own : size_t { kCompose };

constexpr size_t kBuilders = 10000;
constexpr size_t kFiles = 3000;

// The seeded router graph: builder j lies in file j % kFiles (so a file
// holds three or four builders, rows 10 apart) and is nested by one earlier
// builder; one in twenty is nested by a second one, one in a hundred nests
// an ancestor back.
struct routerGraph {
  std::vector<rustextractor::axumBuilder> builders;
  rustextractor::FactVec routes;
};

routerGraph generateRouterGraph() {
  std::mt19937 rng(20240611);
  routerGraph g;
  g.builders.resize(kBuilders);
  std::vector<size_t> parent(kBuilders, 0);
  auto fileOf = [](size_t j) { return "svc/m" + std::to_string(j % kFiles) + ".rs"; };
  for (size_t j = 0; j < kBuilders; ++j) {
    rustextractor::axumBuilder& b = g.builders[j];
    b.relFile = fileOf(j);
    b.fnName = "b" + std::to_string(j);
    b.startRow = static_cast<uint32_t>((j / kFiles) * 10);
    b.endRow = b.startRow + 8;
  }
  auto nestOf = [&](size_t from, size_t to) {
    const bool same = g.builders[from].relFile == g.builders[to].relFile;
    return rustextractor::axumNest{"/n" + std::to_string(to), g.builders[to].fnName,
                                   same ? "" : "m" + std::to_string(to % kFiles), same};
  };
  for (size_t j = 100; j < kBuilders; ++j) {
    const size_t p = std::uniform_int_distribution<size_t>(j > 400 ? j - 400 : 0, j - 1)(rng);
    parent[j] = p;
    g.builders[p].nests.push_back(nestOf(p, j));
    if (rng() % 20 == 0) {
      const size_t q = std::uniform_int_distribution<size_t>(0, j - 1)(rng);
      if (q != p) g.builders[q].nests.push_back(nestOf(q, j));
    }
    if (rng() % 100 == 0 && parent[p] != 0) g.builders[j].nests.push_back(nestOf(j, parent[p]));
  }
  for (const rustextractor::axumBuilder& b : g.builders) {
    for (int k = 0; k < 2; ++k) {
      facts::Fact f;
      f.kind = "route";
      f.name = "/r" + std::to_string(k);
      f.file = b.relFile;
      f.line = static_cast<int32_t>(b.startRow + 2 + k);
      f.SetProp("framework", "axum");
      g.routes.push_back(std::move(f));
    }
  }
  return g;
}

int MeasureCompose() {
  routerGraph g = generateRouterGraph();
  return bench::AnswerTimed([&] {
    bench::OneCoreWatch watch;
    const rustextractor::FactVec out = rustextractor::composeAxumPrefixes(g.routes, g.builders, {});
    CorpusCounts c;
    c.serial = watch.Stop();
    c.facts = out.size();
    c.items = g.builders.size();
    return c;
  });
}

int Measure(const std::string& kind, const std::string& root) {
  if (kind == "compose") return MeasureCompose();
  const std::vector<std::string> input = bench::EngineWalkFiles(root);
  if (kind == "parse") {
    const std::vector<std::string> files = bench::FilesWhere(input, rustextractor::isRustFile);
    return bench::AnswerTimed([&] {
      return bench::ParseFiles(root, files, [](const std::string&, const std::string&) { return grammars::rust(); });
    });
  }
  return bench::AnswerTimed([&] {
    rustextractor::RustExtractor rust;
    return bench::ExtractCounts(rust, root, input);
  });
}

void Report(const bench::CorpusRounds& rounds) {
  bench::PrintParseRate(rounds);
  bench::PrintExtract(rounds, 2, true);
  const bench::Measured& compose = rounds.own[kCompose];
  bench::PrintHead("compose", compose.seconds, compose.run);
  std::printf("%zu route facts from %zu builders (under 1 s: %s)\n", compose.counts.facts, compose.counts.items,
              bench::Met(compose.seconds < 1.0));
  bench::PrintGenerateAndPeak(rounds, 3);
}

}  // namespace

int main(int argc, char** argv) {
  return tarvo::bench::CorpusMain(argc, argv, {.name = "rust", .measure = Measure, .report = Report, .own = {"compose"}});
}
