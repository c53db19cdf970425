// The change gate after the current snapshot, over the facts benchmark's
// store (1,000,000 facts, 3,000,000 relations) as the baseline and a copy
// with 1% of its facts edited as the current snapshot, 10,000 current
// findings (1,000 of them new, 200 of those strict constraint breaches).
// The SARIF and annotation writers get a verdict that places all 10,000
// (graded against a baseline without findings):
//   build/bench/tarvo_check_bench
// Loading the baseline reads its facts.jsonl (456 MB), written once to a
// temporary directory; each other step is timed on its own.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bench/facts_corpus.h"
#include "internal/base/heap.h"
#include "internal/diff/diff.h"
#include "internal/engine/restore.h"
#include "internal/facts/snapshot.h"
#include "internal/facts/store.h"
#include "pkg/check/annotations.h"
#include "pkg/check/census.h"
#include "pkg/check/intersection.h"
#include "pkg/check/output.h"
#include "pkg/check/render.h"
#include "pkg/check/sarif.h"
#include "pkg/check/sources.h"
#include "pkg/check/verdict.h"

namespace tarvo::check {
namespace {

using facts::Evidence;
using facts::Fact;
using facts::Insight;

constexpr int kCheckBenchFindings = 10'000;
constexpr int kCheckBenchNew = 1'000;  // the last ones of the current side
constexpr int kCheckBenchStrictEvery = 5;  // one new finding in five breaks a strict rule

std::string checkBenchFile(int i) {
  return "src/dir" + std::to_string(i / 2000) + "/file" + std::to_string(i / 20) + ".ts";
}

// A finding's identity reads its title with the numbers masked, so each
// finding names its own word of letters.
std::string checkBenchWord(int i) {
  std::string word;
  do {
    word += static_cast<char>('a' + i % 26);
    i /= 26;
  } while (i > 0);
  return word;
}

// Findings over the corpus's files: hot spots, and among the new ones
// strict constraint breaches with the rule and the edge as evidence.
Insight checkBenchFinding(int i, bool is_new) {
  // A new finding sits on an edited fact (every hundredth, from the second).
  const int fact = is_new ? (i * 100 + 1) % factscorpus::kFacts : (i * 97) % factscorpus::kFacts;
  Insight in;
  Evidence e;
  e.file = checkBenchFile(fact);
  e.symbol = factscorpus::SymbolName(fact);
  e.line = 1 + fact % 400;
  if (is_new && i % kCheckBenchStrictEvery == 0) {
    const std::string rule = "no-dir" + std::to_string(i % 40) + "-calls";
    in.source = "constraints";
    in.title = "Strict constraint " + rule + " violated: " + factscorpus::SymbolName(fact) + " calls " +
               checkBenchWord(i) + ".Target";
    in.description = "A strict rule forbids this call.";
    in.confidence = 1.0;
    Evidence r;
    r.fact = "rule: " + rule;
    e.detail = "forbidden calls edge";
    in.evidence = std::vector<Evidence>{r, e};
    in.actions = {"Route the call through the allowed layer."};
  } else {
    in.source = i % 3 == 0 ? "hotspots" : "god-class";
    in.title = "Module " + checkBenchWord(i) + " in " + checkBenchFile(fact) + " has " + std::to_string(10 + i % 90) +
               " callers";
    in.description = "Many callers depend on this file.";
    in.confidence = i % 4 == 0 ? 1.0 : 0.7;
    in.evidence = std::vector<Evidence>{e};
  }
  return in;
}

std::vector<Insight> checkBenchFindings(bool current) {
  std::vector<Insight> out;
  const int shared = kCheckBenchFindings - kCheckBenchNew;
  for (int i = 0; i < shared; ++i) out.push_back(checkBenchFinding(i, false));
  if (current) {
    for (int i = shared; i < kCheckBenchFindings; ++i) out.push_back(checkBenchFinding(i, true));
  }
  return out;
}

class CheckBenchDir {
 public:
  CheckBenchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-check-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~CheckBenchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct CheckBenchFixture {
  CheckBenchDir dir;
  std::string repo;
  facts::Snapshot baseline, current;
  std::shared_ptr<facts::Store> store;  // the current facts, as the engine serves them
  std::vector<std::string> changed;
  Policy policy;
  std::shared_ptr<const diff::SnapshotDiff> delta;
  Verdict verdict;  // graded and attached, for the writers: all 10,000 findings placed
};

// EvaluateCurrent and the attachments, in the order the command calls them.
Verdict checkBenchGrade(const CheckBenchFixture& fx, std::shared_ptr<const diff::SnapshotDiff> delta) {
  Verdict v = EvaluateCurrent(std::move(delta), *fx.current.insights, {}, fx.policy);
  v = AttachGuidance(std::move(v), fx.store.get());
  v = AttachCensus(std::move(v), fx.current.meta, *fx.current.insights, fx.policy);
  const facts::SnapshotMeta meta = fx.current.meta;
  return AttachSources(std::move(v), {fx.repo}, [meta](std::string_view) { return meta; });
}

CheckBenchFixture& checkBenchShared() {
  static CheckBenchFixture* fx = [] {
    auto* f = new CheckBenchFixture;
    f->repo = f->dir.path() + "/repo";
    std::filesystem::create_directories(f->repo + "/.tarvo/baseline");
    std::vector<Fact> base = factscorpus::Generate();
    std::vector<Fact> edited = base;
    std::set<std::string> files;
    for (size_t i = 1; i < edited.size(); i += 100) {
      edited[i].SetProp("complexity", facts::Value(int64_t{99}));
      files.insert(edited[i].file.str());
    }
    f->changed.assign(files.begin(), files.end());
    {
      facts::Store store;
      store.Add(std::vector<Fact>(base));
      if (!store.WriteJSONLFile(f->repo + "/.tarvo/baseline/facts.jsonl")) std::abort();
    }
    auto base_list = std::make_shared<const std::vector<Fact>>(std::move(base));
    f->baseline.facts = facts::FactList(base_list, base_list->size());
    f->baseline.insights = checkBenchFindings(false);
    f->store = std::make_shared<facts::Store>();
    f->store->Add(std::move(edited));
    f->current.facts = f->store->FactsRef();
    f->current.insights = checkBenchFindings(true);
    f->current.meta.repo_path = f->repo;
    f->policy.FailExplainers = {"hotspots"};
    f->delta = std::make_shared<const diff::SnapshotDiff>(diff::ComputeChanged(&f->baseline, &f->current, f->changed));
    // The writers see every current finding: graded against a baseline
    // that had none of them.
    facts::Snapshot bare = f->baseline;
    bare.insights = std::vector<Insight>{};
    f->verdict = checkBenchGrade(
        *f, std::make_shared<const diff::SnapshotDiff>(diff::ComputeChanged(&bare, &f->current, f->changed)));
    base::ReleaseFreeHeap();
    return f;
  }();
  return *fx;
}

void BM_LoadBaseline(benchmark::State& state) {
  CheckBenchFixture& fx = checkBenchShared();
  size_t facts = 0;
  for (auto _ : state) {
    auto loaded = engine::LoadSnapshotDir(fx.repo + "/.tarvo/baseline");
    if (!loaded) std::abort();
    facts = (*loaded)->facts ? (*loaded)->facts->size() : 0;
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["facts"] = static_cast<double>(facts);
}

void BM_ComputeChanged(benchmark::State& state) {
  CheckBenchFixture& fx = checkBenchShared();
  size_t changed = 0, fresh = 0;
  for (auto _ : state) {
    diff::SnapshotDiff d = diff::ComputeChanged(&fx.baseline, &fx.current, fx.changed);
    changed = d.FactsChanged.size();
    fresh = d.FindingsNew.size();
    benchmark::DoNotOptimize(d);
  }
  state.counters["facts_changed"] = static_cast<double>(changed);
  state.counters["findings_new"] = static_cast<double>(fresh);
}

// EvaluateCurrent, AttachGuidance, AttachCensus, AttachSources and Render.
void BM_GradeAttachRender(benchmark::State& state) {
  CheckBenchFixture& fx = checkBenchShared();
  size_t bytes = 0, failures = 0;
  for (auto _ : state) {
    Verdict v = checkBenchGrade(fx, fx.delta);
    std::string text = Render(v);
    bytes = text.size();
    failures = v.Failures.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["failures"] = static_cast<double>(failures);
  state.counters["bytes"] = static_cast<double>(bytes);
}

size_t checkBenchPlaced(const Verdict& v) {
  size_t n = 0;
  for (const auto& b : buckets(v)) n += b.findings ? b.findings->size() : 0;
  return n;
}

// A baseline taken with one extractor more than the current run ("ruby",
// owning the files under src/dir7/, 2,000 facts): the first grading
// declines and RegradeIntersection grades again over the shared producers,
// its own ComputeChanged of the two reduced snapshots included.
void BM_RegradeIntersection(benchmark::State& state) {
  CheckBenchFixture& fx = checkBenchShared();
  facts::Snapshot baseline = fx.baseline, current = fx.current;
  baseline.meta.extractors = facts::StringList{"ruby", "typescript"};
  current.meta.extractors = facts::StringList{"typescript"};
  FileOwnership ownership;
  ownership["ruby"] = [](std::string_view path) { return path.starts_with("src/dir7/"); };
  ownership["typescript"] = [](std::string_view path) { return !path.starts_with("src/dir7/"); };
  auto delta = std::make_shared<const diff::SnapshotDiff>(diff::ComputeChanged(&baseline, &current, fx.changed));
  const Verdict declined = EvaluateCurrent(delta, *current.insights, {}, fx.policy);
  if (declined.Status != kIncomparable) std::abort();
  std::string status;
  for (auto _ : state) {
    Verdict v = RegradeIntersection(declined, &baseline, &current, ownership, *current.insights, "", fx.policy, {}, "");
    status = v.Status;
    benchmark::DoNotOptimize(v);
  }
  state.SetLabel(status);
}

void BM_SARIF(benchmark::State& state) {
  CheckBenchFixture& fx = checkBenchShared();
  state.counters["findings"] = static_cast<double>(checkBenchPlaced(fx.verdict));
  size_t bytes = 0;
  for (auto _ : state) {
    auto log = Write(fx.verdict, Output{"sarif", "", "", Tool{"tarvo", "0.4.29", ""}});
    if (!log) std::abort();
    bytes = log->size();
    benchmark::DoNotOptimize(log);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_GitHubAnnotations(benchmark::State& state) {
  CheckBenchFixture& fx = checkBenchShared();
  state.counters["findings"] = static_cast<double>(checkBenchPlaced(fx.verdict));
  size_t bytes = 0;
  for (auto _ : state) {
    auto lines = Write(fx.verdict, Output{"annotations", "github", "", Tool{"tarvo", "0.4.29", ""}});
    if (!lines) std::abort();
    bytes = lines->size();
    benchmark::DoNotOptimize(lines);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_LoadBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ComputeChanged)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RegradeIntersection)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GradeAttachRender)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SARIF)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GitHubAnnotations)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace tarvo::check
