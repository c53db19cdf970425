// History benchmarks over the facts benchmark's store (1,000,000 facts,
// 3,000,000 relations) as a chain of revisions of one epoch, each one
// changing the props of 1% of the facts (10,000) against the one before,
// with 5,000 findings:
//   build/bench/tarvo_history_bench
// The chain is written into a history in a temporary directory through the
// writer, as far as the benchmarks that run need it (100 revisions for the
// space figure), and copies are kept with its tail at member 1, 63 and 64
// of the first segment. `Record` runs from the hook call to the appended
// entry, each time into a fresh copy, the previous snapshot's facts.jsonl
// (456 MB) streamed from the page cache. Push and pull move the first
// revision through a shared store in the same directory.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/facts_corpus.h"
#include "bench/peak_memory.h"
#include "internal/base/heap.h"
#include "internal/base/json_writer.h"
#include "internal/facts/fact_json.h"
#include "internal/facts/snapshot.h"
#include "internal/facts/store.h"
#include "internal/history/recorder.h"
#include "internal/history/share.h"
#include "internal/history/write.h"
#include "pkg/history/blame.h"
#include "pkg/history/blobs.h"
#include "pkg/history/read.h"

namespace tarvo::history {
namespace {

namespace fs = std::filesystem;

constexpr int kRevisions = 100;
constexpr int kFindings = 5000;

std::string RevisionID(int k) { return fmt::format("sha256:{:08x}{:056x}", k, k); }

// Revisions differ in id, time and commit only, so all share one epoch.
facts::SnapshotMeta RevisionMeta(int k) {
  facts::SnapshotMeta m;
  m.repo_path = "/src/shop";
  m.generated_at = fmt::format("2026-01-01T{:02d}:{:02d}:00Z", k / 60, k % 60);
  m.duration = "30s";
  m.extractors = facts::StringList{"typescript"};
  m.explainers = facts::StringList{"hotspots"};
  m.tarvo_version = "1.0.0";
  m.extractor_version = "1";
  m.config_hash = "cfg";
  m.snapshot_id = RevisionID(k);
  m.git = facts::GitInfo{"main", fmt::format("{:040x}", k), false, ""};
  m.fact_count = factscorpus::kFacts;
  m.insight_count = kFindings;
  m.output_hashes = {{"facts.jsonl", "sha256:f" + std::to_string(k)}, {"insights.json", "sha256:i"}};
  return m;
}

std::vector<facts::Insight> Findings() {
  std::vector<facts::Insight> out;
  for (int i = 0; i < kFindings; ++i) {
    facts::Insight in;
    in.source = "hotspots";
    in.title = "File src/file" + std::to_string(i * 9) + ".ts has " + std::to_string(10 + i % 90) + " callers";
    in.confidence = 0.8;
    out.push_back(std::move(in));
  }
  return out;
}

std::string FactLine(const facts::Fact& f) {
  std::string s;
  base::JsonWriter w(s);
  facts::WriteFact(w, f);
  return s;
}

// The facts and lines of the newest revision: revision k stamps the facts
// at positions k modulo 100 with its number.
struct Chain {
  std::vector<facts::Fact> facts;
  std::vector<std::string> lines;
  int revision = 0;

  void Advance() {
    ++revision;
    for (size_t i = revision % 100; i < facts.size(); i += 100) {
      facts[i].SetProp("revision", facts::Value(int64_t{revision}));
      lines[i] = FactLine(facts[i]);
    }
  }
};

// A temporary directory removed when the program ends.
class BenchTree {
 public:
  BenchTree() {
    std::string pattern = (fs::temp_directory_path() / "tarvo-history-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~BenchTree() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void Check(const base::Status& s) {
  if (!s.ok()) {
    std::fprintf(stderr, "%s\n", s.error().message().c_str());
    std::abort();
  }
}

// A written snapshot as the engine leaves it in an output directory.
void WriteOutputDir(const std::string& dir, const Chain& chain, const std::vector<facts::Insight>& findings) {
  fs::create_directories(dir);
  {
    std::ofstream out(dir + "/facts.jsonl", std::ios::binary);
    for (const std::string& line : chain.lines) out << line << '\n';
  }
  auto insights = facts::Store().MarshalInsights(findings);
  Check(insights.ok() ? base::Status() : base::Status(insights.error()));
  std::ofstream(dir + "/insights.json", std::ios::binary) << *insights;
  std::string meta;
  base::JsonWriter w(meta);
  facts::WriteJSON(w, RevisionMeta(chain.revision));
  std::ofstream(dir + "/snapshot.meta.json", std::ios::binary) << meta;
}

uint64_t DirBytes(const std::string& dir) {
  uint64_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) n += e.file_size();
  }
  return n;
}

// The chain grows on demand, so that a filtered run builds only as many
// revisions as its benchmarks need.
class Fixture {
 public:
  Fixture() : findings_(Findings()) {
    chain_.facts = factscorpus::Generate();
    chain_.lines.reserve(chain_.facts.size());
    for (const facts::Fact& fact : chain_.facts) chain_.lines.push_back(FactLine(fact));
    auto lines = InsightLines(findings_);
    if (!lines.ok()) std::abort();
    insight_lines_ = std::move(*lines);
    base::ReleaseFreeHeap();
  }

  const std::string& dir() const { return tree_.path(); }
  std::string master() const { return dir() + "/master"; }
  std::string outputDir(int k) const { return dir() + "/out-" + std::to_string(k); }

  // A copy of the history as it stood with k revisions (k = 1, 63 or 64).
  const std::string& historyAt(int k) {
    advanceTo(k);
    return history_at_.at(k);
  }
  // Revision k (k = 2, 64 or 65) as the engine hands it over, the one
  // before it in the output directory's previous/.
  SnapshotRecord record(int k) {
    advanceTo(k);
    const auto& s = snapshots_.at(k);
    return SnapshotRecord{"/src/shop", s->meta, s, outputDir(k) + "/facts.jsonl", outputDir(k - 1), {}, {}};
  }

  void advanceTo(int k) {
    while (chain_.revision < k) appendNext();
  }

 private:
  void appendNext() {
    chain_.Advance();
    const int k = chain_.revision;
    const facts::SnapshotMeta meta = RevisionMeta(k);
    Entry e;
    e.ID = meta.snapshot_id;
    e.Repo = "shop";
    e.At = meta.generated_at;
    e.Epoch = Epoch(meta);
    e.Git = meta.git;
    e.Summary.FactCount = factscorpus::kFacts;
    e.Summary.InsightCount = kFindings;
    auto appended = Append(master(), std::move(e), Options{}, Contents{chain_.lines, insight_lines_, meta.Receipt()}, 0);
    Check(appended.ok() ? base::Status() : base::Status(appended.error()));
    if (k == 1 || k == 63 || k == 64) {
      history_at_[k] = dir() + "/history-" + std::to_string(k);
      fs::copy(master(), history_at_[k], fs::copy_options::recursive);
    }
    if (k == 1 || k == 2 || k == 63 || k == 64 || k == 65) WriteOutputDir(outputDir(k), chain_, findings_);
    if (k == 2 || k == 64 || k == 65) {
      auto s = std::make_shared<facts::Snapshot>();
      s->meta = meta;
      s->facts = facts::FactList(chain_.facts);
      s->insights = findings_;
      snapshots_[k] = std::move(s);
    }
    std::fprintf(stderr, "revision %d stored\r", k);
    base::ReleaseFreeHeap();
  }

  BenchTree tree_;
  std::vector<facts::Insight> findings_;
  std::vector<std::string> insight_lines_;
  Chain chain_;
  std::map<int, std::string> history_at_;
  std::map<int, std::shared_ptr<const facts::Snapshot>> snapshots_;
};

Fixture& Shared() {
  static Fixture fx;
  return fx;
}

using bench::PeakAddedMiB;

// Records the revision after the history's tail at member `tail`, each time
// into a fresh copy of that history, with a recorder that has seen nothing.
void RecordAfter(benchmark::State& state, int tail) {
  Fixture& fx = Shared();
  const int k = tail + 1;
  const SnapshotRecord rec = fx.record(k);
  const std::string& history = fx.historyAt(tail);
  const std::string work = fx.dir() + "/work";
  double peak = 0;
  BlobRef blob;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(work);
    fs::copy(history, work, fs::copy_options::recursive);
    Recorder recorder(RecorderOptions{work});
    state.ResumeTiming();
    peak = std::max(peak, PeakAddedMiB([&] { recorder.Record(rec); }));
    state.PauseTiming();
    auto entries = Read(work);
    if (!entries.ok() || entries->empty() || entries->back().ID != RevisionID(k) || !entries->back().Blob) {
      std::fprintf(stderr, "revision %d was not recorded with its contents\n", k);
      std::abort();
    }
    blob = *entries->back().Blob;
    state.ResumeTiming();
  }
  state.counters["segment"] = static_cast<double>(blob.Segment);
  state.counters["member"] = static_cast<double>(blob.Member);
  state.counters["peak_added_MiB"] = peak;
}

void BM_RecordAtMember2(benchmark::State& state) { RecordAfter(state, 1); }
void BM_RecordAtMember64(benchmark::State& state) { RecordAfter(state, 63); }
void BM_RecordStartingASegment(benchmark::State& state) { RecordAfter(state, 64); }

void BM_LoadMember64(benchmark::State& state) {
  const std::string& root = Shared().historyAt(64);
  auto entries = Read(root);
  if (!entries.ok() || entries->empty()) std::abort();
  const Entry last = entries->back();
  size_t facts = 0;
  for (auto _ : state) {
    auto snap = Load(root, last);
    if (!snap.ok()) {
      std::fprintf(stderr, "%s\n", snap.error().message().c_str());
      std::abort();
    }
    facts = (*snap)->facts ? (*snap)->facts->size() : 0;
  }
  state.counters["facts"] = static_cast<double>(facts);
  state.counters["member"] = static_cast<double>(last.Blob ? last.Blob->Member : 0);
}

// The history's first revision (1M facts, a full image) pushed into an
// empty shared store: contents rebuilt, payload encoded and compressed,
// entry file and chain record written.
void BM_PushOneRevision(benchmark::State& state) {
  Fixture& fx = Shared();
  const std::string& root = fx.historyAt(1);
  const std::string store = fx.dir() + "/store-push";
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(store);
    fs::remove_all(root + "/share-state");
    state.ResumeTiming();
    peak = std::max(peak, PeakAddedMiB([&] {
                      auto pushed = Push(root, store, "bench", false);
                      if (!pushed.ok() || pushed->Pushed != 1) {
                        std::fprintf(stderr, "push: %s\n", pushed.ok() ? "nothing pushed" : pushed.error().message().c_str());
                        std::abort();
                      }
                    }));
  }
  state.counters["peak_added_MiB"] = peak;
}

// That revision pulled from a store into an empty local history: payload
// read and checked, then appended with its contents.
void BM_PullOneRevision(benchmark::State& state) {
  Fixture& fx = Shared();
  const std::string& root = fx.historyAt(1);
  const std::string store = fx.dir() + "/store-pull";
  if (!fs::exists(store)) {
    fs::remove_all(root + "/share-state");
    auto pushed = Push(root, store, "bench", false);
    if (!pushed.ok()) std::abort();
  }
  const std::string local = fx.dir() + "/pulled";
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(local);
    state.ResumeTiming();
    peak = std::max(peak, PeakAddedMiB([&] {
                      auto pulled = Pull(local, store, "shop", PullOptions{});
                      if (!pulled.ok() || pulled->Pulled != 1) {
                        std::fprintf(stderr, "pull: %s\n", pulled.ok() ? "nothing pulled" : pulled.error().message().c_str());
                        std::abort();
                      }
                    }));
  }
  state.counters["peak_added_MiB"] = peak;
}

// The stored size of 100 revisions of one epoch against the first
// revision file (the full image of segment 1).
void BM_Space100Revisions(benchmark::State& state) {
  Fixture& fx = Shared();
  fx.advanceTo(kRevisions);
  double first = 0, total = 0;
  for (auto _ : state) {
    first = static_cast<double>(fs::file_size(RevisionPath(fx.master(), 1, 1)));
    total = static_cast<double>(DirBytes(fx.master() + "/seg"));
  }
  state.counters["first_file_MB"] = first / 1e6;
  state.counters["segments_MB"] = total / 1e6;
  state.counters["ratio_to_first"] = total / first;
}

// Blame over a smaller history: the first 100,000 facts of the store, 200
// revisions each changing 1% of them, so 4 segments of 64, 64, 64 and 8.
constexpr size_t kBlameFacts = 100'000;
constexpr int kBlameRevisions = 200;

class BlameFixture {
 public:
  BlameFixture() {
    chain_.facts = factscorpus::Generate();
    chain_.facts.resize(kBlameFacts);
    for (const facts::Fact& fact : chain_.facts) chain_.lines.push_back(FactLine(fact));
    const std::vector<facts::Insight> findings = Findings();
    auto insight_lines = InsightLines(findings);
    if (!insight_lines.ok()) std::abort();
    while (chain_.revision < kBlameRevisions) {
      chain_.Advance();
      const facts::SnapshotMeta meta = RevisionMeta(chain_.revision);
      Entry e;
      e.ID = meta.snapshot_id;
      e.Repo = "shop";
      e.At = meta.generated_at;
      e.Epoch = Epoch(meta);
      e.Git = meta.git;
      auto appended = Append(root(), std::move(e), Options{}, Contents{chain_.lines, *insight_lines, meta.Receipt()}, 0);
      Check(appended.ok() ? base::Status() : base::Status(appended.error()));
      std::fprintf(stderr, "blame revision %d stored\r", chain_.revision);
    }
    base::ReleaseFreeHeap();
  }
  std::string root() const { return tree_.path() + "/history"; }

 private:
  BenchTree tree_;
  Chain chain_;
};

// Fact 777 changes at revisions 77 and 177: a search reads every revision
// and finds three events.
void BM_Blame200Revisions(benchmark::State& state) {
  static BlameFixture fx;
  auto entries = Read(fx.root());
  if (!entries.ok()) std::abort();
  const std::vector<Entry> sorted = SortedByTime(*entries);
  size_t events = 0;
  int64_t scanned = 0;
  for (auto _ : state) {
    auto blame = BlameLines(fx.root(), sorted, factscorpus::SymbolName(777) + "\"", false, false);
    if (!blame.ok()) std::abort();
    events = blame->Events.size();
    scanned = blame->Scanned;
  }
  state.counters["events"] = static_cast<double>(events);
  state.counters["scanned"] = static_cast<double>(scanned);
}

BENCHMARK(BM_RecordAtMember2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_RecordAtMember64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_RecordStartingASegment)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_LoadMember64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PushOneRevision)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PullOneRevision)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Space100Revisions)->Iterations(1);
BENCHMARK(BM_Blame200Revisions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace tarvo::history
