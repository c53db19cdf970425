// The constraint evaluation over a large repository: the generated code base
// of the server benchmark, brought to 1,000,000 facts and 3,000,000
// relations with storage facts and resolved ancestry, and intent facts for
// 60 components (selected by path, kind, where, ancestor and handled
// routes, 100 to 5,000 members each) and 200 rules over the 21 forms.
// Reports the time of `evaluate` (with the time of each form) and of
// `NewMembershipIndex`, the peak memory `evaluate` adds to the loaded store
// (sampled resident set), the contract and guidance views, and `evaluate`
// over twice the code, where the reach and cycle forms must stay linear.
//   taskset -c 0 build/bench/tarvo_constraints_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_repo.h"
#include "bench/peak_memory.h"
#include "internal/base/cancel.h"
#include "internal/base/heap.h"
#include "internal/explainers/constraints/contracts.h"
#include "internal/explainers/constraints/evaluate.h"
#include "internal/explainers/constraints/explainfile.h"
#include "internal/explainers/constraints/radius.h"
#include "internal/explainers/intentcheck/intentcheck.h"
#include "internal/intent/intent.h"
#include "internal/explainers/constraints/membership.h"
#include "internal/facts/store.h"

namespace tarvo::explainers::constraints {
namespace {

using namespace benchrepo;  // NOLINT: the generator's names read as this file's own

constexpr int kStorage = 10'000;
constexpr int kResolved = 5'000;
constexpr size_t kRelations = 3'000'000;

std::string ModelName(int i) { return "Model" + std::to_string(i); }

// The server benchmark's repository with the declares relations of methods
// and functions left out, its last library facts turned into storage facts
// and resolved includes, and calls to the storage models added until the
// relations number three million.
std::vector<facts::Fact> CodeFacts() {
  std::vector<facts::Fact> out = Generate();
  size_t relations = 0;
  for (auto& f : out) {
    const std::string_view kind = f.PropString("symbol_kind");
    if (f.kind == "symbol" && (kind == "method" || kind == "func")) {
      facts::Fact g = f;
      g.relations = facts::Relations();
      for (const auto& rel : f.Rels()) {
        if (rel.kind != "declares") g.AddRelation(rel.kind, rel.target);
      }
      f = std::move(g);
    }
  }
  // The library facts sit at the end: the last ones become storage models
  // and resolved includes of the first types.
  const size_t first = out.size() - kStorage - kResolved;
  for (int i = 0; i < kStorage; ++i) {
    const int m = i % kModules;
    facts::Fact s;
    s.kind = "storage";
    s.name = ModelName(i);
    s.file = FileName(m, i % kFilesPerModule);
    s.line = 1;
    s.SetProp("table", Text("table_" + std::to_string(i)));
    out[first + i] = std::move(s);
  }
  for (int i = 0; i < kResolved; ++i) {
    // Type f of module m includes a base of its area.
    const int m = i % kModules;
    const int f = (i / kModules) % kFilesPerModule;
    const std::string base = "Base" + std::to_string(m / kPackagesPerArea % 10);
    facts::Fact d;
    d.kind = "dependency";
    d.name = ModuleName(m) + ": " + TypeName(m, f) + " -> " + base;
    d.file = FileName(m, f);
    d.SetProp("resolution_level", Text("resolved"));
    d.AddRelation("implements", base);
    out[first + kStorage + i] = std::move(d);
  }
  for (const auto& f : out) relations += f.Rels().size();
  for (size_t i = 0; relations < kRelations; i = (i + 7) % out.size()) {
    facts::Fact& f = out[i];
    if (f.kind != "symbol" || f.PropString("symbol_kind") != "func") continue;
    f.AddRelation("calls", ModelName(static_cast<int>(i % kStorage)) + ".find");
    ++relations;
  }
  return out;
}

base::Value Words(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return Text(out);
}

facts::Fact Intent(std::string name, std::string_view intent_kind) {
  facts::Fact f;
  f.kind = "intent";
  f.name = name;
  f.file = "tarvo-intent.yaml";
  f.SetProp("intent_kind", Text(intent_kind));
  f.SetProp("source", Text("tarvo-intent.yaml"));
  return f;
}

facts::Fact Component(const std::string& name, std::vector<std::pair<std::string, base::Value>> props) {
  facts::Fact f = Intent("component: " + name, "component");
  f.SetProp("component", Text(name));
  if (f.Prop("match") == nullptr) f.SetProp("match", Text(""));
  for (auto& [k, v] : props) f.SetProp(k, v);
  return f;
}

std::vector<std::string> Packages(int area, int from, int count) {
  std::vector<std::string> out;
  for (int p = from; p < from + count; ++p) out.push_back(ModuleName(area * kPackagesPerArea + p) + "/**");
  return out;
}

// 60 components: 24 by path (one to twelve packages, 391 members each), 12
// by kind, 12 by where, 6 by ancestor, 6 by handled routes.
std::vector<facts::Fact> Components(std::vector<std::string>& names) {
  std::vector<facts::Fact> out;
  for (int i = 0; i < 24; ++i) {
    names.push_back("path" + std::to_string(i));
    out.push_back(Component(names.back(), {{"match", Words(Packages(i % kAreas, 0, 1 + i % 12))}}));
  }
  for (int i = 0; i < 12; ++i) {  // 500 routes of two areas' halves
    names.push_back("kind" + std::to_string(i));
    out.push_back(Component(names.back(), {{"kind", Text("route")},
                                           {"match", Words(Packages(24 + i, 0, 50))}}));
  }
  for (int i = 0; i < 12; ++i) {  // the types of 5 to 60 packages
    names.push_back("where" + std::to_string(i));
    out.push_back(Component(names.back(), {{"kind", Text("symbol")},
                                           {"where", Text("symbol_kind=struct")},
                                           {"owns", Text("methods")},
                                           {"match", Words(Packages(i, 0, 5 + 4 * i))}}));
  }
  for (int i = 0; i < 6; ++i) {  // the includers of one base: 500 types
    names.push_back("ancestor" + std::to_string(i));
    out.push_back(Component(names.back(), {{"ancestor", Text("Base" + std::to_string(i))}}));
  }
  for (int i = 0; i < 6; ++i) {  // the GET handlers of one area
    names.push_back("handles" + std::to_string(i));
    out.push_back(Component(names.back(), {{"handles", Text("GET")},
                                           {"match", Words(Packages(30 + i, 0, 50))}}));
  }
  return out;
}

// 200 rules, the 21 forms in turn over the components.
std::vector<facts::Fact> Rules(const std::vector<std::string>& c) {
  const char* const vias[] = {"calls", "imports", "depends_on", "implements"};
  std::vector<facts::Fact> out;
  for (int i = 0; i < 200; ++i) {
    const std::string id = "rule" + std::to_string(1000 + i);
    facts::Fact f = Intent("rule: " + id, "rule");
    f.SetProp("rule", Text(id));
    f.SetProp("mode", Text(i % 3 == 0 ? "advisory" : "ratchet"));
    f.SetProp("because", Text("Decided."));
    const std::string& a = c[i % c.size()];
    const std::string& b = c[(i * 7 + 3) % c.size()];
    const std::string via = vias[i % 4];
    switch (i % 21) {
      case 0: f.SetProp("forbid", Text(a)); f.SetProp("to", Text(b)); f.SetProp("via", Text(via)); break;
      case 1:  // the 500 types of where5 and their methods, to one package five areas below or seven above
        f.SetProp("forbid_reach", Text(c[41])); f.SetProp("to", Text(c[(i / 21) % 2 == 0 ? 0 : 12])); break;
      case 2: f.SetProp("allow", Text(a)); f.SetProp("only", Text(b)); f.SetProp("via", Text(via)); break;
      case 3: f.SetProp("protect", Text(a)); f.SetProp("owners", Text(b)); f.SetProp("via", Text(via)); break;
      case 4: f.SetProp("private", Text(a)); f.SetProp("except", Text(b)); break;
      case 5: f.SetProp("forbid_fact", Text(a)); break;
      case 6: f.SetProp("cap", Text(a)); f.SetProp("max_members", base::Value(int64_t{100})); break;
      case 7: f.SetProp("require", Text(a)); f.SetProp("must_prop", Text("language"));
              f.SetProp("must_value", Text("go")); break;
      case 8: f.SetProp("require_defines", Text(a)); f.SetProp("method", Text("Get")); break;
      case 9: f.SetProp("forbid_cycles", Text(a)); f.SetProp("among", Text(b)); break;
      case 10: f.SetProp("independent", Text(a)); break;
      case 11: f.SetProp("require_name", Text(a)); f.SetProp("pattern", Text("src/*")); break;
      case 12: f.SetProp("forbid_name", Text(a)); f.SetProp("pattern", Text("*Get")); break;
      case 13: f.SetProp("require_edge", Text(a)); f.SetProp("direction", Text("inbound"));
               f.SetProp("to", Text(b)); f.SetProp("via", Text(via)); break;
      case 14: f.SetProp("protocol", Text(a)); f.SetProp("steps", Words({a, b})); f.SetProp("via", Text("calls"));
               f.SetProp("verification", Text("structural")); break;
      case 15: f.SetProp("guide", Text(a)); f.SetProp("message", Text("Read the exemplars.")); break;
      case 16: f.SetProp("storage_stays_home", Text(a)); break;
      case 17: f.SetProp("cap_runtime", Text(a)); f.SetProp("metric", Text("queries"));
               f.SetProp("max", base::Value(int64_t{5})); break;
      case 18: f.SetProp("require_consumer", Text(a)); break;
      case 19: f.SetProp("unique_across", Text(a)); f.SetProp("by", Text("name")); break;
      default: f.SetProp("require_governed", Text(a)); break;
    }
    out.push_back(std::move(f));
  }
  return out;
}

// What the intent explainer sets against the graph: 1,000 declared seams
// (half of them to a repository the store has no edge to), 1,000 declared
// dependencies, and a knowledge page of 1,000 fact-count claims and 1,000
// code anchors. They are filed under the repository label "bench", which no
// code fact carries: every claim counts nothing and fails, every anchor
// dangles, so each check runs its whole course.
std::vector<facts::Fact> IntentChecks() {
  intent::Declaration d;
  d.source = "tarvo-intent.yaml";
  for (int i = 0; i < 1000; ++i) {
    d.consumes.push_back({"svc" + std::to_string(i), i % 2 == 0 ? "http" : "kafka"});
    d.dependencies.push_back({"lib" + std::to_string(i), "Decided.", "npm", false});
  }
  std::vector<facts::Fact> out = intent::CompileFacts(&d);
  intent::PageIntent page;
  page.page = intent::PageDecl{};
  page.page->type = "adr";
  page.page->status = "accepted";
  for (int i = 0; i < 1000; ++i) {
    page.page->anchors.push_back({"bench", FileName(i % kModules, i % kFilesPerModule)});
    intent::Claim c;
    c.metric = "fact-count";
    c.repo = "bench";
    c.kind = "symbol";
    c.file_prefix = ModuleName(i % kModules) + "/";
    c.value = 19 * kFilesPerModule;
    page.claims.push_back(std::move(c));
  }
  std::vector<facts::Fact> pages = intent::CompilePageFacts(page, "docs/adr/0001-layers.md");
  out.insert(out.end(), pages.begin(), pages.end());
  for (auto& f : out) f.repo = "bench";
  return out;
}

// The form names in the order Rules() deals them out.
constexpr const char* kForms[21] = {
    "forbid",      "forbid_reach",       "allow",          "protect",          "private",      "forbid_fact",
    "cap",         "require",            "require_defines", "forbid_cycles",   "independent",  "require_name",
    "forbid_name", "require_edge",       "protocol",       "guide",            "storage_stays_home",
    "cap_runtime", "require_consumer",   "unique_across",  "require_governed"};

// The code facts again under "srb/" for every "src/" path and name, so that
// a store of both holds twice the facts and relations with components and
// rules unchanged.
std::vector<facts::Fact> Copied(const std::vector<facts::Fact>& code) {
  const auto moved = [](std::string_view s) {
    return s.starts_with("src/") ? "srb/" + std::string(s.substr(4)) : std::string(s);
  };
  std::vector<facts::Fact> out;
  out.reserve(code.size());
  for (const auto& f : code) {
    facts::Fact g = f;
    g.name = moved(f.name);
    g.file = moved(f.file);
    g.relations = facts::Relations();
    for (const auto& rel : f.Rels()) g.AddRelation(rel.kind, moved(rel.target));
    out.push_back(std::move(g));
  }
  return out;
}

struct Fixture {
  facts::Store store;
  size_t code_facts = 0;
  size_t relations = 0;
};

std::unique_ptr<Fixture> Build(int copies) {
  auto fx = std::make_unique<Fixture>();
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<facts::Fact> facts = CodeFacts();
  if (copies > 1) {
    std::vector<facts::Fact> more = Copied(facts);
    facts.insert(facts.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  fx->code_facts = facts.size();
  for (const auto& f : facts) fx->relations += f.Rels().size();
  std::vector<std::string> names;
  auto comps = Components(names);
  auto rules = Rules(names);
  auto checks = IntentChecks();
  facts.insert(facts.end(), comps.begin(), comps.end());
  facts.insert(facts.end(), rules.begin(), rules.end());
  facts.insert(facts.end(), checks.begin(), checks.end());
  fx->store.Add(std::move(facts));
  fx->store.BuildGraph();
  fx->store.Freeze();
  base::ReleaseFreeHeap();
  std::fprintf(stderr, "fixture: %zu code facts, %zu relations, %zu facts in all, built in %.1f s\n",
               fx->code_facts, fx->relations, fx->store.Count(),
               std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  return fx;
}

Fixture& Shared() {
  static Fixture* fx = Build(1).release();
  return *fx;
}

// Seconds per form over one evaluation, printed as a table: the sum, the
// first rule (which builds what the form's rules share) and the slowest of
// the others.
struct FormTimes {
  std::vector<double> seconds[21];

  ruleTimer Timer() {
    return [this](const rule& r, std::chrono::nanoseconds took) {
      const int form = (std::stoi(r.id.substr(4)) - 1000) % 21;
      seconds[form].push_back(std::chrono::duration<double>(took).count());
    };
  }
  void Print(const char* label) const {
    std::fprintf(stderr, "%s, seconds per form: sum (rules), first rule, slowest other\n", label);
    for (int i = 0; i < 21; ++i) {
      const auto& s = seconds[i];
      double sum = 0, rest = 0;
      for (size_t k = 0; k < s.size(); ++k) {
        sum += s[k];
        if (k > 0) rest = std::max(rest, s[k]);
      }
      std::fprintf(stderr, "  %-20s %7.3f (%zu) %7.3f %7.3f\n", kForms[i], sum, s.size(), s.empty() ? 0.0 : s[0],
                   rest);
    }
  }
};

using bench::PeakAddedMiB;

void BM_Evaluate(benchmark::State& state) {
  Fixture& fx = Shared();
  size_t insights = 0;
  double peak = 0;
  FormTimes times;
  for (auto _ : state) {
    times = FormTimes{};
    peak = std::max(peak, PeakAddedMiB([&] {
      evaluation ev = evaluate(fx.store, {}, false, nullptr, times.Timer());
      insights = ev.insights.size();
      benchmark::DoNotOptimize(ev);
    }));
  }
  times.Print("evaluate, last iteration");
  state.counters["insights"] = static_cast<double>(insights);
  state.counters["peak_added_MiB"] = peak;
}

// The same components and rules over twice the code: the reach and cycle
// forms must stay linear in the graph.
void BM_EvaluateDoubled(benchmark::State& state) {
  std::unique_ptr<Fixture> fx = Build(2);
  FormTimes times;
  for (auto _ : state) {
    times = FormTimes{};
    evaluation ev = evaluate(fx->store, {}, false, nullptr, times.Timer());
    benchmark::DoNotOptimize(ev);
  }
  times.Print("evaluate over twice the code, last iteration");
}

void BM_NewMembershipIndex(benchmark::State& state) {
  Fixture& fx = Shared();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<facts::Fact> facts = fx.store.All();
    state.ResumeTiming();
    MembershipIndex index = NewMembershipIndex(std::move(facts));
    benchmark::DoNotOptimize(index);
  }
}

// The contract of one file inside a where-selected and several
// path-selected components.
void BM_ContractFor(benchmark::State& state) {
  Fixture& fx = Shared();
  size_t bound = 0;
  for (auto _ : state) {
    Contract c = ContractFor(fx.store, FileName(3, 7));
    bound = c.Components.size();
    benchmark::DoNotOptimize(c);
  }
  state.counters["components"] = static_cast<double>(bound);
}

// The guidance for a change of 1,000 files spread over the repository.
void BM_GuidanceForFiles(benchmark::State& state) {
  Fixture& fx = Shared();
  std::vector<ChangedFile> changed;
  for (int i = 0; i < 1000; ++i) changed.push_back({FileName((i * 37) % kModules, i % kFilesPerModule), ""});
  size_t matches = 0;
  for (auto _ : state) {
    std::vector<GuidanceMatch> g = GuidanceForFiles(fx.store, changed);
    matches = g.size();
    benchmark::DoNotOptimize(g);
  }
  state.counters["matches"] = static_cast<double>(matches);
}

// The verdicts that would vanish without one file, against the insights of
// a snapshot (one evaluation) and against a fresh evaluation (two).
void BM_BlastRadiusAgainst(benchmark::State& state) {
  Fixture& fx = Shared();
  static const std::vector<Insight> snapshot = evaluate(fx.store, {}, false).insights;
  double peak = 0;
  for (auto _ : state) {
    peak = std::max(peak, PeakAddedMiB([&] {
      BlastRadius r = BlastRadiusAgainst(fx.store, {FileName(3, 7)}, snapshot);
      benchmark::DoNotOptimize(r);
    }));
  }
  state.counters["peak_added_MiB"] = peak;
}

void BM_BlastRadiusFor(benchmark::State& state) {
  Fixture& fx = Shared();
  double peak = 0;
  for (auto _ : state) {
    peak = std::max(peak, PeakAddedMiB([&] {
      BlastRadius r = BlastRadiusFor(fx.store, {FileName(3, 7)});
      benchmark::DoNotOptimize(r);
    }));
  }
  state.counters["peak_added_MiB"] = peak;
}

void BM_ExplainFile(benchmark::State& state) {
  Fixture& fx = Shared();
  for (auto _ : state) {
    FileExplanation e = ExplainFile(fx.store, FileName(3, 7));
    benchmark::DoNotOptimize(e);
  }
}

void BM_ExplainPart(benchmark::State& state) {
  Fixture& fx = Shared();
  for (auto _ : state) {
    auto e = ExplainPart(fx.store, "where5");
    benchmark::DoNotOptimize(e);
  }
}

// The intent explainer over the same store and its 1,000 seams, claims,
// anchors and dependencies.
void BM_IntentExplainer(benchmark::State& state) {
  Fixture& fx = Shared();
  size_t insights = 0;
  for (auto _ : state) {
    intentcheck::Explainer x;
    auto r = x.Explain(base::Context::background(), fx.store);
    insights = r.ok() ? r->size() : 0;
    benchmark::DoNotOptimize(r);
  }
  state.counters["insights"] = static_cast<double>(insights);
}

BENCHMARK(BM_Evaluate)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_NewMembershipIndex)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ContractFor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_GuidanceForFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BlastRadiusAgainst)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BlastRadiusFor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ExplainFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExplainPart)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_IntentExplainer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EvaluateDoubled)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace tarvo::explainers::constraints
