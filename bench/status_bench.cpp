// The usage tracker on the tool-call path and the status report over a busy
// machine, in a scratch home directory:
//   - Record: what one tool call waits for (the count under the mutex and
//     the hand-over to the writer thread), over calls to five repositories;
//   - Flush: one flush of a usage file (lock, read, add, synced write,
//     rename), beside the synced write alone;
//   - StatusReport: --status over 1,000 usage files and 50 live-instance
//     files, and --status --all over the same usage files.
// Each reports the median, p95 and maximum of single rounds in ms.
//   build/bench/tarvo_status_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "internal/base/atomic_file.h"
#include "internal/base/fs.h"
#include "pkg/status/report.h"
#include "pkg/status/tracker.h"

namespace tarvo::status {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A home directory of the benchmark's own, made once for the process and
// removed at its exit (kept alive until then, past static destruction).
const std::string& ScratchHome() {
  static const std::string* home = [] {
    std::string tmpl = (fs::temp_directory_path() / "tarvo-status-bench-XXXXXX").string();
    auto* dir = new std::string(::mkdtemp(tmpl.data()));
    ::setenv("HOME", dir->c_str(), 1);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(ScratchHome(), ec);
    });
    return dir;
  }();
  return *home;
}

void ReportRounds(benchmark::State& state, std::vector<double>& ms) {
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
  state.counters["max_ms"] = ms.back();
}

double Since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void BM_Record(benchmark::State& state) {
  const std::string home = ScratchHome();
  std::vector<std::string> repos;
  for (int i = 0; i < 5; ++i) {
    repos.push_back(home + "/src/repo" + std::to_string(i));
    fs::create_directories(repos.back());
  }
  Tracker tracker(repos.front());
  tracker.SetStartTime(std::chrono::system_clock::now());
  tracker.PersistStartup();
  const char* tools[] = {"explore", "query_facts", "traverse", "find_path", "impact_analysis"};
  std::vector<double> ms;
  size_t n = 0;
  for (auto _ : state) {
    ToolCall call;
    call.tool = tools[n % 5];
    call.repo = repos[n / 5 % 5];
    call.ok = true;
    call.response_bytes = 2000;
    call.corpus_tokens = 3'000'000;
    const auto t0 = Clock::now();
    tracker.Record(call);
    ms.push_back(Since(t0));
    ++n;
  }
  ReportRounds(state, ms);
}
BENCHMARK(BM_Record)->Iterations(20000)->Unit(benchmark::kMicrosecond);

// Close of a tracker whose writer is idle: one flush of its repository's
// usage file (lock, read, add, write, sync, rename) and the removal of its
// instance file.
void BM_Flush(benchmark::State& state) {
  const std::string repo = ScratchHome() + "/src/flush";
  fs::create_directories(repo);
  const std::string file = ScratchHome() + "/.tarvo/usage/" + usageKey(canonicalRepoPath(repo)) + ".json";
  std::vector<double> ms;
  int64_t calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Tracker tracker(repo);
    const auto start = std::chrono::system_clock::now();
    tracker.SetStartTime(start);
    tracker.Record(ToolCall{.tool = "explore", .repo = repo, .ok = true});
    ++calls;
    // Wait until the writer has written the call and the instance file, so
    // that it is idle.
    const std::string instance =
        ScratchHome() + "/.tarvo/instances/" + instanceFileName(::getpid(), Timestamp::Local(start));
    for (;;) {
      auto read = ReadStatus(file);
      auto text = base::read_file(instance);
      auto inst = text ? DecodeInstance(*text) : base::Result<Instance>(base::Error("none"));
      if (read && read->info.tool_counts["explore"] == calls && inst && inst->SessionCalls() == 1) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    state.ResumeTiming();
    const auto t0 = Clock::now();
    tracker.Close();
    ms.push_back(Since(t0));
  }
  ReportRounds(state, ms);
}
BENCHMARK(BM_Flush)->Iterations(200)->Unit(benchmark::kMillisecond);

// The floor of every flush: one synced, renamed write of a usage file's
// bytes.
void BM_AtomicWriteOfAUsageFile(benchmark::State& state) {
  const std::string path = ScratchHome() + "/atomic.json";
  StatusInfo info;
  info.repo_path = "/src/flush";
  info.tool_counts = {{"explore", 12}, {"query_facts", 40}, {"traverse", 3}};
  info.tokens_saved = info.tool_counts;
  const std::string bytes = EncodeStatus(info);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (!base::write_file_atomic(path, bytes, 0644)) state.SkipWithError("write failed");
    ms.push_back(Since(t0));
  }
  ReportRounds(state, ms);
}
BENCHMARK(BM_AtomicWriteOfAUsageFile)->Iterations(200)->Unit(benchmark::kMillisecond);

// 1,000 usage files of ten tools each and 50 live servers.
void FillMachine() {
  const std::string home = ScratchHome();
  const std::string usage = home + "/.tarvo/usage", instances = home + "/.tarvo/instances";
  fs::remove_all(usage);
  fs::remove_all(instances);
  fs::create_directories(usage);
  fs::create_directories(instances);
  const char* tools[] = {"explore",       "query_facts",  "traverse",        "find_path",      "impact_analysis",
                         "show_symbol",   "diff_snapshot", "generate_snapshot", "query_insights", "find_orphans"};
  const auto start = std::chrono::system_clock::now() - std::chrono::hours(2);
  for (int i = 0; i < 1000; ++i) {
    StatusInfo info;
    info.pid = 90'000'000 + i;
    info.start_time = Timestamp::Local(start + std::chrono::seconds(i));
    info.tracking_since = info.start_time;
    info.repo_path = fmt::format("/src/team-{}/service-{}", i % 37, i);
    for (int t = 0; t < 10; ++t) {
      info.tool_counts[tools[t]] = 10 + (i * 7 + t) % 90;
      info.tokens_saved[tools[t]] = 10'000 + (i * 131 + t * 17) % 90'000;
      info.session_counts[tools[t]] = (i + t) % 5;
      info.session_tokens[tools[t]] = 1'000 * ((i + t) % 5);
    }
    info.beyond_context = i % 100 == 0;
    const std::string path = usage + "/" + usageKey(info.repo_path) + ".json";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const std::string text = EncodeStatus(info);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  // The registry lists a record of this process's own id whatever its age,
  // so 50 records of this process stand for 50 live servers.
  for (int i = 0; i < 50; ++i) {
    Instance inst;
    inst.pid = ::getpid();
    inst.binary = "tarvo";
    inst.start_time = Timestamp::Local(start + std::chrono::minutes(i));
    inst.heartbeat = Timestamp::Local(std::chrono::system_clock::now());
    inst.repos = {{fmt::format("service-{}", i), fmt::format("/src/team-0/service-{}", i), 1000}};
    inst.dashboard_port = 40'000 + i;
    inst.session_counts = {{"explore", i}, {"query_facts", 2 * i}};
    inst.session_tokens = {{"explore", 1000 * i}, {"query_facts", 500 * i}};
    const std::string path = instances + "/" + instanceFileName(inst.pid, inst.start_time);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const std::string text = EncodeInstance(inst);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

void BM_StatusReport(benchmark::State& state) {
  FillMachine();
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const std::string text = StatusReport({std::chrono::system_clock::now(), ::getpid()});
    ms.push_back(Since(t0));
    if (text.find("Servers running: 50") == std::string::npos) state.SkipWithError("the servers were not listed");
    benchmark::DoNotOptimize(text);
  }
  ReportRounds(state, ms);
}
BENCHMARK(BM_StatusReport)->Iterations(50)->Unit(benchmark::kMillisecond);

void BM_StatusAllReport(benchmark::State& state) {
  FillMachine();
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const std::string text = StatusAllReport();
    ms.push_back(Since(t0));
    if (text.find("Repos:          1000") == std::string::npos) state.SkipWithError("the repositories were not read");
    benchmark::DoNotOptimize(text);
  }
  ReportRounds(state, ms);
}
BENCHMARK(BM_StatusAllReport)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvo::status
