// The context document of a 1,000,000-fact snapshot: the facts benchmark's
// generated store reshaped into 5,000 modules, 20,000 routes, 2,000 storage
// facts and 20,000 import facts among its symbols, with 500 findings, and
// rendered under the default budget of 16000 tokens. Run on one core:
//   taskset -c 0 build/bench/tarvo_llmcontext_bench
// Each run also checks the budget's bound on the document it made: at most
// 4 × 16000 bytes, plus the reserved sections' excess over that and the
// "Omitted" notice when there is one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bench/facts_corpus.h"
#include "internal/facts/fact.h"
#include "internal/facts/snapshot.h"
#include "internal/renderers/llmcontext/llmcontext.h"
#include "internal/renderers/llmcontext/sections.h"

namespace tarvo::llmcontext {
namespace {

using facts::Fact;
using facts::Str;
using facts::Value;

constexpr int64_t kDefaultBudget = 16000;
constexpr int kModules = 5000;

std::string ModuleName(int m) { return "src/area" + std::to_string(m % 50) + "/mod" + std::to_string(m); }

// The facts of the facts benchmark, every position keeping its symbol unless
// it is one of the evenly spread modules, routes, storage or import facts.
// Symbols declare the module their position falls in, besides their calls.
std::vector<Fact> Reshape(std::vector<Fact> fs) {
  const Str languages[] = {"typescript", "go", "python", "ruby"};
  const Str methods[] = {"GET", "POST", "PUT", "DELETE"};
  const Str storage_kinds[] = {"table", "table", "cache", "collection"};
  for (size_t i = 0; i < fs.size(); ++i) {
    Fact& f = fs[i];
    const int n = static_cast<int>(i);
    const int module = (n / 200) % kModules;
    if (n % 200 == 3) {
      f = Fact{};
      f.kind = "module";
      f.name = ModuleName(n / 200);
      f.file = f.name;
      f.SetProp("language", Value(languages[(n / 200) % 4]));
    } else if (n % 50 == 4) {
      const int k = n / 50;
      f = Fact{};
      f.kind = "route";
      f.name = "/api/v" + std::to_string(k % 3) + "/res" + std::to_string(k % 700) + "/{id}";
      f.file = ModuleName(module) + "/routes.ts";
      f.SetProp("method", Value(methods[k % 4]));
      f.SetProp("type", Value("rest"));
    } else if (n % 500 == 7) {
      const int k = n / 500;
      f = Fact{};
      f.kind = "storage";
      f.name = "table" + std::to_string(k % 300);
      f.file = ModuleName(module) + "/repo.ts";
      f.SetProp("storage_kind", Value(storage_kinds[k % 4]));
      f.SetProp("operation", Value(k % 2 ? "read" : "write"));
    } else if (n % 50 == 9) {
      const int k = n / 50;
      f = Fact{};
      f.kind = "dependency";
      f.file = ModuleName(module) + "/file" + std::to_string(k) + ".ts";
      f.name = f.file;
      for (int r = 1; r <= 3; ++r) f.AddRelation("imports", ModuleName((module + r * 37 + k) % kModules));
      f.AddRelation("imports", "npm:react");
    } else {
      f.kind = "symbol";
      f.AddRelation("declares", ModuleName(module));
    }
  }
  return fs;
}

std::vector<facts::Insight> Findings() {
  std::vector<facts::Insight> out;
  facts::Insight pattern;
  pattern.title = "Architecture pattern: Layered";
  pattern.source = "layers";
  pattern.description = "Modules fall into four layers and most imports run inward.";
  pattern.confidence = 0.81;
  pattern.evidence.emplace();
  const std::vector<std::string> layers = {"ui", "api", "service", "domain", "infra"};
  base::StringMap examples;
  base::ValueMap levels;
  for (size_t i = 0; i < layers.size(); ++i) {
    examples.set(layers[i], Str(ModuleName(static_cast<int>(i))));
    levels.set(layers[i], Value(static_cast<int64_t>(std::min<size_t>(i, 3) + 1)));
  }
  for (int i = 0; i < 40; ++i) {
    facts::Evidence e;
    e.file = ModuleName(i);
    e.detail = ModuleName(i) + " \u2192 " + layers[i % layers.size()];
    pattern.evidence->push_back(e);
  }
  pattern.metrics.set("layers_ordered", Value(base::StringList(layers.begin(), layers.end())));
  pattern.metrics.set("layer_examples", Value(examples));
  pattern.metrics.set("layer_levels", Value(levels));
  out.push_back(pattern);
  for (int i = 1; i < 500; ++i) {
    facts::Insight in;
    switch (i % 4) {
      case 0:
        in.title = "Cyclic dependency detected (" + std::to_string(2 + i % 9) + " modules)";
        break;
      case 1:
        in.title = "Layer violation: " + ModuleName(i) + " -> " + ModuleName(i + 1) + " (domain -> api)";
        break;
      case 2:
        in.title = "Coverage gap: service s" + std::to_string(i) + " appears isolated but has 3 unresolved outbound call site(s)";
        break;
      default:
        in.title = "High fan-in symbol: " + factscorpus::SymbolName(i) + " (40 dependents)";
    }
    in.description = "A finding of the generated snapshot.";
    in.confidence = 0.5 + (i % 50) / 100.0;
    out.push_back(in);
  }
  return out;
}

facts::Snapshot& Shared() {
  static facts::Snapshot* snap = [] {
    auto* s = new facts::Snapshot;
    s->facts = facts::FactList(Reshape(factscorpus::Generate()));
    s->insights = Findings();
    s->meta.generated_at = "2026-12-17T10:00:00Z";
    s->meta.duration = "41.2s";
    s->meta.fact_count = static_cast<int64_t>(s->facts->size());
    s->meta.insight_count = static_cast<int64_t>(s->insights->size());
    s->meta.files_seen = 50000;
    s->meta.files_parsed = 49800;
    s->meta.files_skipped = 200;
    s->meta.parse_errors = 12;
    s->meta.coverage = facts::CoverageSummary{};
    s->meta.coverage->services_total = 40;
    s->meta.coverage->unresolved_edges = 17;
    return s;
  }();
  return *snap;
}

// The bound of the budget on this document; 0 when it holds, else by how
// many bytes it was passed.
int64_t BoundExceededBy(const facts::Snapshot& s, const std::string& doc) {
  const Input in(s);
  const int64_t reserved = static_cast<int64_t>(renderExtractionQuality(in).size() + renderArchPattern(in).size() +
                                                renderFeatureGuide(in).size());
  const int64_t budget = 4 * kDefaultBudget;
  const int64_t excess = std::max<int64_t>(0, static_cast<int64_t>(kTitle.size()) + reserved - budget);
  int64_t omitted = 0;
  if (const size_t at = doc.find("\n\n---\n*[Omitted: "); at != std::string::npos) {
    omitted = static_cast<int64_t>(doc.find("]*\n", at) + 3 - at);
  }
  return std::max<int64_t>(0, static_cast<int64_t>(doc.size()) - (budget + excess + omitted));
}

void BM_RenderContext(benchmark::State& state) {
  const facts::Snapshot& snap = Shared();
  auto renderer = New(kDefaultBudget);
  size_t bytes = 0;
  for (auto _ : state) {
    auto artifacts = renderer->Render({}, snap);
    bytes = artifacts->front().content.size();
    benchmark::DoNotOptimize(artifacts);
  }
  const std::string doc = RenderDocument(snap, kDefaultBudget);
  if (const int64_t over = BoundExceededBy(snap, doc); over > 0) {
    state.SkipWithError(("the document passes its budget by " + std::to_string(over) + " bytes").c_str());
  }
  state.counters["doc_bytes"] = static_cast<double>(bytes);
  state.counters["truncated"] = static_cast<double>(doc.find("*[Truncated in: ") != std::string::npos);
  state.counters["omitted"] = static_cast<double>(doc.find("*[Omitted: ") != std::string::npos);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(snap.facts->size()));
}
BENCHMARK(BM_RenderContext)->Unit(benchmark::kMillisecond);

// Each section builder alone, to show where the time goes.
template <std::string (*Build)(const Input&)>
void BM_Section(benchmark::State& state) {
  const facts::Snapshot& snap = Shared();
  const Input in(snap);
  for (auto _ : state) benchmark::DoNotOptimize(Build(in));
}
BENCHMARK(BM_Section<renderRepoMap>)->Name("Section/RepoMap")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Section<renderEntryPoints>)->Name("Section/EntryPoints")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Section<renderRoutes>)->Name("Section/Routes")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Section<renderDependencyRules>)->Name("Section/DependencyRules")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Section<renderCriticalModules>)->Name("Section/CriticalModules")->Unit(benchmark::kMillisecond);

void BM_GroupFacts(benchmark::State& state) {
  const facts::Snapshot& snap = Shared();
  for (auto _ : state) benchmark::DoNotOptimize(Input(snap));
}
BENCHMARK(BM_GroupFacts)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvo::llmcontext
