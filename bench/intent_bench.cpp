// Decoding a declaration against yaml-cpp's own reading of the same text,
// and validating it, over a generated declaration of 300 components and
// 1,000 rules (about 200 KB). Run on one core:
//   taskset -c 1 build/bench/tarvo_intent_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <yaml-cpp/yaml.h>

#include "bench/intent_corpus.h"
#include "internal/base/heap.h"
#include "internal/intent/decode.h"

namespace tarvo::intent {
namespace {

const std::string& Corpus() {
  static const std::string text = bench::IntentCorpusYaml();
  return text;
}

void BM_YamlLoad(benchmark::State& state) {
  const std::string& text = Corpus();
  for (auto _ : state) {
    YAML::Node root = YAML::Load(text);
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_YamlLoad)->Unit(benchmark::kMillisecond);

void BM_DecodeDeclaration(benchmark::State& state) {
  const std::string& text = Corpus();
  size_t rules = 0;
  for (auto _ : state) {
    auto d = DecodeDeclaration(text);
    if (!d) {
      state.SkipWithError(d.error().message().c_str());
      return;
    }
    rules = d->rules.size();
    benchmark::DoNotOptimize(d);
  }
  state.counters["rules"] = static_cast<double>(rules);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeDeclaration)->Unit(benchmark::kMillisecond);

// Every rule form, where maps, ownership overrides and exemptions: the
// checks of a configuration entry or a repository's merged declaration.
void BM_ValidateDeclaration(benchmark::State& state) {
  auto decoded = DecodeDeclaration(Corpus());
  if (!decoded) {
    state.SkipWithError(decoded.error().message().c_str());
    return;
  }
  Declaration d = std::move(*decoded);
  d.Normalize();
  size_t problems = 0;
  for (auto _ : state) {
    auto list = d.Problems();
    problems = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["problems"] = static_cast<double>(problems);
}
BENCHMARK(BM_ValidateDeclaration)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvo::intent

int main(int argc, char** argv) {
  tarvo::base::UseLargeHeapPages();
  std::printf("declaration: %zu bytes\n", tarvo::intent::Corpus().size());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
